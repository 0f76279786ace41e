/*
 * Hands the command line to QoAudFilMain and returns its exit status.
 */
#include "message/tools.h"

int main(int argc, char **argv) { return qel::message::QoAudFilMain(argc, argv); }
