// The interpreter's real-mode address space, modelled as bytes.
//
// Scripts, save files and kernel calls depend on 16-bit near addresses in
// one 64 KB data segment and on far pointers (segment:offset) into movable
// hunk memory. Both live here as plain byte arrays:
//
//   data segment   65,536 bytes at virtual segment kDsSegment; a near
//                  pointer is a uint16_t; every access is little-endian and
//                  wraps inside the segment, so no script value can make
//                  the host read outside the array.
//   hunk           P paragraphs at virtual segments hunkStart .. hunkEnd.
//
// A far pointer that lands outside every mapped region reads as 0 and
// drops writes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel::interp::memory {

// Fixed layout of the data segment. Save files hold the raw near heap, so
// these never change between builds.
constexpr uint16_t kDsSegment = 0x1000;                // virtual segment of the data segment
constexpr uint16_t kBssStart = 0x1000;                 // [0, kBssStart): initialised data
constexpr uint16_t kHeapBase = 0x2000;                 // [kBssStart, kHeapBase): zero-filled data
constexpr uint16_t kStackBase = 0xE000;                // top 8 KB: the processor stack area
constexpr uint32_t kStackSize = 0x10000 - kStackBase;  // 8,192 bytes
constexpr uint8_t kStackFill = 0x73;
constexpr uint16_t kDefaultHunkStart = 0x2000;       // first hunk segment
constexpr uint16_t kDefaultHunkParagraphs = 0x7800;  // 480 KB

// Addresses inside the initialised data that scripts can see.
constexpr uint16_t kSaveDirAddr = 0x0100;  // saveDir[64]
constexpr uint16_t kSaveDirSize = 64;
constexpr uint16_t kTickCountAddr = 0x0140;  // the 32-bit tick counter drivers are given
// The event record the joystick driver fills (14 bytes), in the zero-filled
// data: outside the near heap, so whether a joystick is configured does not
// move what the heap (and a save of it) holds.
constexpr uint16_t kJoystickEventAddr = kBssStart;

struct FarPtr {
    uint16_t off = 0;
    uint16_t seg = 0;
    bool IsNull() const { return off == 0 && seg == 0; }
    uint32_t Linear() const { return (uint32_t(seg) << 4) + off; }
    friend bool operator==(const FarPtr &, const FarPtr &) = default;
};

class RealModeMemory {
public:
    explicit RealModeMemory(uint16_t hunkStart = kDefaultHunkStart, uint16_t hunkParagraphs = kDefaultHunkParagraphs);

    // Data segment: near access, little-endian, wrapping at 64 KB.
    uint8_t Rd8(uint16_t a) const { return ds_[a]; }
    uint16_t Rd16(uint16_t a) const { return uint16_t(ds_[a] | (ds_[uint16_t(a + 1)] << 8)); }
    void Wr8(uint16_t a, uint8_t v) { ds_[a] = v; }
    void Wr16(uint16_t a, uint16_t v) {
        ds_[a] = uint8_t(v);
        ds_[uint16_t(a + 1)] = uint8_t(v >> 8);
    }
    void FillDs(uint16_t a, uint32_t n, uint8_t v);
    // Copies n bytes inside the data segment, correct for overlap.
    void MoveDs(uint16_t dst, uint16_t src, uint32_t n);
    // A NUL-terminated string at a near address (bounded by the segment end).
    std::string ReadString(uint16_t a, size_t max = 0x10000) const;
    void WriteString(uint16_t a, std::string_view s);  // with the NUL
    // The whole segment, for save files and bulk copies.
    std::span<uint8_t, 0x10000> Ds() { return ds_; }
    std::span<const uint8_t, 0x10000> Ds() const { return ds_; }

    // Hunk geometry.
    uint16_t HunkStart() const { return hunkStart_; }
    uint16_t HunkEnd() const { return uint16_t(hunkStart_ + hunkParagraphs_); }
    uint16_t HunkParagraphs() const { return hunkParagraphs_; }
    // Bytes of the hunk starting at a segment inside it; n bytes must fit.
    uint8_t *HunkBytes(uint16_t seg) { return hunk_.data() + (size_t(seg - hunkStart_) << 4); }
    const uint8_t *HunkBytes(uint16_t seg) const { return hunk_.data() + (size_t(seg - hunkStart_) << 4); }
    bool InHunk(uint16_t seg) const { return seg >= hunkStart_ && seg < HunkEnd(); }

    // Far access through the mapped regions.
    uint8_t FarRd8(FarPtr p) const;
    uint16_t FarRd16(FarPtr p) const;
    void FarWr8(FarPtr p, uint8_t v);
    void FarWr16(FarPtr p, uint16_t v);
    // A host view of n bytes at a far pointer when all of them lie in one
    // region; an empty span otherwise. Valid only until the next operation
    // that may move hunk blocks, unless the block is locked.
    std::span<uint8_t> FarSpan(FarPtr p, size_t n);

    // Refills the processor stack area with its marker byte.
    void FillStack();

private:
    uint8_t *Translate(uint32_t linear, size_t n);

    std::array<uint8_t, 0x10000> ds_{};
    std::vector<uint8_t> hunk_;
    uint16_t hunkStart_;
    uint16_t hunkParagraphs_;
};

}  // namespace qel::interp::memory
