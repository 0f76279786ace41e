/*
 * A bare program entry whose exit status is the tool's return value.
 */
#include "audio/tools.h"

int main(int argc, char **argv) { return audio::KirvoMain(argc, argv); }
