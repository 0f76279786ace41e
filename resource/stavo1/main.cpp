/*
 * Hands the command line to the builder and returns its exit status.
 */
#include "stavo1/stavo1.h"

int main(int argc, char **argv) { return qel::stavo1::Main(argc, argv); }
