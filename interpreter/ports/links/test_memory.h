// Small stand-ins for the memory manager, resources and objects: a 64 KB
// near segment with a first-fit heap from address 0x1000, handles in a
// table. Used by tests and by tools that run the graphics parts alone.
#pragma once

#include <map>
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
};

class MapObjects final : public Objects {
public:
    std::map<std::pair<uint16_t, int>, uint16_t> props;
    uint16_t GetProperty(uint16_t object, int entry) override { return props[{object, entry}]; }
    void SetProperty(uint16_t object, int entry, uint16_t value) override { props[{object, entry}] = value; }
};

}  // namespace qel::interp
