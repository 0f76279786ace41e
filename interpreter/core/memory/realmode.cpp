/*
 * Carries out bulk work on the data segment and far access into either memory region. Near
 * operations stay inside the 64 KB array by wrapping or by stopping at its end. Far calls go
 * through Translate, which turns a linear address into a host pointer in the data segment or the
 * hunk, or null. The constructor settles the hunk's final place and size first, because Translate
 * depends on both.
 */
#include "memory/realmode.h"

#include <cstring>
#include <string>

namespace qel::interp::memory {

RealModeMemory::RealModeMemory(uint16_t hunkStart, uint16_t hunkParagraphs)
    : hunk_(size_t(hunkParagraphs) << 4), hunkStart_(hunkStart), hunkParagraphs_(hunkParagraphs) {
    // The hunk must not overlap the data segment nor run past the 1 MB line.
    if (uint32_t(hunkStart) < uint32_t(kDsSegment) + 0x1000 && uint32_t(hunkStart) + hunkParagraphs > kDsSegment)
        hunkStart_ = uint16_t(kDsSegment + 0x1000);
    // Trimming keeps HunkEnd within 16 bits: start 0xA000 with 0x7000 paragraphs is cut to 0x5FFF
    // paragraphs and ends at 0xFFFF.
    if (uint32_t(hunkStart_) + hunkParagraphs_ > 0xFFFF) {
        hunkParagraphs_ = uint16_t(0xFFFF - hunkStart_);
        hunk_.resize(size_t(hunkParagraphs_) << 4);
    }
    FillStack();
}

void RealModeMemory::FillStack() { std::memset(ds_.data() + kStackBase, kStackFill, kStackSize); }

void RealModeMemory::FillDs(uint16_t a, uint32_t n, uint8_t v) {
    if (n > 0x10000) n = 0x10000;
    // Splits a fill that wraps: 0x20 bytes at 0xFFF0 put 16 at the top and 16 at address 0.
    uint32_t first = std::min<uint32_t>(n, 0x10000 - a);
    std::memset(ds_.data() + a, v, first);
    if (n > first) std::memset(ds_.data(), v, n - first);
}

void RealModeMemory::MoveDs(uint16_t dst, uint16_t src, uint32_t n) {
    if (n > 0x10000) n = 0x10000;
    if (uint32_t(dst) + n <= 0x10000 && uint32_t(src) + n <= 0x10000) {
        std::memmove(ds_.data() + dst, ds_.data() + src, n);
        return;
    }
    // Wrapping copy: go backwards when the source lies below the destination.
    if (src < dst) {
        for (uint32_t i = n; i-- > 0;) ds_[uint16_t(dst + i)] = ds_[uint16_t(src + i)];
    } else {
        for (uint32_t i = 0; i < n; ++i) ds_[uint16_t(dst + i)] = ds_[uint16_t(src + i)];
    }
}

std::string RealModeMemory::ReadString(uint16_t a, size_t max) const {
    std::string s;
    // Reading stops at the top of the segment, whereas WriteString wraps.
    for (size_t i = 0; i < max && i < 0x10000u - a; ++i) {
        uint8_t c = ds_[a + i];
        if (!c) break;
        s.push_back(char(c));
    }
    return s;
}

void RealModeMemory::WriteString(uint16_t a, std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) ds_[uint16_t(a + i)] = uint8_t(s[i]);
    ds_[uint16_t(a + s.size())] = 0;
}

uint8_t *RealModeMemory::Translate(uint32_t linear, size_t n) {
    uint32_t dsLo = uint32_t(kDsSegment) << 4;
    // All n bytes must fit in one region. 0x1001:0x0000 is linear 0x10010, so it gives data
    // segment offset 0x10.
    if (linear >= dsLo && linear - dsLo + n <= 0x10000) return ds_.data() + (linear - dsLo);
    uint32_t hLo = uint32_t(hunkStart_) << 4;
    if (linear >= hLo && linear - hLo + n <= hunk_.size()) return hunk_.data() + (linear - hLo);
    return nullptr;
}

uint8_t RealModeMemory::FarRd8(FarPtr p) const {
    const uint8_t *b = const_cast<RealModeMemory *>(this)->Translate(p.Linear(), 1);
    return b ? *b : 0;
}

uint16_t RealModeMemory::FarRd16(FarPtr p) const {
    // The offset wraps within its segment, so a word at offset 0xFFFF takes its high byte from
    // offset 0.
    return uint16_t(FarRd8(p) | (FarRd8({uint16_t(p.off + 1), p.seg}) << 8));
}

void RealModeMemory::FarWr8(FarPtr p, uint8_t v) {
    if (uint8_t *b = Translate(p.Linear(), 1)) *b = v;
}

void RealModeMemory::FarWr16(FarPtr p, uint16_t v) {
    FarWr8(p, uint8_t(v));
    FarWr8({uint16_t(p.off + 1), p.seg}, uint8_t(v >> 8));
}

std::span<uint8_t> RealModeMemory::FarSpan(FarPtr p, size_t n) {
    if (uint8_t *b = Translate(p.Linear(), n)) return {b, n};
    return {};
}

}  // namespace qel::interp::memory
