/*
 * Passes the command line to Main and returns its exit status.
 */
#include "brunda/brunda.h"

int main(int argc, char **argv) { return qel::brunda::Main(argc, argv); }
