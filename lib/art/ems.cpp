/*
 * Backs simulated expanded memory with one memfd per handle and shows its pages through a fixed 64
 * KB frame. Allocate creates the file, Map lays a 16 KB piece of it over a quarter of the frame,
 * and Release takes it out of the frame before closing it. Handles are indexes into handles_;
 * shownHandle_ records which handle each physical page shows. The remaining functions select the
 * driver and the far-memory budget in use, with built-in fallbacks.
 */
#include "art/ems.h"

#include <sys/mman.h>
#include <unistd.h>
#include <cstring>
#include <new>

#include "art/blocks.h"

namespace qel::art {

EmsSimulator::EmsSimulator(int pages, int handles) : total_(pages), free_(pages), maxHandles_(handles) {
    void *f = ::mmap(nullptr, kEmsFrame, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    frame_ = f == MAP_FAILED ? nullptr : static_cast<uint8_t *>(f);
}

EmsSimulator::~EmsSimulator() {
    // Runs before the frame is unmapped, because Release maps blank pages over the frame wherever
    // a handle is still shown.
    for (size_t h = 0; h < handles_.size(); ++h)
        if (handles_[h].fd >= 0) Release(static_cast<int>(h));
    if (frame_) ::munmap(frame_, kEmsFrame);
}

int EmsSimulator::HandlesInUse() const {
    int n = 0;
    for (const Handle &h : handles_) n += h.fd >= 0;
    return n;
}

int EmsSimulator::Allocate(int pages) {
    if (pages <= 0 || pages > free_ || HandlesInUse() >= maxHandles_) return -1;
    const int fd = ::memfd_create("ems", 0);
    if (fd < 0) return -1;
    const size_t bytes = static_cast<size_t>(pages) * kEmsPage;
    if (::ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        ::close(fd);
        return -1;
    }
    void *v = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (v == MAP_FAILED) {
        ::close(fd);
        return -1;
    }
    // Takes the first released slot, so a handle number can come back: with 0 and 1 allocated and
    // 0 released, the next handle is 0.
    size_t slot = 0;
    while (slot < handles_.size() && handles_[slot].fd >= 0) ++slot;
    if (slot == handles_.size()) handles_.emplace_back();
    handles_[slot] = Handle{fd, pages, static_cast<uint8_t *>(v)};
    free_ -= pages;
    return static_cast<int>(slot);
}

// MAP_FIXED swaps in blank private memory at the same address; a plain munmap would leave a hole
// in the frame that another mapping could take.
void EmsSimulator::Unmap(int physical) {
    ::mmap(frame_ + physical * kEmsPage, kEmsPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
           0);
    shownHandle_[static_cast<size_t>(physical)] = -1;
}

int EmsSimulator::Map(int handle, int logical, int physical) {
    ++maps_;
    if (!frame_ || physical < 0 || physical >= kEmsPhysicalPages) return -1;
    if (handle < 0 || static_cast<size_t>(handle) >= handles_.size()) return -1;
    const Handle &h = handles_[static_cast<size_t>(handle)];
    if (h.fd < 0 || logical < 0 || logical >= h.pages) return -1;
    // Logical page 2 in physical page 1 puts file offset 32768 at frame offset 16384.
    void *r = ::mmap(frame_ + physical * kEmsPage, kEmsPage, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, h.fd,
                     static_cast<off_t>(logical) * kEmsPage);
    if (r == MAP_FAILED) return -1;
    shownHandle_[static_cast<size_t>(physical)] = handle;
    return 0;
}

int EmsSimulator::Release(int handle) {
    if (handle < 0 || static_cast<size_t>(handle) >= handles_.size()) return -1;
    Handle &h = handles_[static_cast<size_t>(handle)];
    if (h.fd < 0) return -1;
    for (int p = 0; p < kEmsPhysicalPages; ++p)
        if (shownHandle_[static_cast<size_t>(p)] == handle) Unmap(p);
    ::munmap(h.view, static_cast<size_t>(h.pages) * kEmsPage);
    ::close(h.fd);
    free_ += h.pages;
    h = Handle{};
    return 0;
}

const uint8_t *EmsSimulator::PageBytes(int handle, int logical) const {
    if (handle < 0 || static_cast<size_t>(handle) >= handles_.size()) return nullptr;
    const Handle &h = handles_[static_cast<size_t>(handle)];
    if (h.fd < 0 || logical < 0 || logical >= h.pages) return nullptr;
    return h.view + static_cast<size_t>(logical) * kEmsPage;
}

namespace {
NoEms noEms;
EmsDriver *driver = nullptr;
HostFarMemory hostFar;
FarMemoryBudget *farBudget = nullptr;
}  // namespace

EmsDriver &TheEmsDriver() { return driver ? *driver : noEms; }

void SetEmsDriver(EmsDriver *d) {
    // Comes first, while TheEmsDriver still returns the old driver.
    Ems::Restart();
    driver = d;
}

uint8_t *HostFarMemory::Allocate(size_t bytes) { return new (std::nothrow) uint8_t[bytes ? bytes : 1](); }
void HostFarMemory::Release(uint8_t *p, size_t) { delete[] p; }

uint8_t *TestFarMemory::Allocate(size_t bytes) {
    ++allocations;
    // Refused requests count too: failAt = 3 fails the third call whatever became of the first
    // two.
    if (failAt > 0 && allocations == failAt) return nullptr;
    if (bytes > left_ || (cap_ && bytes > cap_)) return nullptr;
    left_ -= bytes;
    return new (std::nothrow) uint8_t[bytes ? bytes : 1]();
}

void TestFarMemory::Release(uint8_t *p, size_t bytes) {
    if (!p) return;
    // bytes must be the size given to Allocate, since that is what returns to the budget.
    left_ += bytes;
    delete[] p;
}

FarMemoryBudget &TheFarMemory() { return farBudget ? *farBudget : hostFar; }
void SetFarMemory(FarMemoryBudget *b) { farBudget = b; }

}  // namespace qel::art
