/*
 * Runs a 16-bit heap inside one 64K byte array, and a store of larger blocks keyed by segment
 * number. In the heap, blocks grow up from start_ and a table of handle slots grows down from end_
 * to low_, while high_ marks the end of the highest used block. Take and Free maintain an
 * address-ordered free list that all the allocating calls share, and Compact slides unlocked
 * blocks together and corrects their slots. An address read from a handle therefore holds only
 * until the next call that may move blocks, unless the handle is locked. The far store draws on a
 * fixed budget, and its Need call ends in an exception when that runs out.
 */
#include "classic/memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dos/file.h"

namespace qel::classic {

namespace {
constexpr uint16_t kHeapBase = 16;  // address 0 stays the null pointer
// Keeps end_ at or below 0xFFF0, so block ends and slot addresses fit in 16 bits.
constexpr int kMostBytes = 0xFFF0 - kHeapBase;
constexpr int kWholeRest = 64;
}  // namespace

Heap::Heap(int bytes, Report report) : mem_(0x10000, 0), report_(std::move(report)) {
    // The size is made even because blocks and slots are laid out in two-byte words.
    bytes = std::clamp(bytes, 64, kMostBytes) & ~1;
    start_ = kHeapBase;
    end_ = static_cast<uint16_t>(kHeapBase + bytes);
    high_ = start_;
    low_ = end_;
    free_ = start_;
    // A block begins with three words: the next free block, the size including this header, and
    // the state. At first a single free block spans the whole heap, the space of the later handle
    // table included.
    SetWord(start_, 0);
    SetWord(static_cast<uint16_t>(start_ + 2), static_cast<uint16_t>(bytes));
    SetWord(static_cast<uint16_t>(start_ + 4), 0);
}

uint16_t Heap::Word(uint16_t a) const { return static_cast<uint16_t>(mem_[a] | mem_[static_cast<size_t>(a) + 1] << 8); }

void Heap::SetWord(uint16_t a, uint16_t v) {
    mem_[a] = static_cast<uint8_t>(v);
    mem_[static_cast<size_t>(a) + 1] = static_cast<uint8_t>(v >> 8);
}

// The reserve is given up before the report runs, so the handler has some memory to work with, and
// is taken again afterwards. If that fails, reserve_ stays 0 and the next failure tries once more.
// The reporting_ flag keeps a failure inside the handler from calling it again.
void Heap::Failed(const char *message) {
    if (reporting_ || !report_) return;
    if (reserve_ != 0) {
        Free(static_cast<uint16_t>(reserve_ - kHeaderBytes));
        reserve_ = 0;
    }
    reporting_ = true;
    report_(message);
    reporting_ = false;
    if (reserveBytes_ > 0 && reserve_ == 0) reserve_ = Take(reserveBytes_);
}

void Heap::SetReserve(int bytes) {
    if (reserve_ != 0) Free(static_cast<uint16_t>(reserve_ - kHeaderBytes));
    reserveBytes_ = bytes;
    reserve_ = bytes > 0 ? Take(bytes) : 0;
}

// First fit from the lowest address. Returns the address just after the header, or 0; nothing is
// reported here.
uint16_t Heap::Take(int size) {
    if (size < 0 || size > 0xFFF0) return 0;
    // An odd size is rounded up and the header added: a request for 5 bytes needs 6 + 6 = 12.
    const int needed = ((size + 1) & ~1) + kHeaderBytes;
    uint16_t prev = 0;
    for (uint16_t b = free_; b != 0; prev = b, b = Next(b)) {
        const int have = Size(b);
        if (have <= needed) continue;
        // A rest of 64 bytes or less is handed out with the block instead of being split off. A
        // 76-byte block asked for 12 goes whole, so DataSize then says 70, not 5.
        const bool whole = have - needed <= kWholeRest;
        const int taken = whole ? have : needed;
        // The block and a split-off rest's header must stay below the
        // handle table (the top free block reaches over the table).
        if (b + taken >= low_ || (!whole && b + needed + kHeaderBytes > low_)) return 0;
        // Read before the block's own link is cleared below. After a split, the rest takes the
        // block's place in the list, which keeps the address order.
        uint16_t link = Next(b);
        if (!whole) {
            const auto rest = static_cast<uint16_t>(b + needed);
            SetWord(rest, link);
            SetWord(static_cast<uint16_t>(rest + 2), static_cast<uint16_t>(have - needed));
            SetWord(static_cast<uint16_t>(rest + 4), 0);
            link = rest;
        }
        if (prev == 0)
            free_ = link;
        else
            SetWord(prev, link);
        // A used block always has a zero link; DisposePtr and Check use this to recognise one.
        SetWord(b, 0);
        SetWord(static_cast<uint16_t>(b + 2), static_cast<uint16_t>(taken));
        // New blocks start locked, since a plain pointer has no slot to correct if its block
        // moved. NewHandle takes the lock off.
        SetWord(static_cast<uint16_t>(b + 4), kInUse | kLocked);
        high_ = std::max<uint16_t>(high_, static_cast<uint16_t>(b + taken));
        return static_cast<uint16_t>(b + kHeaderBytes);
    }
    return 0;
}

uint16_t Heap::NewPtr(int size) { return Take(size); }

uint16_t Heap::NeedPtr(int size) {
    const uint16_t p = NewPtr(size);
    if (p == 0) Failed("Could not get pointer.");
    return p;
}

// Takes the address of the header, not of the data, and trusts it; DisposePtr does the checking
// for addresses from outside.
void Heap::Free(uint16_t b) {
    const uint16_t size = Size(b);
    SetWord(static_cast<uint16_t>(b + 4), 0);
    SetWord(b, 0);
    if (b + size == high_) {
        // The highest used block is going, so the mark is found again by walking from the bottom
        // to the last block still in use, or back to start_ if there is none.
        high_ = start_;
        for (uint16_t x = start_; x < b; x = static_cast<uint16_t>(x + Size(x)))
            if (Stat(x) & kInUse) high_ = static_cast<uint16_t>(x + Size(x));
    }
    // Insert in address order and merge with the neighbours.
    uint16_t prev = 0, next = free_;
    while (next != 0 && next < b) {
        prev = next;
        next = Next(next);
    }
    SetWord(b, next);
    if (prev == 0)
        free_ = b;
    else
        SetWord(prev, b);
    // The following neighbour is absorbed first, so that joining the previous one afterwards
    // carries all three in one step.
    if (next != 0 && b + Size(b) == next) {
        SetWord(static_cast<uint16_t>(b + 2), static_cast<uint16_t>(Size(b) + Size(next)));
        SetWord(b, Next(next));
    }
    if (prev != 0 && prev + Size(prev) == b) {
        SetWord(static_cast<uint16_t>(prev + 2), static_cast<uint16_t>(Size(prev) + Size(b)));
        SetWord(prev, Next(b));
    }
}

void Heap::DisposePtr(uint16_t p) {
    if (p == 0) {
        Failed("Released null pointer.");
        return;
    }
    // Only the start of a block in use is accepted: a walk finds it.
    const auto b = static_cast<uint16_t>(p - kHeaderBytes);
    bool found = false;
    // Also protects the subtraction above: a p smaller than the header would have wrapped around.
    if (p >= start_ + kHeaderBytes && p < high_)
        for (uint16_t x = start_; x < high_; x = static_cast<uint16_t>(x + Size(x))) {
            if (x == b) {
                found = true;
                break;
            }
            // A damaged size, zero above all, would keep the walk from advancing.
            if (Size(x) < kHeaderBytes) break;
        }
    // The reserve is the heap's own block.
    if (!found || !(Stat(b) & kInUse) || Next(b) != 0 || p == reserve_) {
        Failed("Released bad pointer.");
        return;
    }
    // A handle's slot goes with its block.
    for (uint16_t s = low_; s < end_; s = static_cast<uint16_t>(s + 2))
        if (Word(s) == p) SetWord(s, 0);
    while (low_ < end_ && Word(low_) == 0) low_ = static_cast<uint16_t>(low_ + 2);
    // By now the block's slot is empty and low_ has moved up past empty slots, so the table's
    // lowest slot is never an empty one.
    Free(b);
}

// Moves every unlocked handle block that finds room elsewhere. With shake_ set this runs at each
// NewHandle, so an address kept from before that call no longer points at the handle's data.
void Heap::Shake() {
    for (uint16_t s = low_; s < end_ && s >= low_; s = static_cast<uint16_t>(s + 2)) {
        const uint16_t old = Word(s);
        if (old == 0 || (Stat(static_cast<uint16_t>(old - kHeaderBytes)) & kLocked)) continue;
        const int size = DataSize(old);
        const uint16_t moved = Take(size);
        if (moved == 0) continue;
        // The old block is still in use during the copy, so the two cannot overlap, and Take(size)
        // gives at least `size` bytes.
        std::memcpy(mem_.data() + moved, mem_.data() + old, static_cast<size_t>(size));
        // Take returned a locked block; without this the handle would stay fixed after its first
        // move.
        SetWord(static_cast<uint16_t>(moved - 2), kInUse);
        SetWord(s, moved);
        Free(static_cast<uint16_t>(old - kHeaderBytes));
    }
}

// Returns the address of a slot that holds the data's address. Compaction runs only if the first
// attempt fails, so even a call that fails in the end may have moved unlocked blocks.
uint16_t Heap::NewHandle(int size) {
    if (shake_) Shake();
    uint16_t p = Take(size);
    if (p == 0) {
        Compact();
        p = Take(size);
        if (p == 0) return 0;
    }
    // A slot: the first empty one from the top, else one more below.
    uint16_t slot = 0;
    // Going below 0 wraps s to a large number, which the s < end_ test catches.
    for (uint16_t s = static_cast<uint16_t>(end_ - 2); s >= low_ && s < end_; s = static_cast<uint16_t>(s - 2))
        if (Word(s) == 0) {
            slot = s;
            break;
        }
    if (slot == 0) {
        const auto s = static_cast<uint16_t>(low_ - 2);
        // The new slot must not lie in a block: above the mark and clear
        // of the header of the free block there.
        bool clear = s > high_;
        // Only free headers count: the top free block's body may reach over the table, but a slot
        // written into its header would destroy the list. A header at 100 fills 100 to 105, so a
        // slot at 104 is refused and one at 106 is not.
        for (uint16_t f = free_; f != 0 && clear; f = Next(f))
            if (f < s + 2 && s < f + kHeaderBytes) clear = false;
        if (!clear) {
            // Without a slot the block could never be reached, so it goes back before the failure
            // is returned.
            Free(static_cast<uint16_t>(p - kHeaderBytes));
            return 0;
        }
        slot = s;
        low_ = s;
    }
    SetWord(slot, p);
    const auto b = static_cast<uint16_t>(p - kHeaderBytes);
    SetWord(static_cast<uint16_t>(b + 4), kInUse);
    return slot;
}

uint16_t Heap::NeedHandle(int size) {
    const uint16_t h = NewHandle(size);
    if (h == 0) Failed("Could not get handle.");
    return h;
}

// Gives 0 for anything that is not an even step into the current table, and for an emptied slot,
// so the calls built on it ignore such handles.
uint16_t Heap::Deref(uint16_t h) const {
    if (h == 0 || h < low_ || h >= end_ || (h - low_) % 2 != 0) return 0;
    return Word(h);
}

void Heap::DisposeHandle(uint16_t h) {
    const uint16_t p = Deref(h);
    if (p == 0) return;
    SetWord(h, 0);
    Free(static_cast<uint16_t>(p - kHeaderBytes));
    if (h == low_) {
        while (low_ < end_ && Word(low_) == 0) low_ = static_cast<uint16_t>(low_ + 2);
    }
}

void Heap::HLock(uint16_t h) {
    if (const uint16_t p = Deref(h); p != 0) {
        // The state is the header's last word, two bytes before the data.
        const auto at = static_cast<uint16_t>(p - 2);
        SetWord(at, Word(at) | kLocked);
    }
}

void Heap::HUnlock(uint16_t h) {
    if (const uint16_t p = Deref(h); p != 0) {
        const auto at = static_cast<uint16_t>(p - 2);
        SetWord(at, static_cast<uint16_t>(Word(at) & ~kLocked));
    }
}

// The block's capacity, which can exceed the size asked for through rounding and unsplit rests.
// FillPtr fills all of it.
int Heap::DataSize(uint16_t p) const {
    return p < kHeaderBytes ? 0 : Size(static_cast<uint16_t>(p - kHeaderBytes)) - kHeaderBytes;
}

void Heap::FillPtr(uint16_t p, uint8_t byte) {
    if (p == 0) return;
    std::memset(mem_.data() + p, byte, static_cast<size_t>(std::max(0, DataSize(p))));
}

// One pass upward: unlocked blocks slide down to dest, and locked ones stay and leave a gap before
// them. With a used block at 16-35, free space at 36-65, an unlocked block at 66-105 and a locked
// one at 106, the unlocked block moves to 36 and the gap becomes 76-105.
void Heap::Compact() {
    uint16_t dest = start_;
    std::vector<std::pair<uint16_t, uint16_t>> gaps;  // start, size
    for (uint16_t b = start_; b < high_;) {
        // Size and state are read before the move, which may overwrite this header when the two
        // places overlap; memmove is used for the same reason.
        const uint16_t size = Size(b), stat = Stat(b);
        const auto next = static_cast<uint16_t>(b + size);
        if (!(stat & kInUse)) {
            b = next;
            continue;
        }
        if (!(stat & kLocked)) {
            if (dest < b) {
                std::memmove(mem_.data() + dest, mem_.data() + b, size);
                const auto oldPtr = static_cast<uint16_t>(b + kHeaderBytes);
                for (uint16_t s = low_; s < end_; s = static_cast<uint16_t>(s + 2))
                    if (Word(s) == oldPtr) SetWord(s, static_cast<uint16_t>(dest + kHeaderBytes));
            }
            dest = static_cast<uint16_t>(dest + size);
        } else {
            // Such a gap is made of former free blocks, so it has room for a header.
            if (dest < b) gaps.emplace_back(dest, static_cast<uint16_t>(b - dest));
            dest = next;
        }
        b = next;
    }
    high_ = dest;
    // The top free block is rebuilt to end at low_, so it no longer reaches over the handle table.
    // A space too small for a header is left off the list.
    if (low_ - dest >= kHeaderBytes) gaps.emplace_back(dest, static_cast<uint16_t>(low_ - dest));
    free_ = 0;
    // The links are written only now, when all blocks have reached their places and the gaps no
    // longer hold live data. The gaps were collected upward, so the list is in address order
    // again.
    for (size_t i = 0; i < gaps.size(); ++i) {
        const auto [at, size] = gaps[i];
        SetWord(at, i + 1 < gaps.size() ? gaps[i + 1].first : 0);
        SetWord(static_cast<uint16_t>(at + 2), size);
        SetWord(static_cast<uint16_t>(at + 4), 0);
        if (i == 0) free_ = at;
    }
}

// Headers are counted too, and the top free block may include the handle table, so a request of
// this size need not succeed.
int Heap::FreeBytes() const {
    int n = 0;
    for (uint16_t f = free_; f != 0; f = Next(f)) n += Size(f);
    return n;
}

// Returns an empty string when the heap's rules hold, else the first one found broken. It changes
// nothing.
std::string Heap::Check() const {
    char why[160];
    // The walk up to the mark.
    uint16_t lastUsedEnd = start_;
    std::vector<uint16_t> walkedFree;
    uint16_t b = start_;
    while (b < high_) {
        const uint16_t size = Size(b);
        // Checked before each step, because a zero size would stop the walk from advancing and an
        // oversized one would carry it past the end.
        if (size < kHeaderBytes || size % 2 != 0 || b + size > end_) {
            std::snprintf(why, sizeof why, "block at %u has size %u", b, size);
            return why;
        }
        if (Stat(b) & kInUse) {
            if (Next(b) != 0) {
                std::snprintf(why, sizeof why, "used block at %u has a next link", b);
                return why;
            }
            lastUsedEnd = static_cast<uint16_t>(b + size);
        } else {
            walkedFree.push_back(b);
        }
        b = static_cast<uint16_t>(b + size);
    }
    if (b != high_) return "blocks do not end at the high-water mark";
    if (lastUsedEnd != high_) return "the high-water mark is not the end of the highest used block";
    if (high_ >= low_ && high_ != start_) return "the high-water mark reaches the handle table";
    // The free list: ordered, merged, the walked free blocks, then at most
    // one block at the mark.
    std::vector<uint16_t> listed;
    for (uint16_t f = free_; f != 0; f = Next(f)) {
        // Puts a bound on the work when damaged links lead in a circle.
        if (listed.size() > 20000) return "free list loops";
        if (Stat(f) != 0) return "a listed free block is marked in use";
        if (!listed.empty()) {
            const uint16_t prev = listed.back();
            if (f <= prev) return "free list out of order";
            if (prev + Size(prev) == f) return "touching free blocks not merged";
        }
        listed.push_back(f);
    }
    std::vector<uint16_t> below(listed.begin(), listed.end());
    // The free block at the mark lies beyond the walk above, so it is taken off before the two
    // lists are compared.
    if (!below.empty() && below.back() >= high_) {
        const uint16_t top = below.back();
        if (top != high_) return "the top free block does not start at the mark";
        if (top + kHeaderBytes > low_) return "the top free block's header lies in the handle table";
        below.pop_back();
    }
    if (below != walkedFree) return "free list and walked free blocks differ";
    // Slots.
    for (uint16_t s = low_; s < end_; s = static_cast<uint16_t>(s + 2)) {
        const uint16_t p = Word(s);
        if (p == 0) continue;
        const auto blk = static_cast<uint16_t>(p - kHeaderBytes);
        bool ok = false;
        for (uint16_t x = start_; x < high_; x = static_cast<uint16_t>(x + Size(x)))
            if (x == blk) {
                ok = (Stat(x) & kInUse) != 0;
                break;
            }
        if (!ok) {
            std::snprintf(why, sizeof why, "slot %u points at %u, not a used block", s, p);
            return why;
        }
    }
    if (low_ < end_ && Word(low_) == 0) return "the table's low end is an empty slot";
    return "";
}

// ---- far memory ----

uint16_t FarMemory::NewFarPtr(uint32_t size) {
    const uint32_t bytes = (size + 15) / 16 * 16;
    if (size > 0xFFFF0 || bytes > budget_ - used_) return 0;
    // Segments are only keys, numbered in turn; segment + 1 is not the memory 16 bytes further on.
    // Zero is skipped when the number wraps, since it means failure.
    uint16_t seg = nextSegment_;
    while (seg == 0 || blocks_.count(seg) != 0) ++seg;
    nextSegment_ = static_cast<uint16_t>(seg + 1);
    blocks_[seg].assign(bytes, 0);
    used_ += bytes;
    return seg;
}

void FarMemory::DisposeFarPtr(uint16_t segment) {
    auto it = blocks_.find(segment);
    if (it == blocks_.end()) return;
    used_ -= static_cast<uint32_t>(it->second.size());
    blocks_.erase(it);
}

// Points into the block itself, so it is good only until that segment is disposed of; null for an
// unknown segment.
uint8_t *FarMemory::Bytes(uint16_t segment) {
    auto it = blocks_.find(segment);
    return it == blocks_.end() ? nullptr : it->second.data();
}

uint32_t FarMemory::SizeOf(uint16_t segment) const {
    auto it = blocks_.find(segment);
    return it == blocks_.end() ? 0 : static_cast<uint32_t>(it->second.size());
}

// All of the unspent budget, since each block has its own storage and the store cannot fragment.
uint32_t FarMemory::Largest() const { return budget_ - used_; }

void FarMemory::Fill(uint16_t segment, uint32_t count, uint8_t byte) {
    auto it = blocks_.find(segment);
    if (it == blocks_.end()) return;
    std::memset(it->second.data(), byte, std::min<size_t>(count, it->second.size()));
}

std::string FarMemory::FarFreeText() const {
    char text[64];
    std::snprintf(text, sizeof text, "%lu bytes available.", static_cast<unsigned long>(Largest()));
    return text;
}

// Never returns 0. On failure it runs whichever of alert, salvage and endGraf are set, in that
// order, and then throws, so callers need no check.
uint16_t FarMemory::NeedFarPtr(uint32_t size) {
    const uint16_t seg = NewFarPtr(size);
    if (seg != 0) return seg;
    char text[80];
    std::snprintf(text, sizeof text, "\rCan't get far pointer!\r\r%lu available",
                  static_cast<unsigned long>(Largest()));
    if (alert) alert(text);
    if (salvage) salvage();
    if (endGraf) endGraf();
    throw ClassicExit(1);
}

void FarMemory::ShowFarFree(std::string *out) {
    if (out != nullptr)
        *out = FarFreeText();
    else if (alert)
        alert(FarFreeText());
}

// Repeats short reads until count is reached or the file ends. An error gives 0 even after some
// bytes have arrived, so 0 can mean either an error or an immediate end of file.
uint32_t ReadFar(int fd, uint8_t *buffer, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        const ssize_t n = dos::Read(fd, buffer + done, count - done);
        if (n < 0) return 0;
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    return done;
}

uint32_t WriteFar(int fd, const uint8_t *buffer, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        const ssize_t n = dos::Write(fd, buffer + done, count - done);
        if (n < 0) return 0;
        // A write that accepts nothing ends the loop, which could otherwise run forever; the
        // caller sees a total below count.
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    return done;
}

}  // namespace qel::classic
