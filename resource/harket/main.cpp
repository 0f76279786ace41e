/*
 * Starts Main with the program's arguments and returns its status.
 */
#include "harket/harket.h"

int main(int argc, char **argv) { return qel::harket::Main(argc, argv); }
