/*
 * Hands the command line to TollikMain and returns its exit status.
 */
#include "sound/tools.h"

int main(int argc, char **argv) { return qel::soundtools::TollikMain(argc, argv); }
