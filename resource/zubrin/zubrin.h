// zubrin: raises the version number kept in a one-line text file.
#pragma once

#include <string>

namespace qel::zubrin {

// The next version text for a line: after its last '.', the digits there
// plus 1 with at least three digits; without a dot, the whole line's
// number plus 1. Whatever followed the number is dropped. Numbers are
// unsigned 32-bit and wrap.
std::string NextVersion(const std::string &line);

int Main(int argc, char **argv);

}  // namespace qel::zubrin
