// A heap of equal-sized blocks kept in pools (the script printer keeps
// its thousands of records in one). The newest pool is searched first; a
// free block holds the link to the next free block of its pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qel::message {

// Expanded memory does not exist on this host: creation always fails,
// and pools use ordinary memory.
class EMSBlock {
public:
    static std::unique_ptr<EMSBlock> create(size_t size) { return nullptr; }
};

class FixHeap {
public:
    // Fatal "Block size too large" when blockSize * blocksPerPool exceeds
    // 65535 or a block cannot hold the free-list link.
    FixHeap(size_t blockSize, size_t blocksPerPool);
    FixHeap(const FixHeap &) = delete;
    FixHeap &operator=(const FixHeap &) = delete;

    void *alloc();
    // Fatal "Attempt to free unallocated block: %p" for an address that is
    // not the start of a block in use (foreign, misaligned, or freed twice).
    void free(void *block);

    size_t poolCount() const { return pools_.size(); }
    size_t blockSize() const { return blockSize_; }

private:
    struct Pool {
        std::unique_ptr<uint8_t[]> storage;
        size_t size = 0;
        uint8_t *freeHead = nullptr;
        std::vector<bool> used;
    };
    Pool *makePool();

    size_t blockSize_, blocksPerPool_;
    std::vector<std::unique_ptr<Pool>> pools_;  // oldest first; searched from the back
};

}  // namespace qel::message
