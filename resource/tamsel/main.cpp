/*
 * Passes the command line to qel::tamsel::Main and returns its status.
 */
#include "tamsel/tamsel.h"

int main(int argc, char **argv) { return qel::tamsel::Main(argc, argv); }
