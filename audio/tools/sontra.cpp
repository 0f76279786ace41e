/*
 * Passes the command line to SontraMain, whose result becomes the exit status.
 */
#include "audio/sontra.h"

int main(int argc, char **argv) { return qel::audio::SontraMain(argc, argv); }
