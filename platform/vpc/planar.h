// The planar 16-colour video of the virtual PC, for the classic toolkit:
// four 64 KiB planes at segment A000 (the part past the visible page is
// there too, as off-screen memory), the four latches, the graphics
// controller (set/reset, enable set/reset, colour compare, rotate and
// function select, read map, mode, colour don't-care, bit mask) and the
// sequencer's map mask, and the BIOS modes 13 (320x200), 14 (640x200), 16
// (640x350) and 18 (640x480); mode numbers are decimal.
//
// A CPU read loads all four latches and returns the selected plane's byte
// (read mode 0). Write mode 0 with bit mask 0 writes the latches back
// unchanged, which is the latched copy; write mode 2 spreads bit p of the
// data over plane p, combines it with latch p through the function and
// merges it through the bit mask.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qel::vpc {

inline constexpr int kPlaneBytes = 65536;
inline constexpr uint16_t kPlanarSegment = 0xA000;

// The standard EGA colours 0-15 as 8-bit RGB.
extern const uint8_t kEgaColours[16][3];

// Graphics controller indexes.
enum GcIndex : uint8_t {
    kGcSetReset = 0,
    kGcEnableSetReset = 1,
    kGcColourCompare = 2,
    kGcRotate = 3,  // bits 0-2 rotate count, bits 3-4 function select
    kGcReadMap = 4,
    kGcMode = 5,  // bits 0-1 write mode, bit 3 read mode
    kGcMisc = 6,
    kGcDontCare = 7,
    kGcBitMask = 8,
    kGcCount = 9
};
inline constexpr uint8_t kSeqMapMask = 2;

class PlanarVideo {
public:
    PlanarVideo();
    // BIOS video function 00h with a planar mode: the planes cleared, the
    // registers reset (map mask 0x0F, bit mask 0xFF, write mode 0,
    // replace). Any other mode leaves planar output (active() false).
    void SetMode(int mode);
    int mode() const { return mode_; }
    bool active() const { return width_ > 0; }
    int width() const { return width_; }
    int height() const { return height_; }
    int rowBytes() const { return width_ / 8; }
    // Function 10h subfunction 03h.
    void SetBlink(bool on) { blink_ = on; }
    bool blink() const { return blink_; }

    // Ports 3CE/3CF and 3C4/3C5.
    void SetGc(int index, uint8_t value);
    uint8_t gc(int index) const { return gc_[static_cast<size_t>(index % kGcCount)]; }
    void SetSeq(int index, uint8_t value);
    uint8_t seq(int index) const { return seq_[static_cast<size_t>(index & 7)]; }

    // CPU access at A000:offset.
    uint8_t Read(uint16_t offset);
    void Write(uint16_t offset, uint8_t data);
    uint8_t latch(int p) const { return latch_[static_cast<size_t>(p & 3)]; }

    const uint8_t *plane(int p) const { return planes_.data() + static_cast<size_t>(p & 3) * kPlaneBytes; }
    uint8_t *plane(int p) { return planes_.data() + static_cast<size_t>(p & 3) * kPlaneBytes; }

    // The colour number (0-15) of a visible pixel, from the four planes.
    int Pixel(int x, int y) const;
    // Sets a pixel directly in the planes (reference drawing in tests).
    void PutPixel(int x, int y, int colour);
    // The visible page as one colour number a pixel, width x height.
    std::string Snapshot() const;
    uint64_t Hash() const;
    // A region as text, one hex digit a pixel, for readable failures.
    std::string Ascii(int x, int y, int w, int h) const;
    // The visible page as an indexed PNG in the EGA colours (DOS path).
    bool DumpPng(const std::string &path, std::string *error) const;

    void Touch() { dirty_ = true; }
    bool dirty() const { return dirty_; }
    void ClearDirty() { dirty_ = false; }

private:
    std::vector<uint8_t> planes_ = std::vector<uint8_t>(4 * kPlaneBytes);
    std::array<uint8_t, 4> latch_{};
    std::array<uint8_t, kGcCount> gc_{};
    std::array<uint8_t, 8> seq_{};
    int mode_ = 3;
    int width_ = 0, height_ = 0;
    bool blink_ = true;
    bool dirty_ = true;
};

}  // namespace qel::vpc
