/*
 * Hands the command line to QoDumpMain and returns its exit status.
 */
#include "message/tools.h"

int main(int argc, char **argv) { return message::QoDumpMain(argc, argv); }
