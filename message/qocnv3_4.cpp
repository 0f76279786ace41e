/*
 * Hands the command line to QoCnv34Main and returns its exit status.
 */
#include "message/tools.h"

int main(int argc, char **argv) { return message::QoCnv34Main(argc, argv); }
