// The interpreter's memory manager: the near heap of small fixed blocks
// inside the data segment, the handle table, the hunk of movable paragraph
// blocks reached through handles, and the near and far lists.
//
// All bookkeeping (free-block headers, hunk block headers, handle entries,
// list links) is stored in the emulated bytes, exactly as a saved heap or a
// script walking memory would see it.
//
// Lifetime rule for host pointers: a span into an unlocked hunk block is
// valid only until the next call that may compact the hunk (RNewHandle,
// NeedHandle, PackHandles). Hold a HunkRef instead, which re-resolves on
// every use, or lock the block. Debug builds check spans taken through
// HandleSpan against the compaction counter.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "memory/realmode.h"

namespace qel::interp::memory {

// Hunk block flags.
constexpr uint16_t kLocked = 0x0001;
constexpr uint16_t kInUse = 0x0002;
constexpr uint16_t kCritical = 0x0080;

constexpr uint16_t kDefaultNumHandles = 700;

// Message numbers and run-time error codes the memory manager reports.
enum : int {
    kErrHeapFull = 82,        // alert: near heap full
    kErrNearSizeZero = 83,    // fatal
    kErrHunkSizeZero = 84,    // fatal
    kErrNeedHandle = 85,      // fatal
    kErrHunkFreedTwice = 86,  // fatal
    kPErrMirror = 12,         // run-time: handle table and mirror differ
    kPErrLoadLinks = 13,      // run-time: load list links damaged
    kPErrNoHandle = 14,       // run-time: no handle for a moved block
    kPErrBadPtr = 15,         // run-time: bad near block returned
};

// How the memory manager reports trouble. Start-up connects these to
// Panic, PError and the near-heap-full alert; none of them returns. When a
// hook is missing or returns anyway, a MemoryFault is thrown, which is also
// what unit tests look at.
struct MemoryHooks {
    std::function<void(int number, uint32_t arg)> fatal;   // Panic(number, arg)
    std::function<void(int code, uint16_t arg)> runError;  // PError(code, arg)
    std::function<void(uint16_t size)> heapFull;           // alert 82, exit(1)
    // -X checking of the resource load list; returns 0 when sound, else the
    // segment of the first damaged node.
    std::function<uint16_t()> checkLoadLinks;
};

struct MemoryFault : std::runtime_error {
    enum Kind { Fatal, RunError, HeapFull } kind;
    int number;
    uint32_t arg;
    MemoryFault(Kind k, int n, uint32_t a)
        : std::runtime_error("memory fault " + std::to_string(n)), kind(k), number(n), arg(a) {}
};

struct MemoryConfig {
    uint16_t numHandles = kDefaultNumHandles;  // already halved by -X
    bool checkingLoadLinks = false;            // -X: mirrored handle table
    uint16_t hunkStart = kDefaultHunkStart;
    uint16_t hunkParagraphs = kDefaultHunkParagraphs;  // what the host "DOS" can give
};

// A free near block as recorded by SaveHeap when the free space above the
// recorded head is broken into several pieces.
struct FreeSpan {
    uint16_t addr, size;
};

// A reference into a hunk block that survives compaction.
struct HunkRef {
    uint16_t handle = 0;
    uint32_t offset = 0;
};

class Memory {
public:
    explicit Memory(const MemoryConfig &cfg = {});

    RealModeMemory &Rm() { return rm_; }
    const RealModeMemory &Rm() const { return rm_; }
    MemoryHooks &Hooks() { return hooks_; }

    // ----- start-up -----
    // Zeroes the zero-filled data, sets up the near heap and handle table
    // over [kHeapBase, kStackBase) and takes the hunk (at most `paragraphs`).
    void InitMem(uint16_t paragraphs);
    void InitHeap(uint16_t start, uint16_t size);
    void InitHandle(uint16_t segment, uint16_t paragraphs);

    // ----- near heap -----
    uint16_t RNewPtr(uint16_t size);
    uint16_t NeedPtr(uint16_t size);
    void DisposePtr(uint16_t p);
    uint16_t ReallocatePtr(uint16_t p, uint16_t size);
    void FillPtr(uint16_t p, uint8_t b);
    void ClearPtr(uint16_t p) { FillPtr(p, 0); }
    uint16_t PtrSize(uint16_t p) const;
    uint16_t LargestPtr() const;
    uint16_t FreeHeap();
    void SaveHeap();
    void RestartHeap();
    void NearMemcpy(uint16_t dst, uint16_t src, uint16_t count) { rm_.MoveDs(dst, src, count); }
    // The free list as (address, size) pairs, in list order.
    std::vector<FreeSpan> FreeList() const;

    uint16_t HeapBase() const { return heapBase_; }
    uint16_t HandleBase() const { return handleBase_; }
    uint16_t HeapAvail() const { return heapAvail_; }
    uint16_t FreeListHead() const { return freeList_; }
    uint16_t SavedFreeList() const { return savedFreeList_; }
    // A restored near heap's free list (its head; the links are in the
    // restored bytes). The restart snapshot stays as it was.
    void SetFreeListHead(uint16_t head) { freeList_ = head; }

    // ----- handles and hunk -----
    uint16_t RNewHandle(uint32_t size);
    uint16_t NeedHandle(uint32_t size);
    void DisposeHandle(uint16_t h);
    void ReturnHandle(uint16_t h);
    void DisposeHunk(uint16_t seg);
    uint16_t ReallocateHandle(uint16_t h, uint32_t size);
    uint32_t HandleSize(uint16_t h) const;
    void LockHandle(uint16_t h) { SetFlag(h, kLocked, true); }
    void UnlockHandle(uint16_t h) { SetFlag(h, kLocked, false); }
    bool HandleLocked(uint16_t h) const;
    void CriticalHandle(uint16_t h, bool on) { SetFlag(h, kCritical, on); }
    void FillHandle(uint16_t h, uint8_t b);
    void ClearHandle(uint16_t h) { FillHandle(h, 0); }
    uint32_t LargestHandle() const;
    uint32_t FreeHunk() const;
    void PackHandles();
    uint16_t GetHandle();
    // True when every handle-table entry is taken.
    bool HandleTableFull() const;
    void Hunkcpy(uint16_t dst, FarPtr src, uint32_t count);
    void FarMemcpy(FarPtr dst, FarPtr src, uint32_t count);
    uint16_t CopyHandle(uint16_t h, uint16_t dst);

    // Dereferencing: the far pointer a handle's entry holds (null for a
    // free entry or a value that is not a handle).
    FarPtr Deref(uint16_t h) const;
    bool IsHandle(uint16_t h) const;
    // Host bytes of a block's data; empty for a bad handle. See the
    // lifetime rule at the top of this file.
    std::span<uint8_t> HandleSpan(uint16_t h);
    std::span<uint8_t> Resolve(HunkRef r, size_t n);
    uint8_t Rd8(HunkRef r) const;
    uint16_t Rd16(HunkRef r) const;
    void Wr8(HunkRef r, uint8_t v);
    void Wr16(HunkRef r, uint16_t v);

    uint16_t NumHandles() const { return numHandles_; }
    bool CheckingLoadLinks() const { return checking_; }
    void SetCheckingLoadLinks(bool on) { checking_ = on; }
    uint16_t HunkAvail() const { return hunkAvail_; }
    uint16_t HunkStart() const { return rm_.HunkStart(); }
    uint16_t HunkEnd() const { return uint16_t(rm_.HunkStart() + hunkAvail_); }
    uint16_t HunkFreeListHead() const { return hunkFreeList_; }
    // Increases whenever compaction moves a block.
    uint64_t Generation() const { return generation_; }
    // Increases whenever a hunk block or a handle is given back, so that
    // whatever was learnt from a handle's bytes can tell it may be stale.
    uint64_t Disposals() const { return disposals_; }

    // Hunk block header fields, by block segment.
    uint16_t BlockNext(uint16_t seg) const;
    uint16_t BlockSize(uint16_t seg) const;
    uint16_t BlockFlags(uint16_t seg) const;

    // ----- near lists (header: first, last; node: next, prev, key) -----
    void AddToFront(uint16_t list, uint16_t node, uint16_t key);
    void AddToEnd(uint16_t list, uint16_t node, uint16_t key);
    void AddAfter(uint16_t list, uint16_t after, uint16_t node, uint16_t key);
    void AddBefore(uint16_t list, uint16_t before, uint16_t node, uint16_t key);
    bool DeleteNode(uint16_t list, uint16_t node);
    void MoveToFront(uint16_t list, uint16_t node);
    void MoveToEnd(uint16_t list, uint16_t node);
    uint16_t FindKey(uint16_t list, uint16_t key) const;
    uint16_t DeleteKey(uint16_t list, uint16_t key);

    // ----- far lists (header in the near heap: first, last handle; node
    // data: prev handle, next handle) -----
    uint16_t FFirstNode(uint16_t list) const { return rm_.Rd16(list); }
    uint16_t FLastNode(uint16_t list) const { return rm_.Rd16(uint16_t(list + 2)); }
    uint16_t FNextNode(uint16_t node) const { return Rd16({node, 2}); }
    uint16_t FPrevNode(uint16_t node) const { return Rd16({node, 0}); }
    bool FIsFirstNode(uint16_t node) const { return FPrevNode(node) == 0; }
    void FAddToFront(uint16_t list, uint16_t node);
    bool FDeleteNode(uint16_t list, uint16_t node);
    void FMoveToFront(uint16_t list, uint16_t node);

private:
    [[noreturn]] void Fatal(int n, uint32_t arg);
    [[noreturn]] void RunError(int code, uint16_t arg);
    bool ValidNearBlock(uint16_t block) const;
    uint16_t NextFree(uint16_t cur) const;
    uint16_t FirstFree() const;
    void SetFlag(uint16_t h, uint16_t flag, bool on);
    uint16_t BlockOf(uint16_t h) const;  // block segment of a handle, 0 when bad
    void SetHeader(uint16_t seg, uint16_t next, uint16_t size, uint16_t flags);
    void SetNext(uint16_t seg, uint16_t next);
    void SetEntry(uint16_t h, FarPtr p);
    void RelocateHunk(uint16_t src, uint16_t freeBlk, uint16_t &lastFixedFree);
    uint16_t FindHandleFor(uint16_t dataSeg) const;

    RealModeMemory rm_;
    MemoryHooks hooks_;
    MemoryConfig cfg_;

    uint16_t heapBase_ = kHeapBase;
    uint16_t heapAvail_ = 0;
    uint16_t handleBase_ = 0;
    uint16_t freeList_ = 0;
    uint16_t savedFreeList_ = 0;
    std::vector<FreeSpan> savedFree_;  // non-empty when the simple snapshot cannot serve

    uint16_t numHandles_;
    bool checking_;
    uint16_t lastHandle_ = 0;  // index of the entry handed out last
    uint16_t hunkAvail_ = 0;
    uint16_t hunkFreeList_ = 0;
    uint64_t generation_ = 0;
    uint64_t disposals_ = 0;
};

// A checked view of a hunk block's bytes: in builds with assertions on,
// using it after compaction moved unlocked blocks aborts.
class GuardedSpan {
public:
    GuardedSpan(Memory &m, uint16_t h) : m_(&m), h_(h), gen_(m.Generation()), span_(m.HandleSpan(h)) {}
    std::span<uint8_t> get() const;
    size_t size() const { return span_.size(); }

private:
    [[maybe_unused]] Memory *m_;  // read by the check in builds with assertions
    [[maybe_unused]] uint16_t h_;
    uint64_t gen_;
    std::span<uint8_t> span_;
};

}  // namespace qel::interp::memory
