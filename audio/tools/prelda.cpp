/*
 * Passes the command line to PreldaMain and exits with its result.
 */
#include "audio/install.h"

int main(int argc, char **argv) { return qel::audio::PreldaMain(argc, argv); }
