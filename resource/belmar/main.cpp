/*
 * Passes the command line to belmar::Main and returns its exit status.
 */
#include "belmar/belmar.h"

int main(int argc, char **argv) { return qel::belmar::Main(argc, argv); }
