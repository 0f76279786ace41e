/*
 * Backs the memory and object interfaces with ordinary containers: blocks carved from one near
 * segment, handles in a budgeted table, and objects as growing word arrays. Reads and writes by
 * selector first look up a place that Give has set, then reach the word through Word, which
 * creates or enlarges the object's block on demand.
 */
#include "links/test_memory.h"

#include <algorithm>

namespace qel::interp {

uint16_t SimpleMemory::NewPtr(uint16_t size) {
    if (size == 0) return 0;
    // Blocks take an even number of bytes, so addresses stay even: a 5-byte request at 0x1000 uses
    // 6, and the next block can start at 0x1006. The map is ordered by address, so the walk meets
    // the gaps from low to high.
    const uint32_t need = (uint32_t{size} + 1) & ~1u;
    uint32_t at = kHeapStart;
    for (const auto &[addr, sz] : ptrs_) {
        if (addr - at >= need) break;
        at = std::max<uint32_t>(at, addr + ((uint32_t{sz} + 1) & ~1u));
    }
    if (at + need > near_.size()) return 0;
    ptrs_[static_cast<uint16_t>(at)] = size;
    std::fill_n(near_.begin() + at, need, uint8_t{0});
    return static_cast<uint16_t>(at);
}

void SimpleMemory::DisposePtr(uint16_t addr) { ptrs_.erase(addr); }

uint16_t SimpleMemory::NewHandle(uint32_t size) {
    if (size == 0 || used_ + size > budget_) return 0;
    for (int tries = 0; tries < 0x10000; ++tries) {
        const uint16_t h = nextHandle_;
        // Handle values run 0x0100, 0x0104 and so on to 0xFFFC, then start over. Values still in
        // use are passed over, and 0 stays reserved for failure.
        nextHandle_ = static_cast<uint16_t>(nextHandle_ + 4);
        if (nextHandle_ < 0x0100) nextHandle_ = 0x0100;
        if (h != 0 && handles_.count(h) == 0) {
            handles_[h].assign(size, 0);
            used_ += size;
            return h;
        }
    }
    return 0;
}

void SimpleMemory::DisposeHandle(uint16_t h) {
    auto it = handles_.find(h);
    if (it == handles_.end()) return;
    used_ -= static_cast<uint32_t>(it->second.size());
    handles_.erase(it);
}

std::span<uint8_t> SimpleMemory::HandleData(uint16_t h) {
    auto it = handles_.find(h);
    if (it == handles_.end()) return {};
    return it->second;
}

std::vector<uint16_t> &MapObjects::Block(uint16_t object) {
    auto &b = blocks_[object];
    if (b.size() < kEntryWords) b.resize(kEntryWords);
    return b;
}

uint16_t &MapObjects::Word(uint16_t object, size_t index) {
    auto &b = Block(object);
    if (index >= b.size()) b.resize(index + 1);
    return b[index];
}

void MapObjects::Give(uint16_t object, uint16_t selector, uint16_t value, int words) {
    auto it = places_.find({object, selector});
    if (it == places_.end() || it->second.words < words) {
        // Places start at word 256, past the entry words. A property given again with more words
        // moves to fresh space, and its old words are not reused.
        size_t &next = nextFree_.try_emplace(object, kEntryWords).first->second;
        it = places_.insert_or_assign({object, selector}, Place{next, std::max(words, 1)}).first;
        next += size_t(it->second.words);
    }
    for (int w = 0; w < it->second.words; ++w) Word(object, it->second.index + size_t(w)) = 0;
    Word(object, it->second.index) = value;
}

const MapObjects::Place *MapObjects::Find(uint16_t object, uint16_t selector, int word) const {
    auto it = places_.find({object, selector});
    if (it == places_.end() || word < 0 || word >= it->second.words) return nullptr;
    return &it->second;
}

uint16_t MapObjects::Get(uint16_t object, uint16_t selector, int word) {
    const Place *p = Find(object, selector, word);
    return p != nullptr ? Word(object, p->index + size_t(word)) : 0;
}

void MapObjects::Set(uint16_t object, uint16_t selector, uint16_t value, int word) {
    if (const Place *p = Find(object, selector, word)) Word(object, p->index + size_t(word)) = value;
}

uint16_t MapObjects::Send(uint16_t object, uint16_t selector) {
    sent.emplace_back(object, selector);
    return onSend ? onSend(object, selector) : 0;
}

}  // namespace qel::interp
