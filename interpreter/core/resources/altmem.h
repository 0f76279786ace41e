// Alternate resource memory: when a purge would discard a resource, it is
// moved into a page store outside the hunk instead and copied back on its
// next load, without touching the disk.
//
// Three kinds, in the order they are preferred: 1 expanded ('-' in the
// debugger's lists), 2 XMS ('%'), 3 extended ('+'). None of them exists on
// this host: each kind is a simulated store of N pages of 16 KB, N given by
// the setting QEL_ALTMEM ("ems=N;xms=N;ext=N", 0 or missing: the kind is
// absent). A kind is used with at least 8 pages, at most 512 (8 MB), and
// is closed again when it offers less than 128 KB.
//
// A block is a chain of pages through the kind's page map: each page's
// word holds the map position (index x 2) of the next, the last page's
// its own; 0xFFFF is a free page. While a resource lies here its load-list
// node holds the kind, the block's first map position (data field), the
// byte count (size field) and, without -X, the 8-bit sum of its bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "memory/memory.h"

namespace qel::interp {

class ResourceManager;

inline constexpr uint32_t kArmPageSize = 16384;
inline constexpr uint16_t kArmMaxPages = 512;
inline constexpr uint16_t kArmMinPages = 8;
inline constexpr uint32_t kArmMinBytes = 0x20000;
inline constexpr uint16_t kArmFreePage = 0xFFFF;
inline constexpr int kArmKinds = 3;
inline constexpr int kAlertArmCheck = 17;  // the bytes came back changed: type, number, kind
inline constexpr int kPanicArmRead = 56;   // a resource could not be brought back
inline constexpr int kPanicArmWrite = 57;  // a resource could not be moved out

// The pages each kind is to offer (the QEL_ALTMEM setting; all 0 when it
// is not set or malformed).
std::array<uint16_t, kArmKinds> AltMemSetting(const char *text);

class AltResMem {
public:
    struct Kind {
        const char *name = "";
        char letter = ' ';
        uint16_t activePages = 0;  // 0: not in use
        uint16_t totalPages = 0;
        uint16_t freePages = 0;
        std::vector<uint16_t> pageMap;
        std::vector<uint8_t> store;  // the simulated memory
        bool failCopies = false;     // fault injection: every copy fails
    };

    AltResMem(memory::Memory &mem, ResourceManager &res);

    // Sets the kinds up with the pages asked of each (0: absent); true when
    // one or more kinds are in use.
    bool AltResMemInit(const std::array<uint16_t, kArmKinds> &pages);
    void AltResMemTerm();  // closes every kind
    bool InUse() const;

    // The purge target: true when the node's data went out of the hunk.
    bool AltResMemWrite(uint16_t node);
    // Brings a node's data back into the hunk; the new data handle.
    uint16_t AltResMemRead(uint16_t node);
    // Releases a node's pages (unloading).
    void AltResMemFree(uint16_t node);

    // First map position of a new block of `size` bytes (1 to 4 pages) in
    // kind k (1-3), or -1 when it has fewer free pages.
    int ARMAlloc(int k, uint32_t size);
    void ARMFree(int k, uint16_t first);
    // Copies `count` bytes between a buffer and the block at `first`,
    // starting `offset` bytes in; 0, or -1 when the kind's copy fails.
    int ARMCopy(bool toStore, int k, uint16_t first, uint32_t offset, uint32_t count, uint8_t *buffer);
    uint32_t ARMMemAvail(int k) const;
    // True while a copy runs (a timed server must not start one of its own).
    bool ARMCritical() const { return critical_; }

    Kind &kind(int k) { return kinds_[size_t(k - 1)]; }
    const Kind &kind(int k) const { return kinds_[size_t(k - 1)]; }
    static uint16_t PagesFor(uint32_t size) {
        return uint16_t(size <= kArmPageSize ? 1 : (size + kArmPageSize - 1) / kArmPageSize);
    }

    // The debugger's lines: "%c %s    " per kind; per active kind
    // "%c%4uK %s:  %uK used  %uK slack  %uK free\r"; the letter of the kind
    // that holds a node (' ' for none).
    std::string AltResMemDebugKey() const;
    std::string AltResMemDebugSummary() const;
    char AltResMemDebugPrefix(uint16_t node) const;

private:
    void Close(Kind &k);
    uint8_t Sum(std::span<const uint8_t> bytes) const;

    memory::Memory &mem_;
    ResourceManager &res_;
    std::array<Kind, kArmKinds> kinds_;
    bool critical_ = false;
};

}  // namespace qel::interp
