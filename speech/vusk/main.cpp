/*
 * Hands the process arguments to the VUSK front end and exits with its status.
 */
#include "vusk/vusk.h"

int main(int argc, char **argv) { return qel::vusk::Main(argc, argv); }
