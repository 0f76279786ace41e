/*
 * Passes the command line to VensarMain and exits with its result.
 */
#include "audio/tools.h"

int main(int argc, char **argv) { return qel::audio::VensarMain(argc, argv); }
