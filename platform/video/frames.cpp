/*
 * Draws one movie frame's cel straight into a 320x200 page. UnpackFrameCel checks the rectangle
 * and the data sizes first, and the two run-length decoders rely on those checks for their pointer
 * arithmetic. Both decoders walk a control stream and a colour stream held in one buffer, through
 * a small shared reader that refuses to run past the end of either. Nothing is rolled back on
 * failure, so a refused cel can leave part of its picture on the page.
 */
#include "video/frames.h"

#include <cstring>

namespace qel::video {

namespace {

// The two streams of a frame and the position in each.
struct Streams {
    const uint8_t *data;
    // controlEnd is also where the colour bytes start, so c runs over [0, controlEnd) and d over
    // [controlEnd, size).
    size_t controlEnd, size;
    size_t c = 0, d;

    bool Control(uint8_t &b) {
        if (c >= controlEnd) return false;
        b = data[c++];
        return true;
    }
    bool Colours(uint8_t *to, size_t n) {
        // Comparing with the bytes left avoids an overflow in d + n. It needs d <= size, which
        // UnpackFrameCel ensures by refusing colours > size.
        if (n > size - d) return false;
        std::memcpy(to, data + d, n);
        d += n;
        return true;
    }
};

bool Split(const FrameCel &cel, uint8_t *page) {
    Streams s{cel.data, cel.colours, cel.size, 0, cel.colours};
    for (int y = 0; y < cel.height; ++y) {
        uint8_t *line = page + static_cast<size_t>(cel.y + y) * kWidth + static_cast<size_t>(cel.x);
        int x = 0;
        while (x < cel.width) {
            uint8_t b;
            if (!s.Control(b)) return false;
            const int n = b & 0x3F;
            // In a cel 10 pixels wide with x = 8, 0x83 (repeat 3) is refused, since it would spill
            // past the cel's right edge.
            if (x + n > cel.width) return false;
            switch (b & 0xC0) {
                case 0x00:
                    if (!s.Colours(line + x, static_cast<size_t>(n))) return false;
                    break;
                case 0x80: {
                    uint8_t colour;
                    if (!s.Colours(&colour, 1)) return false;
                    std::memset(line + x, colour, static_cast<size_t>(n));
                    break;
                }
                case 0xC0: break;
                default: return false;  // 01nnnnnn: no such code
            }
            x += n;
        }
    }
    return true;
}

bool NewRle(const FrameCel &cel, uint8_t *page) {
    Streams s{cel.data, cel.colours, cel.size, 0, cel.colours};
    const size_t w = static_cast<size_t>(cel.width);
    int y = 0;
    auto lineAt = [&](int row) {
        return page + static_cast<size_t>(cel.y + row) * kWidth + static_cast<size_t>(cel.x);
    };
    while (y < cel.height) {
        uint8_t b;
        if (!s.Control(b)) return false;
        const int hi = b & 0xF8;
        // Whole-line codes are recognised here, at the start of a line; among the runs inside a
        // line the same bytes are refused. Example: 0x38 0x00 at y = 150 of a 200-line cel gives k
        // = 50 and skips to the end.
        if (hi == 0x30 || hi == 0x38 || hi == 0x40) {
            uint8_t lo;
            if (!s.Control(lo)) return false;
            int k = ((b & 7) << 8) | lo;
            if (k == 0) k = cel.height - y;
            if (y + k > cel.height) return false;
            for (int i = 0; i < k; ++i, ++y)
                if (hi != 0x38 && !s.Colours(lineAt(y), w)) return false;
            continue;
        }
        // A line of runs; the code just read is its first.
        uint8_t *line = lineAt(y);
        int x = 0;
        bool first = true;
        while (x < cel.width) {
            uint8_t v = b;
            if (!first && !s.Control(v)) return false;
            first = false;
            int n;
            bool skip;
            if (v & 0x80) {
                n = v & 0x3F;
                if (n == 0) n = cel.width - x;
                skip = (v & 0x40) != 0;
            } else {
                // The word form has no line-end shortcut: 0x10 0x00 is a skip of 0. 0x19 0x2C
                // copies (1 << 8) | 0x2C = 300 pixels.
                uint8_t lo;
                if (!s.Control(lo)) return false;
                n = ((v & 7) << 8) | lo;
                const int whi = v & 0xF8;
                if (whi == 0x10)
                    skip = true;
                else if (whi == 0x18)
                    skip = false;
                else
                    return false;
            }
            if (x + n > cel.width) return false;
            if (!skip && !s.Colours(line + x, static_cast<size_t>(n))) return false;
            x += n;
        }
        ++y;
    }
    return true;
}

}  // namespace

bool UnpackFrameCel(const FrameCel &cel, uint8_t *page) {
    if (cel.x < 0 || cel.y < 0 || cel.width < 0 || cel.height < 0 || cel.x + cel.width > kWidth ||
        cel.y + cel.height > kHeight)
        return false;
    if (cel.data == nullptr && cel.size != 0) return false;
    switch (cel.type) {
        case kFrameRaw: {
            const size_t w = static_cast<size_t>(cel.width);
            if (w * static_cast<size_t>(cel.height) > cel.size) return false;
            if (w == 0) return true;  // nothing to draw (and maybe no data to copy from)
            for (int y = 0; y < cel.height; ++y)
                std::memcpy(page + static_cast<size_t>(cel.y + y) * kWidth + static_cast<size_t>(cel.x),
                            cel.data + static_cast<size_t>(y) * w, w);
            return true;
        }
        case kFrameSplit:
        case kFrameNewRle:
            if (cel.colours > cel.size) return false;
            return cel.type == kFrameSplit ? Split(cel, page) : NewRle(cel, page);
        default: return false;
    }
}

}  // namespace qel::video
