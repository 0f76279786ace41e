// TAMSEL: reports the resource files of a game's resource directories that
// its resource list file does not name.
#pragma once

#include <cstdint>
#include <string>

namespace qel::tamsel {

// A found file's resource number: the part of its name (after the
// template's text before '*', matched without regard to case) before the
// first dot, read as decimal. A part with any other character, or one too
// large for 32 bits, is 0; an empty part gives -1 (the file is skipped).
int64_t FileNumber(const std::string &fileName, const std::string &templ);

int Main(int argc, char **argv);

}  // namespace qel::tamsel
