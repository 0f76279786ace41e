// A full-screen 16-colour bitmap, 320 x 190, one pixel per byte in memory,
// and its file: 8A, n, n bytes of extra header, then 190 lines of 160
// bytes, two pixels a byte (the left one in the high nibble).
//
// Pixels are colours 0-15; Save keeps the low nibble of each, so a larger
// value never spills into its neighbour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qel::art {

inline constexpr int kBit16Width = 320;
inline constexpr int kBit16Height = 190;

class Bit16 {
public:
    Bit16();
    void Clear(uint8_t colour);
    const char *Load(const char *name);
    const char *Save(const char *name);
    uint8_t *Line(int y) { return buffer.data() + static_cast<size_t>(y) * kBit16Width; }

    std::vector<uint8_t> buffer;
};

}  // namespace qel::art
