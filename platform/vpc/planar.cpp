/*
 * Emulates 16-colour planar video memory as a program sees it through CPU reads and writes, and
 * turns the planes back into colour numbers for tests and screenshots. Read fills the latches and
 * Write merges them into the planes, so a masked write that must keep neighbouring pixels has to
 * follow a read of the same offset. Snapshot gathers the visible pixels, and Hash and DumpPng work
 * from it. Write, PutPixel and SetMode raise the dirty flag, which stays up until ClearDirty.
 */
#include "vpc/planar.h"

#include <algorithm>
#include <vector>

#include "video/framebuffer.h"

namespace qel::vpc {

// Bits 0, 1 and 2 of the number add 170 of blue, green and red, and bit 3 adds 85 to all three: 9
// is (85, 85, 255). Colour 6 breaks the pattern with green 85 in place of 170.
const uint8_t kEgaColours[16][3] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};

namespace {

uint8_t Combine(int function, uint8_t value, uint8_t latch) {
    switch (function & 3) {
        case 1: return static_cast<uint8_t>(value & latch);
        case 2: return static_cast<uint8_t>(value | latch);
        case 3: return static_cast<uint8_t>(value ^ latch);
        default: return value;
    }
}

uint8_t Rotate(uint8_t v, int count) {
    count &= 7;
    return count == 0 ? v : static_cast<uint8_t>((v >> count) | (v << (8 - count)));
}

}  // namespace

PlanarVideo::PlanarVideo() { SetMode(3); }

void PlanarVideo::SetMode(int mode) {
    mode_ = mode;
    switch (mode) {
        case 13: width_ = 320, height_ = 200; break;
        case 14: width_ = 640, height_ = 200; break;
        case 16: width_ = 640, height_ = 350; break;
        case 18: width_ = 640, height_ = 480; break;
        // A zero size makes Pixel return 0, PutPixel do nothing and Snapshot come out empty; the
        // planes and registers are still reset below.
        default: width_ = 0, height_ = 0; break;
    }
    std::fill(planes_.begin(), planes_.end(), 0);
    latch_.fill(0);
    gc_.fill(0);
    gc_[kGcDontCare] = 0x0F;
    gc_[kGcBitMask] = 0xFF;
    seq_.fill(0);
    seq_[kSeqMapMask] = 0x0F;
    blink_ = true;
    dirty_ = true;
}

void PlanarVideo::SetGc(int index, uint8_t value) {
    if (index >= 0 && index < kGcCount) gc_[static_cast<size_t>(index)] = value;
}

void PlanarVideo::SetSeq(int index, uint8_t value) { seq_[static_cast<size_t>(index & 7)] = value; }

uint8_t PlanarVideo::Read(uint16_t offset) {
    for (int p = 0; p < 4; ++p) latch_[static_cast<size_t>(p)] = plane(p)[offset];
    if (gc_[kGcMode] & 0x08) {
        // Read mode 1: colour compare.
        uint8_t result = 0xFF;
        // A set bit in kGcDontCare means that the plane takes part. With 0x0F there and compare
        // colour 5, result bits are 1 where planes 0 and 2 hold 1 and planes 1 and 3 hold 0. With
        // 0 there the result is 0xFF.
        for (int p = 0; p < 4; ++p) {
            if (!(gc_[kGcDontCare] & (1 << p))) continue;
            const uint8_t want = (gc_[kGcColourCompare] & (1 << p)) ? 0xFF : 0x00;
            result &= static_cast<uint8_t>(~(latch_[static_cast<size_t>(p)] ^ want));
        }
        return result;
    }
    return latch_[static_cast<size_t>(gc_[kGcReadMap] & 3)];
}

void PlanarVideo::Write(uint16_t offset, uint8_t data) {
    const int writeMode = gc_[kGcMode] & 3;
    const int function = (gc_[kGcRotate] >> 3) & 3;
    uint8_t mask = gc_[kGcBitMask];
    const uint8_t rotated = Rotate(data, gc_[kGcRotate] & 7);
    for (int p = 0; p < 4; ++p) {
        if (!(seq_[kSeqMapMask] & (1 << p))) continue;
        const uint8_t latch = latch_[static_cast<size_t>(p)];
        const uint8_t setReset = (gc_[kGcSetReset] & (1 << p)) ? 0xFF : 0x00;
        uint8_t v = 0;
        uint8_t m = mask;
        switch (writeMode) {
            case 0: v = (gc_[kGcEnableSetReset] & (1 << p)) ? setReset : rotated; break;
            case 1:
                v = latch;
                m = 0;
                break;
            case 2: v = (data & (1 << p)) ? 0xFF : 0x00; break;
            default:
                // Write mode 3 draws in the set/reset colour, whatever the enable register holds,
                // and the rotated data narrows the bit mask.
                v = setReset;
                m = static_cast<uint8_t>(mask & rotated);
                break;
        }
        if (writeMode != 1) v = Combine(function, v, latch);
        // Bits outside m come from the latch: v = 0xFF, m = 0x18 and latch 0xF0 give 0x18 | 0xE0 =
        // 0xF8. Write mode 1 has m = 0 and so stores the latch whole.
        plane(p)[offset] = static_cast<uint8_t>((v & m) | (latch & ~m));
    }
    dirty_ = true;
}

int PlanarVideo::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    // In a 640-pixel mode a row is 80 bytes, so pixel (10, 2) lies in byte 161 under bit 0x20.
    const size_t at = static_cast<size_t>(y * rowBytes() + x / 8);
    const int bit = 0x80 >> (x & 7);
    int c = 0;
    for (int p = 0; p < 4; ++p)
        if (plane(p)[at] & bit) c |= 1 << p;
    return c;
}

void PlanarVideo::PutPixel(int x, int y, int colour) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    const size_t at = static_cast<size_t>(y * rowBytes() + x / 8);
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
    for (int p = 0; p < 4; ++p) {
        uint8_t &b = plane(p)[at];
        b = (colour & (1 << p)) ? static_cast<uint8_t>(b | bit) : static_cast<uint8_t>(b & ~bit);
    }
    dirty_ = true;
}

std::string PlanarVideo::Snapshot() const {
    std::string out(static_cast<size_t>(width_ * height_), '\0');
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) out[static_cast<size_t>(y * width_ + x)] = static_cast<char>(Pixel(x, y));
    return out;
}

uint64_t PlanarVideo::Hash() const {
    const std::string s = Snapshot();
    return video::Fnv1a64(reinterpret_cast<const uint8_t *>(s.data()), s.size());
}

std::string PlanarVideo::Ascii(int x, int y, int w, int h) const {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) out += kHex[Pixel(x + c, y + r)];
        out += '\n';
    }
    return out;
}

bool PlanarVideo::DumpPng(const std::string &path, std::string *error) const {
    // The PNG writer reads 256 entries, so those past 15 are present as black.
    video::Rgb pal[256] = {};
    for (int i = 0; i < 16; ++i) pal[i] = {kEgaColours[i][0], kEgaColours[i][1], kEgaColours[i][2]};
    const std::string s = Snapshot();
    return video::WriteIndexedPng(path, width_, height_, reinterpret_cast<const uint8_t *>(s.data()), pal, error);
}

}  // namespace qel::vpc
