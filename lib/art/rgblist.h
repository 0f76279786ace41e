// Colour lists and nearest-colour matching: RgbList holds up to 255
// colours with the palette entry each stands for; RgbListMatch adds a
// 32,768-byte answer cache indexed by T16 code (colour.h), shared by its
// four distance measures, which all work in linear space.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "art/colour.h"
#include "art/palette.h"

namespace qel::art {

inline constexpr int kRgbListSize = 255;
inline constexpr uint8_t kNoMatch = 0xFF;

class RgbList {
public:
    RgbList();
    RgbList(const RgbList &other) = default;
    RgbList &operator=(const RgbList &other) = default;
    virtual ~RgbList() = default;
    // The used entries 0-254 of the palette, in order (entry 255 never).
    RgbList &operator=(const Palette &p);

    // Appends unless 255 colours are held.
    void Add(const Rgb24 &c);
    void Replace(const Rgb24 &oldColour, const Rgb24 &newColour);
    int Count() const { return activeCount; }
    // Brightest first; the remap table becomes the identity.
    void Sort();
    const Rgb24 &operator[](int i) const { return rgbbuff[static_cast<size_t>(i)]; }
    uint8_t Remap(int i) const { return remapTable[static_cast<size_t>(i)]; }

    int size = kRgbListSize;
    int activeCount = 0;
    std::vector<Rgb24> rgbbuff;
    std::array<uint8_t, kRgbListSize> remapTable{};

protected:
    virtual void Changed() {}
};

class RgbListMatch : public RgbList {
public:
    RgbListMatch();
    RgbListMatch(const RgbListMatch &other) = default;
    RgbListMatch &operator=(const RgbListMatch &other) = default;
    // The list part, then every cached answer is dropped.
    RgbListMatch &operator=(const RgbList &other);
    RgbListMatch &operator=(const Palette &p);

    // The palette entry of the held colour nearest to the T16 code, by
    // brightness and tint (2), summed component distance (3), squared
    // brightness and tint (4) and squared component distance (5). Ties go
    // to the earlier list position. An empty list answers 0 (not cached).
    uint8_t FindMatch2(int t16) { return Find(t16, 2); }
    uint8_t FindMatch3(int t16) { return Find(t16, 3); }
    uint8_t FindMatch4(int t16) { return Find(t16, 4); }
    uint8_t FindMatch5(int t16) { return Find(t16, 5); }
    // The cached answer of a code (kNoMatch when none yet).
    uint8_t Cached(int t16) const { return resbuff[static_cast<size_t>(t16 & 0x7FFF)]; }

    std::vector<uint8_t> resbuff;

protected:
    void Changed() override;

private:
    uint8_t Find(int t16, int measure);
    void Prepare();
    struct Lin {
        int32_t r, g, b, l;
    };
    std::vector<Lin> lin_;
    bool linValid_ = false;
};

}  // namespace qel::art
