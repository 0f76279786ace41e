/*
 * Holds a packed list of colours and answers which of them lies nearest to a 15-bit colour code.
 * The methods that edit the list run the virtual Changed(), which in the matching class throws
 * away both the cached answers and the linear copies of the colours. A lookup goes through Find:
 * cache first, then Prepare when the linear copies are stale, then a scan of the whole list. One
 * cache serves the four measures, so the first measure asked about a code fixes its answer until
 * the list changes.
 */
#include "art/rgblist.h"

#include <cassert>
#include <cstdlib>
#include <utility>

#include "art/file.h"

namespace qel::art {

namespace {

// The weights add up to 255, not 256, so full white gives 65025 >> 8 = 254.
int32_t Lum(int32_t r, int32_t g, int32_t b) { return (77 * r + 150 * g + 28 * b) >> 8; }

}  // namespace

RgbList::RgbList() : rgbbuff(kRgbListSize) {
    for (int i = 0; i < kRgbListSize; ++i) remapTable[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
}

RgbList &RgbList::operator=(const Palette &p) {
    size = kRgbListSize;
    activeCount = 0;
    rgbbuff.assign(kRgbListSize, Rgb24{});
    for (int i = 0; i < kRgbListSize; ++i) remapTable[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    for (int e = 0; e < 255; ++e) {
        // Used entries are packed to the front: when only entries 3 and 7 are in use, positions 0
        // and 1 hold them and remapTable begins 3, 7. Positions past activeCount keep the identity
        // set above.
        if (!p.Flag(e)) continue;
        rgbbuff[static_cast<size_t>(activeCount)] = p[e];
        remapTable[static_cast<size_t>(activeCount)] = static_cast<uint8_t>(e);
        ++activeCount;
    }
    Changed();
    return *this;
}

void RgbList::Add(const Rgb24 &c) {
    size = kRgbListSize;
    // A full list drops the colour without a sign. remapTable is not touched by an add: the new
    // position keeps the entry it already has.
    if (activeCount >= kRgbListSize) return;
    rgbbuff[static_cast<size_t>(activeCount++)] = c;
    Changed();
}

void RgbList::Replace(const Rgb24 &oldColour, const Rgb24 &newColour) {
    for (int i = 0; i < activeCount; ++i)
        if (rgbbuff[static_cast<size_t>(i)] == oldColour) rgbbuff[static_cast<size_t>(i)] = newColour;
    Changed();
}

// A selection sort on the stored components, without conversion to linear. The luminances are
// swapped along with the colours so that the two arrays stay in step.
void RgbList::Sort() {
    std::vector<unsigned> lum(static_cast<size_t>(activeCount));
    for (int i = 0; i < activeCount; ++i) {
        const Rgb24 &c = rgbbuff[static_cast<size_t>(i)];
        lum[static_cast<size_t>(i)] = static_cast<unsigned>(Lum(c.red, c.green, c.blue));
    }
    for (int i = 0; i < activeCount; ++i) {
        int best = i;
        for (int j = i + 1; j < activeCount; ++j)
            if (lum[static_cast<size_t>(j)] > lum[static_cast<size_t>(best)]) best = j;
        std::swap(rgbbuff[static_cast<size_t>(i)], rgbbuff[static_cast<size_t>(best)]);
        std::swap(lum[static_cast<size_t>(i)], lum[static_cast<size_t>(best)]);
    }
    // The colours have moved, so the palette entries they came from are forgotten and a match now
    // answers with a list position.
    for (int i = 0; i < kRgbListSize; ++i) remapTable[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    Changed();
}

RgbListMatch::RgbListMatch() : resbuff(32768, kNoMatch) {}

RgbListMatch &RgbListMatch::operator=(const RgbList &other) {
    if (this != &other) RgbList::operator=(other);
    // The list's own copy assignment does not run Changed(), so the caches are dropped here. The
    // palette assignment below needs no such call, since the base version makes it.
    Changed();
    return *this;
}

RgbListMatch &RgbListMatch::operator=(const Palette &p) {
    RgbList::operator=(p);
    return *this;
}

void RgbListMatch::Changed() {
    resbuff.assign(32768, kNoMatch);
    linValid_ = false;
}

void RgbListMatch::Prepare() {
    const uint8_t *toLinear = ColourGamma().toLinear();
    lin_.resize(static_cast<size_t>(activeCount));
    for (int i = 0; i < activeCount; ++i) {
        const Rgb24 &c = rgbbuff[static_cast<size_t>(i)];
        Lin &l = lin_[static_cast<size_t>(i)];
        if (c.IsLinear()) {
            l.r = c.red;
            l.g = c.green;
            l.b = c.blue;
        } else {
            l.r = toLinear[c.red];
            l.g = toLinear[c.green];
            l.b = toLinear[c.blue];
        }
        l.l = Lum(l.r, l.g, l.b);
    }
    linValid_ = true;
}

uint8_t RgbListMatch::Find(int t16, int measure) {
    const size_t code = static_cast<size_t>(t16 & 0x7FFF);
    // kNoMatch can mark an empty slot because the remap values set in this code run from 0 to 254.
    if (resbuff[code] != kNoMatch) return resbuff[code];
    assert(activeCount > 0 && "colour match on an empty list");
    if (activeCount <= 0) return 0;
    if (!linValid_) Prepare();
    const uint8_t *toLinear = ColourGamma().toLinear();
    const int32_t tr = toLinear[Field5(static_cast<int>(code >> 10))];
    const int32_t tg = toLinear[Field5(static_cast<int>(code >> 5))];
    const int32_t tb = toLinear[Field5(static_cast<int>(code))];
    const int32_t tl = Lum(tr, tg, tb);
    int winner = 0;
    int64_t best = -1;
    for (int i = 0; i < activeCount; ++i) {
        const Lin &e = lin_[static_cast<size_t>(i)];
        int64_t d = 0;
        // For a target of (10, 20, 30) and an entry of (12, 18, 30), measure 3 gives 2 + 2 + 0 = 4
        // and measure 5 gives 4 + 4 + 0 = 8.
        switch (measure) {
            case 2:
                d = 2 * std::abs(tl - e.l) + std::abs((e.l - e.r) - (tl - tr)) + std::abs((e.l - e.g) - (tl - tg)) +
                    std::abs((e.l - e.b) - (tl - tb));
                break;
            case 3: d = std::abs(tr - e.r) + std::abs(tg - e.g) + std::abs(tb - e.b); break;
            case 4: {
                const int32_t a = tl - e.l, b = (e.l - e.r) - (tl - tr), c = (e.l - e.g) - (tl - tg),
                              f = (e.l - e.b) - (tl - tb);
                d = static_cast<int32_t>(a * a + b * b + c * c + f * f);
                break;
            }
            default: {
                const int32_t a = tr - e.r, b = tg - e.g, c = tb - e.b;
                d = static_cast<int32_t>(a * a + b * b + c * c);
                break;
            }
        }
        if (best < 0 || d < best) {
            best = d;
            winner = i;
        }
    }
    // The cache keeps the remapped palette entry, not the list position, so a change to remapTable
    // also needs Changed().
    resbuff[code] = remapTable[static_cast<size_t>(winner)];
    return resbuff[code];
}

}  // namespace qel::art
