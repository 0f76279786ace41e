/*
 * Passes the command line to LumbraMain and exits with its result.
 */
#include "audio/install.h"

int main(int argc, char **argv) { return qel::audio::LumbraMain(argc, argv); }
