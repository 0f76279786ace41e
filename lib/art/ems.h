// The memory seams beneath the line blocks: the expanded-memory driver and
// the far-memory budget.
//
// EmsDriver is the driver's interface (status, page frame, page counts,
// allocate, map, release). The default is NoEms: no expanded memory, so
// every block lives in far memory. EmsSimulator is a working expanded
// memory for tests: handles of 16 KB pages and a real 64 KB page frame
// whose four physical pages are mapped onto the logical pages by mmap, so
// two physical pages showing one logical page see the same bytes.
//
// FarMemoryBudget answers how much far memory is free and hands out the
// buffers. The default has room for anything and no per-buffer cap; a test
// budget can model a small DOS heap (a byte budget and the 65,530-byte
// buffer cap) or an allocation that fails although the count promised room.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qel::art {

inline constexpr int kEmsPage = 16384;
inline constexpr int kEmsPhysicalPages = 4;
inline constexpr int kEmsFrame = kEmsPage * kEmsPhysicalPages;

class EmsDriver {
public:
    virtual ~EmsDriver() = default;
    // The device is there and ready.
    virtual bool Present() = 0;
    virtual int Status() = 0;   // 0 = working
    virtual int Version() = 0;  // BCD, 0x40 for 4.0
    // The 64 KB page frame, or null.
    virtual uint8_t *PageFrame() = 0;
    virtual int TotalPages() = 0;  // -1 on error
    virtual int FreePages() = 0;   // -1 on error
    // A handle for n pages, or -1.
    virtual int Allocate(int pages) = 0;
    // Maps a logical page of a handle into a physical page (0-3): 0 or -1.
    virtual int Map(int handle, int logical, int physical) = 0;
    // Releases a handle and its pages: 0 or -1.
    virtual int Release(int handle) = 0;
};

class NoEms : public EmsDriver {
public:
    bool Present() override { return false; }
    int Status() override { return -1; }
    int Version() override { return 0; }
    uint8_t *PageFrame() override { return nullptr; }
    int TotalPages() override { return -1; }
    int FreePages() override { return -1; }
    int Allocate(int) override { return -1; }
    int Map(int, int, int) override { return -1; }
    int Release(int) override { return -1; }
};

class EmsSimulator : public EmsDriver {
public:
    // pages: the pages of the whole expanded memory; handles: how many
    // handles the driver can give out.
    explicit EmsSimulator(int pages, int handles = 64);
    ~EmsSimulator() override;
    EmsSimulator(const EmsSimulator &) = delete;
    EmsSimulator &operator=(const EmsSimulator &) = delete;

    bool Present() override { return true; }
    int Status() override { return 0; }
    int Version() override { return 0x40; }
    uint8_t *PageFrame() override { return frame_; }
    int TotalPages() override { return total_; }
    int FreePages() override { return free_; }
    int Allocate(int pages) override;
    int Map(int handle, int logical, int physical) override;
    int Release(int handle) override;

    // For tests: handles in use, map calls made, and the bytes of a logical
    // page as stored (whatever is mapped).
    int HandlesInUse() const;
    long MapCalls() const { return maps_; }
    void ResetMapCalls() { maps_ = 0; }
    const uint8_t *PageBytes(int handle, int logical) const;
    // Takes free pages away (or gives them back) without a handle.
    void SetFreePages(int n) { free_ = n; }

private:
    struct Handle {
        int fd = -1;
        int pages = 0;
        uint8_t *view = nullptr;  // the whole handle mapped once, for PageBytes
    };
    void Unmap(int physical);
    int total_, free_, maxHandles_;
    uint8_t *frame_ = nullptr;
    std::vector<Handle> handles_;
    std::array<int, kEmsPhysicalPages> shownHandle_{-1, -1, -1, -1};
    long maps_ = 0;
};

// The installed driver (NoEms unless a test installed another). Installing
// a driver restarts the page manager: its handle list and mapping record.
EmsDriver &TheEmsDriver();
void SetEmsDriver(EmsDriver *driver);

class FarMemoryBudget {
public:
    virtual ~FarMemoryBudget() = default;
    // Free far memory in bytes.
    virtual uint64_t FreeBytes() = 0;
    // The largest single buffer; 0 = no cap.
    virtual uint64_t BufferCap() { return 0; }
    // A zero-filled buffer, or null.
    virtual uint8_t *Allocate(size_t bytes) = 0;
    virtual void Release(uint8_t *p, size_t bytes) = 0;
};

// The host heap: room for anything, one buffer may hold a whole image.
class HostFarMemory : public FarMemoryBudget {
public:
    uint64_t FreeBytes() override { return uint64_t{1} << 40; }
    uint8_t *Allocate(size_t bytes) override;
    void Release(uint8_t *p, size_t bytes) override;
};

// A budget of a fixed size, with a DOS-like cap of 65,530 bytes a buffer
// unless given another; failAt makes the nth allocation fail (1 = the next).
class TestFarMemory : public FarMemoryBudget {
public:
    explicit TestFarMemory(uint64_t bytes, uint64_t cap = 65530) : left_(bytes), cap_(cap) {}
    uint64_t FreeBytes() override { return left_; }
    uint64_t BufferCap() override { return cap_; }
    uint8_t *Allocate(size_t bytes) override;
    void Release(uint8_t *p, size_t bytes) override;
    long failAt = 0;
    long allocations = 0;

private:
    uint64_t left_, cap_;
};

FarMemoryBudget &TheFarMemory();
void SetFarMemory(FarMemoryBudget *budget);  // nullptr: the host heap

}  // namespace qel::art
