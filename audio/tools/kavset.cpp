#include "audio/tools.h"

int main(int argc, char **argv) { return audio::KavsetMain(argc, argv); }
