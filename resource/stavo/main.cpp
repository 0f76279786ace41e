/*
 * Hands the command line to the tool and returns its status.
 */
#include "stavo/stavo.h"

int main(int argc, char **argv) { return qel::stavo::Main(argc, argv); }
