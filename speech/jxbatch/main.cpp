/*
 * Hands the command line to jxbatch::Main and returns its exit status.
 */
#include "jxbatch/jxbatch.h"

int main(int argc, char **argv) { return qel::jxbatch::Main(argc, argv); }
