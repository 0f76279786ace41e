/*
 * Runs the PRISKA tool and passes its exit status back.
 */
#include "priska/priska.h"

int main(int argc, char **argv) { return qel::priska::Main(argc, argv); }
