/*
 * Hands out fixed-size blocks from pools, adding a pool when no existing one has a free block.
 * Each pool pairs a free list threaded through its unused blocks with a `used` flag per block;
 * alloc and free must change both together. Pools are kept until the heap is destroyed.
 */
#include "message/fixheap.h"

#include <cstdio>
#include <cstring>

#include "message/fatal.h"

namespace qel::message {

FixHeap::FixHeap(size_t blockSize, size_t blocksPerPool) : blockSize_(blockSize), blocksPerPool_(blocksPerPool) {
    // With 32-byte blocks, 2047 per pool (65504 bytes) pass and 2048 (65536) do not.
    if (blockSize == 0 || blocksPerPool == 0 || blockSize * blocksPerPool > 65535 || blockSize < sizeof(void *))
        Fatal("Block size too large", "FIXHEAP.CPP", __LINE__);
}

FixHeap::Pool *FixHeap::makePool() {
    auto pool = std::make_unique<Pool>();
    pool->size = blockSize_ * blocksPerPool_;
    pool->storage.reset(new (std::nothrow) uint8_t[pool->size]);
    if (!pool->storage) return nullptr;
    pool->used.assign(blocksPerPool_, false);
    // Chain the blocks in address order.
    uint8_t *next = nullptr;
    // Runs from the last block down, so the head ends up at the lowest address and the last block
    // holds the null link.
    for (size_t i = blocksPerPool_; i-- > 0;) {
        uint8_t *b = pool->storage.get() + i * blockSize_;
        // memcpy is used because a block size need not keep the links aligned for a pointer.
        std::memcpy(b, &next, sizeof next);
        next = b;
    }
    pool->freeHead = next;
    pools_.push_back(std::move(pool));
    return pools_.back().get();
}

void *FixHeap::alloc() {
    Pool *pool = nullptr;
    for (auto it = pools_.rbegin(); it != pools_.rend(); ++it)
        if ((*it)->freeHead) {
            pool = it->get();
            break;
        }
    if (!pool) pool = makePool();
    if (!pool) return nullptr;
    uint8_t *b = pool->freeHead;
    // The link must be taken out before the caller overwrites the block.
    std::memcpy(&pool->freeHead, b, sizeof pool->freeHead);
    pool->used[size_t(b - pool->storage.get()) / blockSize_] = true;
    return b;
}

// Null is fatal too, since it lies in no pool.
void FixHeap::free(void *block) {
    auto *b = static_cast<uint8_t *>(block);
    for (auto it = pools_.rbegin(); it != pools_.rend(); ++it) {
        Pool &p = **it;
        uint8_t *start = p.storage.get();
        if (b < start || b >= start + p.size) continue;
        size_t offset = size_t(b - start);
        // Pools do not overlap, so no other pool needs a look; leaving the loop leads to the fatal
        // report.
        if (offset % blockSize_ != 0 || !p.used[offset / blockSize_]) break;
        p.used[offset / blockSize_] = false;
        std::memcpy(b, &p.freeHead, sizeof p.freeHead);
        p.freeHead = b;
        return;
    }
    char text[80];
    std::snprintf(text, sizeof text, "Attempt to free unallocated block: %p", block);
    Fatal(text, "FIXHEAP.CPP", __LINE__);
}

}  // namespace qel::message
