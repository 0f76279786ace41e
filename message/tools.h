// The message batch tools, each run from a thin main: QODUMP (dump one
// message file), QOXLTDIF (compare sources with their translations),
// QOCNV3_4 (convert version-3 message files to version 4), QOSCRIPT and
// QOAUDFIL.
#pragma once

#include <cstdio>

namespace qel::message {

int QoDumpMain(int argc, const char *const *argv);
int QoXltDifMain(int argc, const char *const *argv);
int QoCnv34Main(int argc, const char *const *argv);
// QOSCRIPT (print a script and write the audio index) and QOAUDFIL (copy
// and check message audio files by the index).
int QoScriptMain(int argc, const char *const *argv);
// QOSCRIPT with the report going to `out` instead of standard output.
int QoScriptRun(int argc, const char *const *argv, FILE *out);
int QoAudFilMain(int argc, const char *const *argv);

}  // namespace qel::message
