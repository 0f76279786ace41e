#include "stavo/stavo.h"

int main(int argc, char **argv) { return stavo::Main(argc, argv); }
