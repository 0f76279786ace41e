/*
 * Lets Main do the work and returns its exit status.
 */
#include "obrik/obrik.h"

int main(int argc, char **argv) { return qel::obrik::Main(argc, argv); }
