// File-name extension helpers of the converters. Names are DOS paths held
// in std::string: any length, never cut.
#pragma once

#include <cstddef>
#include <string>

namespace qel::convert {

// The position just after the extension's dot, or npos when the name has
// no extension. The name is scanned backwards from its last character over
// letters and digits; the first other character ends the scan: a dot there
// starts the extension, anything else (a '\' or '/' of a directory part, a
// '-') means none. A name of letters and digits only has none; a name
// ending in a dot has an empty one (the position is the name's size).
size_t FindExt(const std::string &name);

// Overwrites the extension found by FindExt with ext, or appends a dot
// (unless the name ends in one already) and ext.
void ReplaceExt(std::string &name, const char *ext);

// The name cut just before the first dot of its file-name part (after the
// last '\', '/' or ':'), so dots in directory parts stay: "a.b.lbm" gives
// "a.", "..\art\frog.lbm" gives "..\art\frog.". A file-name part without a
// dot gets one appended.
std::string CutAtFirstDot(const std::string &name);

}  // namespace qel::convert
