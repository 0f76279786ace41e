// The classic toolkit's memory: one private near heap addressed by 16-bit
// offsets (fixed blocks handed out as pointers, movable blocks reached
// through handles whose table grows down from the top), far memory with an
// optional budget, and the byte helpers.
//
// Block header, 6 bytes ahead of every block: next free block (0 in a used
// block and at the end of the free list), the whole size (even, header
// included), status (bit 0 in use, bit 1 locked). Free blocks are kept in
// address order and merged with their neighbours. A block is taken only
// when it is strictly larger than needed; a rest of 64 bytes or less goes
// with it. Only a handle allocation compacts the heap, and compaction
// moves every unlocked block: a pointer taken from a handle is stale after
// any handle allocation unless the handle is locked.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel::classic {

inline constexpr int kHeaderBytes = 6;
inline constexpr int kDefaultHeapBytes = 60000;
inline constexpr uint16_t kInUse = 1, kLocked = 2;

class Heap {
public:
    using Report = std::function<void(const std::string &message)>;

    // InitMem: a heap of `bytes` (at most 65,504, rounded down to even)
    // as one free block; the handle table empty at the heap's last word.
    explicit Heap(int bytes = kDefaultHeapBytes, Report report = nullptr);

    uint16_t NewPtr(int size);
    // NewPtr; a failure reports "Could not get pointer.".
    uint16_t NeedPtr(int size);
    void DisposePtr(uint16_t p);
    uint16_t NewHandle(int size);
    // NewHandle; a failure reports "Could not get handle.".
    uint16_t NeedHandle(int size);
    void DisposeHandle(uint16_t h);
    void HLock(uint16_t h);
    void HUnlock(uint16_t h);
    // The pointer a handle holds (0 for a free or null handle).
    uint16_t Deref(uint16_t h) const;

    void ClearPtr(uint16_t p) { FillPtr(p, 0); }
    void FillPtr(uint16_t p, uint8_t byte);
    void ClearHandle(uint16_t h) { FillHandle(h, 0); }
    void FillHandle(uint16_t h, uint8_t byte) { FillPtr(Deref(h), byte); }
    // The data bytes of a block (its size less the header).
    int DataSize(uint16_t p) const;

    // The bytes at an address of the heap's 64 KiB space.
    uint8_t *At(uint16_t address) { return mem_.data() + address; }
    const uint8_t *At(uint16_t address) const { return mem_.data() + address; }
    uint16_t Word(uint16_t address) const;

    // A reserve block kept for the error report: on a failing NeedPtr or
    // NeedHandle it is freed before the report (so an alert can still
    // allocate) and taken again afterwards. A failure while a report is
    // running is not reported again.
    void SetReserve(int bytes);
    void SetReport(Report report) { report_ = std::move(report); }
    // A check for stale pointers: every handle allocation first moves each
    // unlocked block to a new place (where there is room), so a pointer
    // kept from a handle across an allocation shows up at once.
    void SetShake(bool on) { shake_ = on; }

    uint16_t start() const { return start_; }
    uint16_t end() const { return end_; }
    uint16_t highWater() const { return high_; }
    uint16_t tableLow() const { return low_; }
    uint16_t freeHead() const { return free_; }
    // Free bytes (headers included) in the free list.
    int FreeBytes() const;
    // "" when the heap is consistent, else what is wrong: blocks tile the
    // heap up to the high-water mark, the free list is in order and fully
    // merged, every used slot points at a used block, the mark is right.
    std::string Check() const;

private:
    uint16_t Take(int size);
    void Free(uint16_t block);
    void Compact();
    void Shake();
    void SetWord(uint16_t address, uint16_t value);
    uint16_t Next(uint16_t b) const { return Word(b); }
    uint16_t Size(uint16_t b) const { return Word(static_cast<uint16_t>(b + 2)); }
    uint16_t Stat(uint16_t b) const { return Word(static_cast<uint16_t>(b + 4)); }
    void Failed(const char *message);

    std::vector<uint8_t> mem_;
    uint16_t start_ = 0, end_ = 0;  // blocks lie in [start_, end_); the table ends at end_
    uint16_t high_ = 0;             // end of the highest used block
    uint16_t low_ = 0;              // the table's lowest slot (end_ when empty)
    uint16_t free_ = 0;             // free-list head
    Report report_;
    uint16_t reserve_ = 0;
    int reserveBytes_ = 0;
    bool reporting_ = false;
    bool shake_ = false;
};

// Thrown by NeedFarPtr after its alert: the program's main catches it and
// exits with `status`.
class ClassicExit : public std::runtime_error {
public:
    explicit ClassicExit(int status) : std::runtime_error("classic toolkit exit"), status(status) {}
    int status;
};

// Far memory: blocks of paragraphs, each named by a segment-like id.
class FarMemory {
public:
    // budget: the bytes DOS could hand out (0: no limit beyond 640 KiB).
    explicit FarMemory(uint32_t budget = 0) : budget_(budget == 0 ? 640u * 1024u : budget) {}
    // (size + 15) / 16 paragraphs; 0 when they are not there.
    uint16_t NewFarPtr(uint32_t size);
    void DisposeFarPtr(uint16_t segment);
    uint8_t *Bytes(uint16_t segment);
    uint32_t SizeOf(uint16_t segment) const;
    // The largest block DOS could give, in bytes (16 x paragraphs).
    uint32_t Largest() const;
    void Fill(uint16_t segment, uint32_t count, uint8_t byte);
    // "%lu bytes available." with the largest block.
    std::string FarFreeText() const;

    // NewFarPtr; on failure the alert shows "\rCan't get far pointer!\r\r%lu
    // available", the salvage procedure runs (unsaved work), graphics end,
    // and ClassicExit(1) is thrown.
    std::function<void(const std::string &)> alert;
    std::function<void()> salvage;
    std::function<void()> endGraf;
    uint16_t NeedFarPtr(uint32_t size);
    // ShowFarFree: into `out`, or through the alert when out is null.
    void ShowFarFree(std::string *out);

private:
    uint32_t budget_;
    uint32_t used_ = 0;
    uint16_t nextSegment_ = 0x1000;
    std::map<uint16_t, std::vector<uint8_t>> blocks_;
};

// DOS read and write straight into and out of a buffer, looping over
// partial transfers: the count moved, or 0 on an error. A count short of
// the one asked (end of file, full disk) is for the caller to treat as an
// error.
uint32_t ReadFar(int fd, uint8_t *buffer, uint32_t count);
uint32_t WriteFar(int fd, const uint8_t *buffer, uint32_t count);

inline uint8_t FlipNibbles(uint8_t b) { return static_cast<uint8_t>((b << 4) | (b >> 4)); }
inline uint8_t LowByte(uint16_t w) { return static_cast<uint8_t>(w & 0xFF); }
inline uint8_t HighByte(uint16_t w) { return static_cast<uint8_t>(w >> 8); }

}  // namespace qel::classic
