/*
 * Hands the arguments to qel::zubrin::Main, whose result becomes the exit status.
 */
#include "zubrin/zubrin.h"

int main(int argc, char **argv) { return qel::zubrin::Main(argc, argv); }
