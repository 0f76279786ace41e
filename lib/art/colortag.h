// The 22-byte colour tag every art file carries behind its patch header,
// and the patch header itself.
//
// Patch header: byte 0 the resource type with the high bit set (0x80 view,
// 0x81 picture, 0x8A cel), byte 1 0x80 (plain body) or 0xC0 (LZW body),
// byte 2 0, byte 3 n, n bytes of extra header, then the colour tag.
//
// Colour tag (little-endian): u16 screen width (320), u16 screen height
// (200), u16 pixel aspect x (5), u16 pixel aspect y (6), u16 colour count
// (256; 16 for the 16-colour generation), 9 bytes system palette name, byte
// palette number, u16 0.
#pragma once

#include <cstdint>
#include <cstring>

#include "art/file.h"

namespace qel::art {

inline constexpr uint8_t kViewType = 0x80;
inline constexpr uint8_t kPicType = 0x81;
inline constexpr uint8_t kCelType = 0x8A;
inline constexpr uint8_t kPlainBody = 0x80;
inline constexpr uint8_t kLzwBody = 0xC0;
inline constexpr int kColorTagSize = 22;

struct ColorTag {
    uint16_t screenXdim = 320, screenYdim = 200;
    uint16_t pixAspectX = 5, pixAspectY = 6;
    uint16_t numColors = 256;
    char stdpalette[9] = {};
    uint8_t paletteNum = 0;
    uint16_t dummy = 0;

    void Read(File &f) {
        screenXdim = f.ReadU16();
        screenYdim = f.ReadU16();
        pixAspectX = f.ReadU16();
        pixAspectY = f.ReadU16();
        numColors = f.ReadU16();
        f.Read(stdpalette, sizeof stdpalette);
        stdpalette[8] = 0;
        paletteNum = f.ReadCh();
        dummy = f.ReadU16();
    }
    void Write(File &f) const {
        f.WriteU16(screenXdim);
        f.WriteU16(screenYdim);
        f.WriteU16(pixAspectX);
        f.WriteU16(pixAspectY);
        f.WriteU16(numColors);
        f.Write(stdpalette, sizeof stdpalette);
        f.WriteCh(paletteNum);
        f.WriteU16(dummy);
    }
    bool operator==(const ColorTag &o) const {
        return screenXdim == o.screenXdim && screenYdim == o.screenYdim && pixAspectX == o.pixAspectX &&
               pixAspectY == o.pixAspectY && numColors == o.numColors &&
               std::memcmp(stdpalette, o.stdpalette, sizeof stdpalette) == 0 && paletteNum == o.paletteNum &&
               dummy == o.dummy;
    }
};

}  // namespace qel::art
