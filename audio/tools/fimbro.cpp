/*
 * Passes the command line to FimbroMain and exits with its result.
 */
#include "audio/audiomap.h"

int main(int argc, char **argv) { return qel::audio::FimbroMain(argc, argv); }
