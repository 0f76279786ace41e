/*
 * Runs Main on the command line and returns its status.
 */
#include "gulvan/gulvan.h"

int main(int argc, char **argv) { return qel::gulvan::Main(argc, argv); }
