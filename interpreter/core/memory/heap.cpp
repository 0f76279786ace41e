// Near heap: first fit on an address-ordered free list inside the data
// segment. A block is a 16-bit size (header included, even) followed by
// the caller's data; a free block holds its size and the next free block.
//
// Scripts can write anywhere in the data segment, so every walk of the
// free list treats a link that does not point upwards inside the heap as
// the end of the list: a damaged heap never makes the host loop or read
// outside the segment.
#include <cassert>
#include <cstdio>

#include "memory/memory.h"

namespace qel::interp::memory {

Memory::Memory(const MemoryConfig &cfg)
    : rm_(cfg.hunkStart, cfg.hunkParagraphs),
      cfg_(cfg),
      numHandles_(cfg.numHandles ? cfg.numHandles : 1),
      checking_(cfg.checkingLoadLinks) {}

void Memory::Fatal(int n, uint32_t arg) {
    if (hooks_.fatal) hooks_.fatal(n, arg);
    throw MemoryFault(MemoryFault::Fatal, n, arg);
}

void Memory::RunError(int code, uint16_t arg) {
    if (hooks_.runError) hooks_.runError(code, arg);
    throw MemoryFault(MemoryFault::RunError, code, arg);
}

void Memory::InitMem(uint16_t paragraphs) {
    ++disposals_;
    rm_.FillDs(kBssStart, kHeapBase - kBssStart, 0);
    InitHeap(kHeapBase, uint16_t(kStackBase - kHeapBase));
    // The host "DOS" gives what the hunk array holds when the request is
    // larger, as DOS gives its largest block after refusing.
    uint16_t got = paragraphs <= rm_.HunkParagraphs() ? paragraphs : rm_.HunkParagraphs();
    InitHandle(rm_.HunkStart(), got);
}

void Memory::InitHeap(uint16_t start, uint16_t size) {
    start = uint16_t((start + 1) & ~1);
    heapBase_ = start;
    heapAvail_ = size;
    rm_.FillDs(start, size, 0);
    uint32_t table = uint32_t(numHandles_) * (checking_ ? 8 : 4);
    handleBase_ = uint16_t(uint32_t(start) + size - table);
    rm_.Wr16(start, uint16_t(handleBase_ - start));
    rm_.Wr16(uint16_t(start + 2), 0);
    freeList_ = start;
    savedFreeList_ = 0;
    savedFree_.clear();
    lastHandle_ = uint16_t(numHandles_ - 1);
}

namespace {
constexpr int kMaxWalk = 0x8000;  // more free blocks than this cannot exist
}

// Follows a free-list link, giving 0 for anything that is not a sound
// forward link inside the heap.
uint16_t Memory::NextFree(uint16_t cur) const {
    uint16_t n = rm_.Rd16(uint16_t(cur + 2));
    return (n > cur && n < handleBase_ && !(n & 1)) ? n : 0;
}

uint16_t Memory::FirstFree() const {
    return (freeList_ >= heapBase_ && freeList_ < handleBase_ && !(freeList_ & 1)) ? freeList_ : 0;
}

uint16_t Memory::RNewPtr(uint16_t size) {
    if (size == 0) Fatal(kErrNearSizeZero, 0);
    uint32_t need = ((uint32_t(size) + 1) & ~1u) + 2;
    if (need > 0xFFFF) return 0;
    uint16_t prev = 0;
    uint16_t cur = FirstFree();
    for (int i = 0; cur && i < kMaxWalk; ++i) {
        uint16_t bsize = rm_.Rd16(cur);
        if (bsize >= need && uint32_t(cur) + bsize <= handleBase_) {
            uint16_t next = NextFree(cur);
            uint16_t link;
            if (bsize - need > 3) {
                uint16_t tail = uint16_t(cur + need);
                rm_.Wr16(tail, uint16_t(bsize - need));
                rm_.Wr16(uint16_t(tail + 2), next);
                rm_.Wr16(cur, uint16_t(need));
                link = tail;
            } else {
                link = next;  // the whole block goes; its header keeps its size
            }
            if (prev)
                rm_.Wr16(uint16_t(prev + 2), link);
            else
                freeList_ = link;
            return uint16_t(cur + 2);
        }
        prev = cur;
        cur = NextFree(cur);
    }
    return 0;
}

uint16_t Memory::NeedPtr(uint16_t size) {
    uint16_t p = RNewPtr(size);
    if (p) return p;
    if (hooks_.heapFull) hooks_.heapFull(size);
    throw MemoryFault(MemoryFault::HeapFull, kErrHeapFull, size);
}

bool Memory::ValidNearBlock(uint16_t block) const {
    if (block < heapBase_ || block & 1 || uint32_t(block) + 4 > handleBase_) return false;
    uint16_t size = rm_.Rd16(block);
    return size >= 4 && !(size & 1) && uint32_t(block) + size <= handleBase_;
}

void Memory::DisposePtr(uint16_t p) {
    uint16_t block = uint16_t(p - 2);
    if (p < 2 || !ValidNearBlock(block)) RunError(kPErrBadPtr, p);
    uint16_t size = rm_.Rd16(block);
    uint16_t prev = 0;
    uint16_t cur = FirstFree();
    for (int i = 0; cur && cur < block && i < kMaxWalk; ++i) {
        prev = cur;
        cur = NextFree(cur);
    }
    // A block that is already free, or overlaps a free block, is not ours.
    if (cur == block || (cur && uint32_t(block) + size > cur) || (prev && uint32_t(prev) + rm_.Rd16(prev) > block))
        RunError(kPErrBadPtr, p);
    uint16_t next = cur;
    if (next && uint32_t(block) + size == next) {
        size = uint16_t(size + rm_.Rd16(next));
        next = NextFree(next);
    }
    if (prev && uint32_t(prev) + rm_.Rd16(prev) == block) {
        rm_.Wr16(prev, uint16_t(rm_.Rd16(prev) + size));
        rm_.Wr16(uint16_t(prev + 2), next);
        return;
    }
    rm_.Wr16(block, size);
    rm_.Wr16(uint16_t(block + 2), next);
    if (prev)
        rm_.Wr16(uint16_t(prev + 2), block);
    else
        freeList_ = block;
}

uint16_t Memory::ReallocatePtr(uint16_t p, uint16_t size) {
    uint16_t block = uint16_t(p - 2);
    if (p < 2 || !ValidNearBlock(block)) return 0;
    uint16_t bsize = rm_.Rd16(block);
    uint32_t need = ((uint32_t(size) + 1) & ~1u) + 2;
    if (need < 4) need = 4;
    if (need > bsize) return 0;
    uint16_t tail = uint16_t(bsize - need);
    if (tail > 3) {
        rm_.Wr16(block, uint16_t(need));
        uint16_t t = uint16_t(block + need);
        rm_.Wr16(t, tail);
        DisposePtr(uint16_t(t + 2));
    }
    return p;
}

void Memory::FillPtr(uint16_t p, uint8_t b) {
    uint16_t block = uint16_t(p - 2);
    if (!ValidNearBlock(block)) return;
    rm_.FillDs(p, rm_.Rd16(block) - 2u, b);
}

uint16_t Memory::PtrSize(uint16_t p) const {
    uint16_t block = uint16_t(p - 2);
    if (!ValidNearBlock(block)) return 0;
    return uint16_t(rm_.Rd16(block) - 2);
}

uint16_t Memory::LargestPtr() const {
    uint16_t best = 0;
    uint16_t cur = FirstFree();
    for (int i = 0; cur && i < kMaxWalk; ++i) {
        uint16_t s = rm_.Rd16(cur);
        if (s > best) best = s;
        cur = NextFree(cur);
    }
    return best ? uint16_t(best - 2) : 0;
}

uint16_t Memory::FreeHeap() {
    uint32_t total = 0;
    uint16_t cur = FirstFree();
    for (int i = 0; cur && i < kMaxWalk; ++i) {
        uint16_t s = rm_.Rd16(cur);
        total += s;
        if (s > 4 && uint32_t(cur) + s <= handleBase_) rm_.FillDs(uint16_t(cur + 4), s - 4u, 0);
        cur = NextFree(cur);
    }
    return uint16_t(total);
}

std::vector<FreeSpan> Memory::FreeList() const {
    std::vector<FreeSpan> out;
    uint16_t cur = FirstFree();
    for (int i = 0; cur && i < kMaxWalk; ++i) {
        out.push_back({cur, rm_.Rd16(cur)});
        cur = NextFree(cur);
    }
    return out;
}

// The restart snapshot. The simple form (one head block reaching up to the
// handle table) is what restart normally finds; when start-up left holes,
// the whole free list is recorded so that a restart releases only what the
// game allocated afterwards and never a block start-up still owns.
void Memory::SaveHeap() {
    savedFreeList_ = freeList_;
    savedFree_.clear();
    auto list = FreeList();
    bool simple = list.size() == 1 && uint32_t(list[0].addr) + list[0].size == handleBase_;
    if (!simple) savedFree_ = list;
}

void Memory::RestartHeap() {
    if (savedFree_.empty()) {
        if (!savedFreeList_) return;
        rm_.Wr16(savedFreeList_, uint16_t(handleBase_ - savedFreeList_));
        rm_.Wr16(uint16_t(savedFreeList_ + 2), 0);
        freeList_ = savedFreeList_;
        return;
    }
    for (size_t i = 0; i < savedFree_.size(); ++i) {
        rm_.Wr16(savedFree_[i].addr, savedFree_[i].size);
        rm_.Wr16(uint16_t(savedFree_[i].addr + 2), i + 1 < savedFree_.size() ? savedFree_[i + 1].addr : 0);
    }
    freeList_ = savedFree_[0].addr;
}

}  // namespace qel::interp::memory
