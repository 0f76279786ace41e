// Cels built from pixel rows and read back as rows, for the art library's
// cel, compressor and view tests.
#pragma once

#include <cstring>
#include <vector>

#include "art/celb.h"

namespace qel::art::testing {

inline CelB MakeCel(int w, int h, const std::vector<uint8_t> &pixels, uint8_t skip = 255) {
    CelB c(static_cast<unsigned>(w), static_cast<unsigned>(h), 256);
    c.SetSkip(skip);
    for (int y = 0; y < h; ++y)
        std::memcpy(c[y], pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(w), static_cast<size_t>(w));
    return c;
}

// The pixels of any cel, expanded to read (its compressed form stays).
inline std::vector<uint8_t> Pixels(Cel &c) {
    unsigned w = 0, h = 0;
    c.GetDim(w, h);
    c.ExpandToRead();
    std::vector<uint8_t> out;
    if (!c.Buffer()) return out;
    LineTable t(*c.Buffer(), false);
    for (int y = 0; y < t.Height(); ++y) out.insert(out.end(), t[y], t[y] + t.Width());
    return out;
}

}  // namespace qel::art::testing
