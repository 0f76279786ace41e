// Small stand-ins for the memory manager, resources and objects: a 64 KB
// near segment with a first-fit heap from address 0x1000, handles in a
// table. Used by tests and by tools that run the graphics parts alone.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "links/links.h"

namespace qel::interp {

class SimpleMemory final : public NearMemory {
public:
    explicit SimpleMemory(uint32_t handleBudget = 4u << 20) : near_(65536, 0), budget_(handleBudget) {}

    uint16_t NewPtr(uint16_t size) override;
    void DisposePtr(uint16_t addr) override;
    uint8_t *Near(uint16_t addr, uint16_t size) override {
        return uint32_t{addr} + size > near_.size() ? nullptr : near_.data() + addr;
    }
    uint16_t NewHandle(uint32_t size) override;
    void DisposeHandle(uint16_t h) override;
    std::span<uint8_t> HandleData(uint16_t h) override;

    size_t livePtrs() const { return ptrs_.size(); }
    size_t liveHandles() const { return handles_.size(); }
    uint32_t handleBytes() const { return used_; }
    void SetHandleBudget(uint32_t bytes) { budget_ = bytes; }

private:
    static constexpr uint32_t kHeapStart = 0x1000;
    std::vector<uint8_t> near_;
    std::map<uint16_t, uint16_t> ptrs_;  // address -> size
    std::map<uint16_t, std::vector<uint8_t>> handles_;
    uint16_t nextHandle_ = 0x0100;
    uint32_t budget_;
    uint32_t used_ = 0;
};

class MapResources final : public Resources {
public:
    std::map<std::pair<uint8_t, uint16_t>, std::vector<uint8_t>> data;
    std::span<uint8_t> Load(uint8_t type, uint16_t number) override {
        auto it = data.find({type, number});
        if (it == data.end()) return {};
        return it->second;
    }
    std::set<std::pair<uint8_t, uint16_t>> locked;
    void Lock(uint8_t type, uint16_t number, bool lock) override {
        if (lock)
            locked.insert({type, number});
        else
            locked.erase({type, number});
    }
};

// Objects as blocks of words: entry k, word w of the property-offset table
// is word 4k + w of the block (entries up to 63 without growing it); a
// property by selector exists once Give has placed it, in words after the
// entries. Messages are recorded and answered by `onSend` (0 without it).
class MapObjects final : public ObjectAccess {
public:
    static constexpr size_t kEntryWords = 256;

    std::map<int, uint16_t> globals;
    std::function<uint16_t(uint16_t object, uint16_t selector)> onSend;
    std::vector<std::pair<uint16_t, uint16_t>> sent;  // (object, selector)

    // Gives `object` the property `selector` of `words` words, the first
    // one `value` (the others 0). Giving it again sets it anew, in its old
    // place when that is large enough.
    void Give(uint16_t object, uint16_t selector, uint16_t value = 0, int words = 1);

    bool Has(uint16_t object, uint16_t selector) override { return places_.count({object, selector}) != 0; }
    uint16_t Get(uint16_t object, uint16_t selector, int word = 0) override;
    void Set(uint16_t object, uint16_t selector, uint16_t value, int word = 0) override;
    uint16_t GetEntry(uint16_t object, int entry, int word = 0) override {
        return Word(object, EntryIndex(entry, word));
    }
    void SetEntry(uint16_t object, int entry, uint16_t value, int word = 0) override {
        Word(object, EntryIndex(entry, word)) = value;
    }
    uint16_t Send(uint16_t object, uint16_t selector) override;
    uint16_t Global(int n) override {
        auto it = globals.find(n);
        return it == globals.end() ? 0 : it->second;
    }
    std::vector<uint16_t> Save(uint16_t object) override { return Block(object); }
    void Restore(uint16_t object, const std::vector<uint16_t> &words) override { Block(object) = words; }

private:
    struct Place {
        size_t index;
        int words;
    };
    static size_t EntryIndex(int entry, int word) { return size_t(4 * entry + word); }
    std::vector<uint16_t> &Block(uint16_t object);
    uint16_t &Word(uint16_t object, size_t index);
    const Place *Find(uint16_t object, uint16_t selector, int word) const;

    std::map<uint16_t, std::vector<uint16_t>> blocks_;
    std::map<std::pair<uint16_t, uint16_t>, Place> places_;
    std::map<uint16_t, size_t> nextFree_;  // first word after the given properties
};

}  // namespace qel::interp
