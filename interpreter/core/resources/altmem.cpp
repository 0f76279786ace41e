/*
 * Moves resource data between hunk handles and chains of 16 KB pages held in host vectors.
 * AltResMemInit must open a kind before anything can be stored; AltResMemWrite then picks a kind,
 * evicts older residents if needed and copies the data out, and AltResMemRead reverses this. Both
 * work through ARMAlloc, ARMCopy and ARMFree, which know only page chains, while the load-list
 * node records where the data lies. A node's data field is a hunk handle while its kind is 0 and a
 * page map position otherwise, so the two fields must change together.
 */
#include "resources/altmem.h"

#include <algorithm>
#include <cstring>

#include "lifecycle/process.h"
#include "resources/resource.h"
#include "runtime/format.h"

namespace qel::interp {

// One bad item voids the whole setting, not just its own kind: an unknown name, a missing or empty
// number, a non-digit or an empty item between semicolons gives all zeros. A trailing semicolon is
// accepted, and a repeated name takes its last value. "ems=64;xms=8" gives 64, 8, 0.
std::array<uint16_t, kArmKinds> AltMemSetting(const char *text) {
    std::array<uint16_t, kArmKinds> pages{};
    if (text == nullptr) return pages;
    const std::string_view all(text);
    static constexpr std::string_view kNames[kArmKinds] = {"ems", "xms", "ext"};
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find(';', at);
        if (end == std::string_view::npos) end = all.size();
        const std::string_view item = all.substr(at, end - at);
        at = end + 1;
        const size_t eq = item.find('=');
        if (eq == std::string_view::npos) return {};
        int k = -1;
        for (int i = 0; i < kArmKinds; ++i)
            if (item.substr(0, eq) == kNames[i]) k = i;
        if (k < 0 || eq + 1 >= item.size()) return {};
        uint32_t n = 0;
        for (char c : item.substr(eq + 1)) {
            if (c < '0' || c > '9') return {};
            // Capping at every digit keeps the product small, so a long run of digits ends at
            // 65,535 instead of overflowing.
            n = std::min<uint32_t>(n * 10 + uint32_t(c - '0'), 0xFFFF);
        }
        pages[size_t(k)] = uint16_t(n);
    }
    return pages;
}

AltResMem::AltResMem(memory::Memory &mem, ResourceManager &res) : mem_(mem), res_(res) {
    static constexpr const char *kNames[kArmKinds] = {"EMS", "XMS", "extended"};
    static constexpr char kLetters[kArmKinds] = {'-', '%', '+'};
    for (int i = 0; i < kArmKinds; ++i) {
        kinds_[size_t(i)].name = kNames[i];
        kinds_[size_t(i)].letter = kLetters[i];
    }
}

bool AltResMem::AltResMemInit(const std::array<uint16_t, kArmKinds> &pages) {
    for (int i = 0; i < kArmKinds; ++i) {
        Kind &k = kinds_[size_t(i)];
        // Closing first drops whatever an earlier setup stored, and leaves a kind with too few
        // pages absent.
        Close(k);
        // The kind takes what there is, at most 512 pages, and only 8 or more.
        const uint16_t n = std::min(pages[size_t(i)], kArmMaxPages);
        if (n < kArmMinPages) continue;
        k.totalPages = k.freePages = k.activePages = n;
        k.pageMap.assign(n, kArmFreePage);
        k.store.assign(size_t(n) * kArmPageSize, 0);
        // Kind numbers start at 1 because 0 in a node means the data is in the hunk. Eight pages
        // make 131,072 bytes, exactly kArmMinBytes, so the smallest accepted kind stays open.
        if (ARMMemAvail(i + 1) < kArmMinBytes) Close(k);
    }
    return InUse();
}

void AltResMem::AltResMemTerm() {
    for (Kind &k : kinds_) Close(k);
}

bool AltResMem::InUse() const {
    return std::any_of(kinds_.begin(), kinds_.end(), [](const Kind &k) { return k.activePages != 0; });
}

// Resets the kind only; load-list nodes that point at its pages are not updated. With totalPages
// at 0, ARMFree on such a position does nothing.
void AltResMem::Close(Kind &k) {
    k.activePages = k.totalPages = k.freePages = 0;
    k.pageMap.clear();
    k.store.clear();
    // Clearing a vector keeps its capacity, so this asks for the store's memory, up to 8 MB, to be
    // given back.
    k.store.shrink_to_fit();
}

uint32_t AltResMem::ARMMemAvail(int k) const { return uint32_t(kind(k).freePages) * kArmPageSize; }

int AltResMem::ARMAlloc(int k, uint32_t size) {
    Kind &kd = kind(k);
    const uint16_t need = PagesFor(size);
    // Checking the free count up front means the loop below finds all its pages, so no half-built
    // chain has to be undone.
    if (kd.activePages == 0 || need > 4 || kd.freePages < need) return -1;
    int first = -1, prev = -1;
    uint16_t got = 0;
    for (uint16_t p = 0; p < kd.totalPages && got < need; ++p) {
        if (kd.pageMap[p] != kArmFreePage) continue;
        kd.pageMap[p] = uint16_t(p * 2);  // the last page points to itself
        // Each new page first ends the chain itself, then its predecessor is pointed at it. With
        // pages 0, 2 and 5 free, a three-page block sets map words 0, 2 and 5 to 4, 10 and 10, and
        // returns 0.
        if (prev >= 0) kd.pageMap[size_t(prev)] = uint16_t(p * 2);
        if (first < 0) first = p * 2;
        prev = p;
        ++got;
        --kd.freePages;
    }
    return first;
}

void AltResMem::ARMFree(int k, uint16_t first) {
    Kind &kd = kind(k);
    // The step limit ends a chain that loops, and stopping at a free page keeps a second release
    // from raising freePages again.
    for (uint16_t pos = first, steps = 0; pos / 2 < kd.totalPages && steps < kd.totalPages; ++steps) {
        const uint16_t next = kd.pageMap[pos / 2];
        if (next == kArmFreePage) break;
        kd.pageMap[pos / 2] = kArmFreePage;
        ++kd.freePages;
        if (next == pos) break;
        pos = next;
    }
}

// The offset is first used up in whole pages along the chain, then the bytes go piece by piece.
// Offset 20,000 skips one page and starts 3,616 bytes into the next, where the first piece is at
// most 12,768 bytes. A failure part of the way leaves the earlier pieces copied.
int AltResMem::ARMCopy(bool toStore, int k, uint16_t first, uint32_t offset, uint32_t count, uint8_t *buffer) {
    Kind &kd = kind(k);
    struct Busy {
        bool &flag;
        explicit Busy(bool &f) : flag(f) { flag = true; }
        // The destructor clears the flag on every return path, including the failures.
        ~Busy() { flag = false; }
    } busy(critical_);
    if (kd.failCopies) return -1;
    uint16_t pos = first;
    auto next = [&]() -> bool {
        if (pos / 2 >= kd.totalPages) return false;
        const uint16_t n = kd.pageMap[pos / 2];
        if (n == kArmFreePage || n == pos) return false;
        pos = n;
        return true;
    };
    while (offset >= kArmPageSize) {
        if (!next()) return -1;
        offset -= kArmPageSize;
    }
    while (count > 0) {
        if (pos / 2 >= kd.totalPages || kd.pageMap[pos / 2] == kArmFreePage) return -1;
        const uint32_t piece = std::min(count, kArmPageSize - offset);
        uint8_t *page = kd.store.data() + size_t(pos / 2) * kArmPageSize + offset;
        if (toStore)
            std::memcpy(page, buffer, piece);
        else
            std::memcpy(buffer, page, piece);
        buffer += piece;
        count -= piece;
        offset = 0;
        // Advances only while bytes remain, so a copy that ends exactly on the last page's edge
        // succeeds.
        if (count > 0 && !next()) return -1;
    }
    return 0;
}

uint8_t AltResMem::Sum(std::span<const uint8_t> bytes) const {
    uint8_t s = 0;
    // The sum is kept modulo 256: bytes 200 and 100 give 44.
    for (uint8_t b : bytes) s = uint8_t(s + b);
    return s;
}

// A false result leaves this node and its data untouched, so the caller can still discard it,
// though other residents may already have been unloaded.
bool AltResMem::AltResMemWrite(uint16_t node) {
    if (!InUse()) return false;
    const uint16_t data = mem_.Rd16({node, kNodeData});
    const uint32_t size = mem_.HandleSize(data);
    if (size == 0 || size > 0xFFFF) return false;  // the node's size field holds 16 bits
    auto cursor = [this](int s) {
        if (res_.hooks.setResCursor) res_.hooks.setResCursor(s);
    };
    cursor(2);
    int k = 0;
    // Takes the lowest-numbered open kind with enough free pages.
    for (int i = 1; i <= kArmKinds && k == 0; ++i)
        if (kind(i).activePages != 0 && kind(i).freePages >= PagesFor(size)) k = i;
    if (k == 0) {
        // No room: the least recently used resident of the kind that holds
        // the least recently used unlocked resource there makes way.
        auto residents = [this](int want) {
            std::vector<uint16_t> out;
            std::vector<uint16_t> list = res_.LoadList();
            // The front of the load list is the most recently used end, so walking it backwards
            // yields the oldest residents first.
            for (auto n = list.rbegin(); n != list.rend(); ++n) {
                const uint8_t kd = mem_.Rd8({*n, kNodeAltKind});
                if (kd != 0 && !mem_.Rd8({*n, kNodeLocked}) && (want == 0 || kd == want)) out.push_back(*n);
            }
            return out;
        };
        const std::vector<uint16_t> any = residents(0);
        if (any.empty()) {
            cursor(0);
            return false;
        }
        k = mem_.Rd8({any.front(), kNodeAltKind});
        // The loop runs over a collected copy, so unloading nodes does not disturb it. It stops as
        // soon as enough pages are free.
        for (uint16_t n : residents(k)) {
            if (kind(k).freePages >= PagesFor(size)) break;
            res_.ResUnLoad(mem_.Rd8({n, kNodeType}), mem_.Rd16({n, kNodeNumber}));
        }
        if (kind(k).freePages < PagesFor(size)) {
            cursor(0);
            return false;
        }
    }
    std::vector<uint8_t> bytes;
    {
        const std::span<uint8_t> s = mem_.HandleSpan(data);
        bytes.assign(s.begin(), s.end());
    }
    // While load links are checked, the node's check byte keeps the mark ResLoad gave it.
    if (!mem_.CheckingLoadLinks()) mem_.Wr8({node, kNodeCheck}, Sum(bytes));
    const int first = ARMAlloc(k, size);
    if (first < 0 || ARMCopy(true, k, uint16_t(first), 0, size, bytes.data()) != 0) Err().Panic(kPanicArmWrite);
    // The hunk copy is given up only after the store holds all the bytes; from here the data field
    // is a map position.
    mem_.DisposeHandle(data);
    mem_.Wr8({node, kNodeAltKind}, uint8_t(k));
    mem_.Wr16({node, kNodeData}, uint16_t(first));
    mem_.Wr16({node, kNodeSize}, uint16_t(std::min<uint32_t>(size, 0xFFFF)));
    cursor(0);
    return true;
}

uint16_t AltResMem::AltResMemRead(uint16_t node) {
    auto cursor = [this](int s) {
        if (res_.hooks.setResCursor) res_.hooks.setResCursor(s);
    };
    cursor(3);
    const int k = mem_.Rd8({node, kNodeAltKind});
    const uint16_t first = mem_.Rd16({node, kNodeData});
    const uint32_t size = mem_.Rd16({node, kNodeSize});
    // Locked while the hunk makes room, so no purge can choose it.
    const uint8_t wasLocked = mem_.Rd8({node, kNodeLocked});
    // PurgeLast passes over stored nodes anyway, but a purge that moves another resource out may
    // evict unlocked residents, and this one's pages are still needed.
    mem_.Wr8({node, kNodeLocked}, 1);
    const uint16_t h = res_.GetResHandle(size);
    std::vector<uint8_t> bytes(size);
    // The range test must come first, since kind() indexes with k - 1 unchecked.
    if (k < 1 || k > kArmKinds || ARMCopy(false, k, first, 0, size, bytes.data()) != 0) Err().Panic(kPanicArmRead);
    ARMFree(k, first);
    {
        const std::span<uint8_t> s = mem_.HandleSpan(h);
        std::copy(bytes.begin(), bytes.begin() + std::min(bytes.size(), s.size()), s.begin());
    }
    mem_.Wr16({node, kNodeData}, h);
    mem_.Wr8({node, kNodeAltKind}, 0);
    if (!mem_.CheckingLoadLinks() && Sum(bytes) != mem_.Rd8({node, kNodeCheck})) {
        Err().RAlert(kAlertArmCheck, {int(mem_.Rd8({node, kNodeType})), int(mem_.Rd16({node, kNodeNumber})), k});
        Exit(1);
    }
    // Puts back the earlier state, so a resource locked before it was brought in stays locked.
    mem_.Wr8({node, kNodeLocked}, wasLocked);
    cursor(0);
    return h;
}

// Meant for a node whose data is in the store. On a node with kind 0 it would overwrite the hunk
// handle without disposing of it.
void AltResMem::AltResMemFree(uint16_t node) {
    const int k = mem_.Rd8({node, kNodeAltKind});
    if (k >= 1 && k <= kArmKinds) ARMFree(k, mem_.Rd16({node, kNodeData}));
    mem_.Wr8({node, kNodeAltKind}, 0);
    mem_.Wr16({node, kNodeData}, 0);
}

std::string AltResMem::AltResMemDebugKey() const {
    std::string out;
    for (const Kind &k : kinds_) out += rtl::Sprintf("%c %s    ", {int(k.letter), std::string(k.name)});
    return out;
}

std::string AltResMem::AltResMemDebugSummary() const {
    std::string out;
    for (int i = 1; i <= kArmKinds; ++i) {
        const Kind &k = kind(i);
        if (k.activePages == 0) continue;
        uint32_t used = 0, slack = 0;
        for (uint16_t n : res_.LoadList()) {
            if (mem_.Rd8({n, kNodeAltKind}) != i) continue;
            const uint32_t size = mem_.Rd16({n, kNodeSize});
            used += size;
            // Slack is the unused tail of a block's last page: 20,000 bytes take two pages and
            // leave 12,768 spare.
            slack += uint32_t(PagesFor(size)) * kArmPageSize - size;
        }
        out += rtl::Sprintf("%c%4uK %s:  %uK used  %uK slack  %uK free\r",
                            {int(k.letter), int(uint32_t(k.totalPages) * 16), std::string(k.name), int(used / 1024),
                             int(slack / 1024), int(ARMMemAvail(i) / 1024)});
    }
    return out;
}

char AltResMem::AltResMemDebugPrefix(uint16_t node) const {
    const int k = mem_.Rd8({node, kNodeAltKind});
    return k >= 1 && k <= kArmKinds ? kind(k).letter : ' ';
}

}  // namespace qel::interp
