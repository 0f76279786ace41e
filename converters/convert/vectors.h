// The picture vector interpreter: runs a picture's vector opcodes into the
// three 320 x 190 planes of a screen (visual colours, priorities, control
// values) the way the game interpreter draws them, and notes what it met.
//
// Opcodes (each coordinate run ends at the first byte of 0xF0 or above):
//     F0 c set the colour     F1 clear it     F2 p set the priority
//     F3 clear it             FB c set the control value   FC clear it
//     F6 long points, a line from each to the next
//     F7 a long point, then short steps      F5 a long point, then medium
//       steps (byte 0: dy, 7 bits and a sign; byte 1: dx, a signed byte)
//     F8 long points, a fill at each
//     F4, F9, FA, FD: points and brushes, nothing drawn (any coordinate
//       bytes behind them are passed over)
//     FE sub-code: 2 a palette (1284 bytes, passed over), 3 and 4 end the
//       drawing, any other sub-code stands alone
//     FF the end
// A long point is 3 bytes: x = high nibble of byte 0 x 256 + byte 1, y =
// low nibble x 256 + byte 2. A short step is one byte, dx in the high and
// dy in the low nibble, 3 bits and a sign bit each.
//
// A line sets the planes whose value is set (the colour plane with a set
// colour, and so on); pixels off the screen are left out. A fill tests
// the first set plane in the order visual (open: 255), priority (open: 0),
// control (open: 0) and fills the 4-connected open area. Everything is
// clipped to the screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "art/cel.h"
#include "art/pic.h"

namespace qel::convert {

inline constexpr int kPicWidth = 320;
inline constexpr int kPicHeight = 190;
inline constexpr const char *kBadOpcode = "Bad opcode";
inline constexpr const char *kNoEndCode = "Picture vectors: no end code";
inline constexpr size_t kMaxSegments = 1000;

struct Segment {
    int x1, y1, x2, y2;
    bool operator==(const Segment &) const = default;
};

class PicVectors {
public:
    PicVectors();

    // Runs the stream from its first byte. Null, or kBadOpcode for a byte
    // below 0xF0 where an opcode belongs, or kNoEndCode when the stream
    // ends without FF (what was drawn before stays).
    const char *Run(const uint8_t *data, size_t size);
    // The picture's vectors (none: nothing drawn, null).
    const char *Run(const art::Pic &pic);
    // Puts the cel's pixels other than its skip colour on the visual plane
    // with their top left corner at (x, y).
    void DrawCel(art::Cel &cel, int x, int y);

    // Set when a line or a fill ran while a control value was set.
    bool drewControl = false;
    // With recording on, every line drawn while a priority is set, up to
    // kMaxSegments (further lines are counted in droppedSegments).
    bool record = false;
    std::vector<Segment> segments;
    size_t droppedSegments = 0;

    std::vector<uint8_t> visual, priority, control;

private:
    void Line(int x1, int y1, int x2, int y2);
    void Plot(int x, int y);
    void Fill(int x, int y);
    int colour_ = -1, priority_ = -1, control_ = -1;
};

// Rewrites every set-colour value (F0 c) of a vector stream through the
// table, walking the codes as PicVectors does (coordinates are never
// touched). Stops at the end code, a drawing end, or the stream's end.
void RemapVectorColours(uint8_t *data, size_t size, const uint8_t *table);

}  // namespace qel::convert
