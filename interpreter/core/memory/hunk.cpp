// Handle table and hunk. A hunk block starts with a one-paragraph header
// (next free block, size in paragraphs including the header, flags); its
// data begins at the following paragraph, which is the segment a handle's
// table entry holds. Free blocks are kept in ascending segment order.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "formats/bytes.h"
#include "memory/memory.h"

namespace qel::interp::memory {

// ----- handle table -----

bool Memory::IsHandle(uint16_t h) const {
    // The range test comes first because the subtraction below would wrap for a value under
    // handleBase_.
    if (h < handleBase_) return false;
    uint32_t off = uint32_t(h) - handleBase_;
    // Entries are four bytes apart, so with handleBase_ 100 the value 104 is entry 1, while 102
    // falls inside an entry and is refused.
    return off % 4 == 0 && off / 4 < numHandles_;
}

FarPtr Memory::Deref(uint16_t h) const {
    if (!IsHandle(h)) return {};
    return {rm_.Rd16(h), rm_.Rd16(uint16_t(h + 2))};
}

void Memory::SetEntry(uint16_t h, FarPtr p) {
    rm_.Wr16(h, p.off);
    rm_.Wr16(uint16_t(h + 2), p.seg);
    // The mirror lies directly behind the table, numHandles_ * 4 bytes further on. Every table
    // change must go through here, or PackHandles finds the two copies different.
    if (checking_) {
        uint16_t m = uint16_t(h + numHandles_ * 4);
        rm_.Wr16(m, p.off);
        rm_.Wr16(uint16_t(m + 2), p.seg);
    }
}

// Searches round-robin from the entry after lastHandle_, coming to that entry itself last. The
// entry found is not marked: it still reads as free until SetEntry stores a nonzero pointer in it.
// Returns 0 when the table is full.
uint16_t Memory::GetHandle() {
    for (uint32_t i = 1; i <= numHandles_; ++i) {
        uint16_t idx = uint16_t((lastHandle_ + i) % numHandles_);
        uint16_t h = uint16_t(handleBase_ + idx * 4);
        if (rm_.Rd16(h) == 0 && rm_.Rd16(uint16_t(h + 2)) == 0) {
            lastHandle_ = idx;
            return h;
        }
    }
    return 0;
}

bool Memory::HandleTableFull() const {
    for (uint16_t i = 0; i < numHandles_; ++i) {
        uint16_t h = uint16_t(handleBase_ + i * 4);
        if (rm_.Rd16(h) == 0 && rm_.Rd16(uint16_t(h + 2)) == 0) return false;
    }
    return true;
}

// Clears only the table entry and leaves the hunk block alone, so the block must be freed first,
// as DisposeHandle does. The count goes up even when h is not a handle.
void Memory::ReturnHandle(uint16_t h) {
    ++disposals_;
    if (IsHandle(h)) SetEntry(h, {});
}

uint16_t Memory::BlockOf(uint16_t h) const {
    FarPtr p = Deref(h);
    // Entries made for hunk blocks have offset 0, so any other offset cannot lead to a block
    // header.
    if (p.seg == 0 || p.off != 0) return 0;
    uint16_t blk = uint16_t(p.seg - 1);
    if (!rm_.InHunk(blk) || blk >= HunkEnd()) return 0;
    return blk;
}

// ----- block headers -----

uint16_t Memory::BlockNext(uint16_t seg) const { return rm_.InHunk(seg) ? formats::ReadU16(rm_.HunkBytes(seg)) : 0; }
uint16_t Memory::BlockSize(uint16_t seg) const {
    return rm_.InHunk(seg) ? formats::ReadU16(rm_.HunkBytes(seg) + 2) : 0;
}
uint16_t Memory::BlockFlags(uint16_t seg) const {
    return rm_.InHunk(seg) ? formats::ReadU16(rm_.HunkBytes(seg) + 4) : 0;
}

void Memory::SetHeader(uint16_t seg, uint16_t next, uint16_t size, uint16_t flags) {
    if (!rm_.InHunk(seg)) return;
    uint8_t *b = rm_.HunkBytes(seg);
    formats::WriteU16(b, next);
    formats::WriteU16(b + 2, size);
    formats::WriteU16(b + 4, flags);
}

void Memory::SetNext(uint16_t seg, uint16_t next) {
    if (rm_.InHunk(seg)) formats::WriteU16(rm_.HunkBytes(seg), next);
}

namespace {
constexpr int kMaxHunkWalk = 0x10000;
}

// A free-list link that points forward inside the hunk, or 0.
static inline uint16_t ForwardLink(uint16_t cur, uint16_t next, uint16_t end) {
    // Accepting only rising links makes each free-list walk end, even if damaged bytes form a
    // loop. From 0x2000, a link to 0x2010 is followed, but one back to 0x1FF0 ends the walk.
    return (next > cur && next < end) ? next : 0;
}

// Makes the whole hunk a single free block. With no paragraphs the list is empty and no header is
// written.
void Memory::InitHandle(uint16_t segment, uint16_t paragraphs) {
    hunkAvail_ = paragraphs;
    hunkFreeList_ = paragraphs ? segment : 0;
    if (paragraphs) SetHeader(segment, 0, paragraphs, 0);
}

// ----- allocation -----

uint16_t Memory::RNewHandle(uint32_t size) {
    if (size == 0) Fatal(kErrHunkSizeZero, 0);
    // Rounds up to paragraphs and adds one for the header: 16 bytes need 2 paragraphs, 17 need 3.
    // The 64-bit sum keeps sizes near the 32-bit limit from wrapping to a small block.
    uint64_t paras = (uint64_t(size) + 15) / 16 + 1;
    if (paras > 0xFFFF) return 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        uint16_t prev = 0;
        uint16_t cur = rm_.InHunk(hunkFreeList_) ? hunkFreeList_ : 0;
        // First fit, from the lowest segment up. prev trails one block behind so that the chosen
        // block can be unlinked.
        for (int i = 0; cur && i < kMaxHunkWalk; ++i) {
            uint16_t bsize = BlockSize(cur);
            uint16_t next = ForwardLink(cur, BlockNext(cur), HunkEnd());
            if (bsize >= paras && uint32_t(cur) + bsize <= HunkEnd()) {
                // The handle is taken before any header or link changes, so a full table leaves
                // the hunk as it was.
                uint16_t h = GetHandle();
                if (!h) return 0;
                uint16_t link = next;
                // Splits only if the rest can hold a header and at least one data paragraph.
                // Taking 3 from a block of 10 at 0x2000 leaves a free block of 7 at 0x2003. Taking
                // 3 from 4 hands out all 4, so HandleSize can exceed the size asked for.
                if (bsize - paras >= 2) {
                    link = uint16_t(cur + paras);
                    SetHeader(link, next, uint16_t(bsize - paras), 0);
                    bsize = uint16_t(paras);
                }
                if (prev)
                    SetNext(prev, link);
                else
                    hunkFreeList_ = link;
                SetHeader(cur, 0, bsize, kInUse);
                SetEntry(h, {0, uint16_t(cur + 1)});
                return h;
            }
            prev = cur;
            cur = next;
        }
        // Compaction may join scattered free blocks into one that is large enough, hence a single
        // retry. It can also move unlocked blocks, which ends the life of host spans into them.
        if (attempt == 0) PackHandles();
    }
    return 0;
}

uint16_t Memory::NeedHandle(uint32_t size) {
    uint16_t h = RNewHandle(size);
    if (!h) Fatal(kErrNeedHandle, size);
    return h;
}

// Frees by block segment and does not touch the handle table. The block goes into the list at its
// sorted place and merges with a free neighbour on either side, so adjacent free blocks do not
// build up.
void Memory::DisposeHunk(uint16_t seg) {
    ++disposals_;
    if (!rm_.InHunk(seg) || seg >= HunkEnd()) return;
    uint16_t size = BlockSize(seg);
    SetHeader(seg, BlockNext(seg), size, 0);
    uint16_t prev = 0;
    uint16_t cur = rm_.InHunk(hunkFreeList_) ? hunkFreeList_ : 0;
    for (int i = 0; cur && cur < seg && i < kMaxHunkWalk; ++i) {
        prev = cur;
        cur = ForwardLink(cur, BlockNext(cur), HunkEnd());
    }
    // The walk stops at the first free block not below seg, so meeting seg itself means it is
    // already in the list.
    if (cur == seg) Fatal(kErrHunkFreedTwice, seg);
    uint16_t next = cur;
    // Merging upward comes first, so that a merge with prev below takes in all three blocks.
    // Freeing 4 paragraphs at 0x2010 with a free block of 6 at 0x2014 gives one block of 10.
    if (next && uint32_t(seg) + size == next) {
        size = uint16_t(size + BlockSize(next));
        next = ForwardLink(next, BlockNext(next), HunkEnd());
    }
    // prev is already linked, so growing it is enough and the list head stays as it is.
    if (prev && uint32_t(prev) + BlockSize(prev) == seg) {
        SetHeader(prev, next, uint16_t(BlockSize(prev) + size), 0);
        return;
    }
    SetHeader(seg, next, size, 0);
    if (prev)
        SetNext(prev, seg);
    else
        hunkFreeList_ = seg;
}

void Memory::DisposeHandle(uint16_t h) {
    uint16_t blk = BlockOf(h);
    if (!blk) return;
    DisposeHunk(blk);
    ReturnHandle(h);
}

// Works only downward and in place: the data keeps its segment and h stays valid. It never
// allocates or copies, and a return of 0 leaves the block unchanged.
uint16_t Memory::ReallocateHandle(uint16_t h, uint32_t size) {
    uint16_t blk = BlockOf(h);
    if (!blk) return 0;
    uint16_t bsize = BlockSize(blk);
    uint64_t paras = (uint64_t(size) + 15) / 16 + 1;
    if (paras >= bsize) return 0;
    // A tail of one or two paragraphs stays in the block. Cutting a block of 10 down to 32 bytes
    // keeps 3 paragraphs and frees the other 7.
    if (bsize - paras <= 2) return h;
    // The old flags are carried over, so a locked block remains locked.
    SetHeader(blk, 0, uint16_t(paras), BlockFlags(blk));
    uint16_t tail = uint16_t(blk + paras);
    // The tail needs its own header first, because DisposeHunk reads the size from there before it
    // merges the tail with free space above.
    SetHeader(tail, 0, uint16_t(bsize - paras), kInUse);
    DisposeHunk(tail);
    return h;
}

uint32_t Memory::HandleSize(uint16_t h) const {
    uint16_t blk = BlockOf(h);
    if (!blk) return 0;
    uint16_t s = BlockSize(blk);
    return s ? (uint32_t(s) - 1) * 16 : 0;
}

bool Memory::HandleLocked(uint16_t h) const {
    uint16_t blk = BlockOf(h);
    return blk && (BlockFlags(blk) & kLocked);
}

void Memory::SetFlag(uint16_t h, uint16_t flag, bool on) {
    uint16_t blk = BlockOf(h);
    if (!blk) return;
    uint16_t f = BlockFlags(blk);
    f = on ? uint16_t(f | flag) : uint16_t(f & ~flag);
    // Writes only the flags word, leaving link and size untouched. BlockOf has already checked
    // that the block lies in the hunk.
    formats::WriteU16(rm_.HunkBytes(blk) + 4, f);
}

std::span<uint8_t> Memory::HandleSpan(uint16_t h) {
    uint16_t blk = BlockOf(h);
    if (!blk) return {};
    uint16_t s = BlockSize(blk);
    // A zero size would make the length below wrap, and a size running past the hunk would expose
    // bytes that are not the block's.
    if (s == 0 || uint32_t(blk) + s > HunkEnd()) return {};
    return {rm_.HunkBytes(uint16_t(blk + 1)), (size_t(s) - 1) * 16};
}

void Memory::FillHandle(uint16_t h, uint8_t b) {
    auto s = HandleSpan(h);
    std::fill(s.begin(), s.end(), b);
}

uint32_t Memory::LargestHandle() const {
    uint32_t best = 0;
    uint16_t cur = rm_.InHunk(hunkFreeList_) ? hunkFreeList_ : 0;
    for (int i = 0; cur && i < kMaxHunkWalk; ++i) {
        best = std::max<uint32_t>(best, BlockSize(cur));
        cur = ForwardLink(cur, BlockNext(cur), HunkEnd());
    }
    // Gives data bytes without the header, and looks at the free list as it stands, without
    // compacting. FreeHunk, by contrast, counts paragraphs with headers included.
    return best ? (best - 1) * 16 : 0;
}

uint32_t Memory::FreeHunk() const {
    uint32_t total = 0;
    uint16_t cur = rm_.InHunk(hunkFreeList_) ? hunkFreeList_ : 0;
    for (int i = 0; cur && i < kMaxHunkWalk; ++i) {
        total += BlockSize(cur);
        cur = ForwardLink(cur, BlockNext(cur), HunkEnd());
    }
    return total;
}

// ----- compaction -----

uint16_t Memory::FindHandleFor(uint16_t dataSeg) const {
    for (uint16_t i = 0; i < numHandles_; ++i) {
        uint16_t h = uint16_t(handleBase_ + i * 4);
        if (rm_.Rd16(uint16_t(h + 2)) == dataSeg && rm_.Rd16(h) == 0) return h;
    }
    return 0;
}

// Slides unlocked blocks down over the free block below them, so free space travels upward and
// gathers. Blocks are found by adding each size to its segment, so one wrong size breaks the walk.
// Handles stay valid, but segments and host spans do not.
void Memory::PackHandles() {
    if (checking_) {
        uint16_t table = uint16_t(numHandles_ * 4);
        for (uint16_t i = 0; i < table; ++i) {
            uint16_t a = uint16_t(handleBase_ + i);
            if (rm_.Rd8(a) != rm_.Rd8(uint16_t(a + table))) {
                // Checking goes off before the report, so a later pack does not run the same
                // checks again.
                checking_ = false;
                RunError(kPErrMirror, a);
            }
        }
        if (hooks_.checkLoadLinks) {
            if (uint16_t bad = hooks_.checkLoadLinks()) {
                checking_ = false;
                RunError(kPErrLoadLinks, bad);
            }
        }
    }
    // The free block last left behind under a locked block, or 0 if there is none. RelocateHunk
    // has to relink it, because the free block that follows it in the list changes address.
    uint16_t lastFixedFree = 0;
    uint16_t seg = rm_.HunkStart();
    const uint16_t end = HunkEnd();
    for (int guard = 0; guard < kMaxHunkWalk * 2; ++guard) {
        // The first free block from here on.
        while (seg < end && (BlockFlags(seg) & kInUse)) {
            uint16_t s = BlockSize(seg);
            if (!s) return;  // damaged chain: stop rather than loop
            seg = uint16_t(std::min<uint32_t>(uint32_t(seg) + s, end));
        }
        if (seg >= end) return;
        uint16_t f = seg;
        uint16_t fsize = BlockSize(f);
        if (!fsize) return;
        uint32_t b = uint32_t(f) + fsize;
        if (b >= end) return;
        uint16_t bseg = uint16_t(b);
        uint16_t bsize = BlockSize(bseg);
        if (!bsize || b + bsize > end) return;
        if (!(BlockFlags(bseg) & kInUse)) {
            // Two free neighbours (only after outside damage): join them.
            SetHeader(f, BlockNext(bseg), uint16_t(fsize + bsize), 0);
            continue;
        }
        // A locked block cannot move, so the free block below it stays put and the walk resumes
        // above.
        if (BlockFlags(bseg) & kLocked) {
            lastFixedFree = f;
            seg = uint16_t(std::min<uint32_t>(b + bsize, end));
            continue;
        }
        RelocateHunk(bseg, f, lastFixedFree);
        seg = uint16_t(f + bsize);  // the new free block behind the moved one
    }
}

void Memory::RelocateHunk(uint16_t src, uint16_t freeBlk, uint16_t &lastFixedFree) {
    // Critical blocks are read by interrupt-level servers; on this host
    // those run between machine steps, never during a move.
    uint16_t h = FindHandleFor(uint16_t(src + 1));
    if (!h) {
        checking_ = false;
        RunError(kPErrNoHandle, src);
    }
    // The entry is looked up by the old data segment and then pointed at the new one; the block
    // header itself holds no handle.
    SetEntry(h, {0, uint16_t(freeBlk + 1)});
    // Link and size must be saved now, because the move overwrites the free block's header.
    uint16_t keptNext = BlockNext(freeBlk);
    uint16_t keptSize = BlockSize(freeBlk);
    uint16_t srcSize = BlockSize(src);
    // The regions overlap when the block is larger than the gap, which memmove allows. The header
    // moves along, so size and flags are kept.
    std::memmove(rm_.HunkBytes(freeBlk), rm_.HunkBytes(src), size_t(srcSize) * 16);
    ++generation_;
    uint16_t nf = uint16_t(freeBlk + srcSize);
    SetHeader(nf, ForwardLink(nf, keptNext, HunkEnd()), keptSize, 0);
    if (lastFixedFree)
        SetNext(lastFixedFree, nf);
    else
        hunkFreeList_ = nf;
    uint32_t after = uint32_t(nf) + keptSize;
    // Joins the free block that now touches the moved gap. With a gap of 5 at 0x2000 and a block
    // of 3 at 0x2005, the gap ends up at 0x2003 and absorbs a free block at 0x2008.
    if (after < HunkEnd() && after == BlockNext(nf)) {
        uint16_t a = uint16_t(after);
        SetHeader(nf, BlockNext(a), uint16_t(keptSize + BlockSize(a)), 0);
    }
}

// ----- copies and references -----

static FarPtr FarAdd(FarPtr p, uint32_t n) {
    // Going through the linear address keeps the offset within 0 to 15, so a copy longer than 64K
    // does not wrap inside one segment. Linear 0x12345 becomes segment 0x1234, offset 5.
    uint32_t lin = p.Linear() + n;
    return {uint16_t(lin & 15), uint16_t(lin >> 4)};
}

void Memory::Hunkcpy(uint16_t dst, FarPtr src, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) rm_.Wr8(uint16_t(dst + i), rm_.FarRd8(FarAdd(src, i)));
}

void Memory::FarMemcpy(FarPtr dst, FarPtr src, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) rm_.FarWr8(FarAdd(dst, i), rm_.FarRd8(FarAdd(src, i)));
}

uint16_t Memory::CopyHandle(uint16_t h, uint16_t dst) {
    uint32_t n = std::min<uint32_t>(HandleSize(h), 0xFFFE);
    // An empty or bad handle still gets a one-byte block, since a near size of zero is a fatal
    // error.
    if (!dst) dst = NeedPtr(uint16_t(n ? n : 1));
    auto s = HandleSpan(h);
    for (uint32_t i = 0; i < n; ++i) rm_.Wr8(uint16_t(dst + i), s[i]);
    return dst;
}

std::span<uint8_t> Memory::Resolve(HunkRef r, size_t n) {
    auto s = HandleSpan(r.handle);
    // The offset is tested first so that the subtraction cannot wrap. In 32 bytes, offset 31 with
    // n 2 fails, because only one byte is left.
    if (r.offset > s.size() || n > s.size() - r.offset) return {};
    return s.subspan(r.offset, n);
}

uint8_t Memory::Rd8(HunkRef r) const {
    auto s = const_cast<Memory *>(this)->Resolve(r, 1);
    return s.empty() ? 0 : s[0];
}
uint16_t Memory::Rd16(HunkRef r) const {
    auto s = const_cast<Memory *>(this)->Resolve(r, 2);
    return s.empty() ? 0 : formats::ReadU16(s.data());
}
void Memory::Wr8(HunkRef r, uint8_t v) {
    auto s = Resolve(r, 1);
    if (!s.empty()) s[0] = v;
}
void Memory::Wr16(HunkRef r, uint16_t v) {
    // A word that would cross the end of the block is dropped whole; its low byte is not written
    // either.
    auto s = Resolve(r, 2);
    if (!s.empty()) formats::WriteU16(s.data(), v);
}

std::span<uint8_t> GuardedSpan::get() const {
    // A locked block passes even when the counter has changed, because PackHandles steps over it
    // and its bytes stay where they were.
    assert((m_->Generation() == gen_ || m_->HandleLocked(h_)) && "hunk span used after compaction");
    return span_;
}

}  // namespace qel::interp::memory
