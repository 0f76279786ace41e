// A reader and checker of the compiler's script resources (the hunk
// form), used as the tests' oracle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qel::plaven::test {

struct Hunk {
    int type = 0;
    int offset = 0;  // from the first hunk
    int size = 0;
    std::vector<uint8_t> body;
};

struct Script {
    std::vector<Hunk> hunks;
    std::string error;  // empty when the file is well formed
    const Hunk *First(int type) const {
        for (auto &h : hunks)
            if (h.type == type) return &h;
        return nullptr;
    }
};

// Reads and checks a script resource: header, hunk sizes adding up to the
// file, even alignment, the end hunk last, every fixup inside the file and
// pointing at a word whose value lies in an object, text or meta-strings
// body, and method offsets inside code hunks.
Script ReadScript(const std::vector<uint8_t> &file, bool highByteFirst = false);

// Hex bytes "35 05 a3 03".
std::string Hex(const std::vector<uint8_t> &b);

}  // namespace qel::plaven::test
