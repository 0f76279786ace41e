// The message batch tools, each run from a thin main: QODUMP (dump one
// message file), QOXLTDIF (compare sources with their translations) and
// QOCNV3_4 (convert version-3 message files to version 4).
#pragma once

namespace qel::message {

int QoDumpMain(int argc, const char *const *argv);
int QoXltDifMain(int argc, const char *const *argv);
int QoCnv34Main(int argc, const char *const *argv);

}  // namespace qel::message
