/*
 * Passes the command line to ZarpeMain and returns its exit status.
 */
#include "convert/tools.h"

int main(int argc, char **argv) { return qel::convert::ZarpeMain(argc, argv); }
