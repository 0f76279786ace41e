/*
 * Passes the command line to KavsetMain and exits with its result.
 */
#include "audio/tools.h"

int main(int argc, char **argv) { return qel::audio::KavsetMain(argc, argv); }
