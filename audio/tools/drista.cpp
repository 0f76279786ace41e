/*
 * Starts ScrambleMain with `true`, the scrambling direction, and returns its status.
 */
#include "audio/tools.h"

int main(int argc, char **argv) { return qel::audio::ScrambleMain(argc, argv, true); }
