/*
 * Passes the command line to HulmoMain and returns its exit status.
 */
#include "convert/tools.h"

int main(int argc, char **argv) { return qel::convert::HulmoMain(argc, argv); }
