/*
 * Hands the command line to QoScriptMain and returns its exit status.
 */
#include "message/tools.h"

int main(int argc, char **argv) { return qel::message::QoScriptMain(argc, argv); }
