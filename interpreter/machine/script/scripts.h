// Scripts in memory: the script list, loading a script from its script
// resource (code, dispatch table, dictionaries; stays in the hunk) and its
// heap resource (locals and objects; copied into the near heap), objects,
// classes through the class table (vocabulary 996), clones, and the fixed
// property offsets (vocabulary 994).
//
// Every offset and count in both resources is checked before it is used:
// a resource that does not hold together is fatal error 123 ("bad script
// resource") rather than silently corrupted game state.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "memory/memory.h"
#include "resources/resource.h"

namespace qel::interp::script {

// Script node: a 7-word near list node.
enum : uint16_t {
    kNodeNext = 0,
    kNodePrev = 2,
    kNodeNumber = 4,
    kNodeHeap = 6,
    kNodeHandle = 8,
    kNodeLocals = 10,
    kNodeClones = 12,
    kNodeBytes = 14,
};

// Object words.
enum : uint16_t {
    kObjMarker = 0,
    kObjSize = 1,
    kObjSelectors = 2,
    kObjMethods = 3,
    kObjSelNode = 4,
    kObjNode = 5,
    kObjSuper = 6,
    kObjInfo = 7,
    kObjFixedWords = 8,
};

constexpr uint16_t kMarker = 0x1234;
constexpr uint16_t kInfoClass = 0x8000;
constexpr uint16_t kInfoClone = 0x0001;
constexpr uint16_t kInfoKeep = 0x0002;
constexpr uint16_t kInfoHidden = 0x0004;
constexpr uint16_t kNoClass = 0xFFFF;
constexpr uint16_t kNameSelector = 20;
constexpr int kPropOffsets = 55;
constexpr uint16_t kKernelPropMin = 0x2000;  // lowest address kernel calls reach properties at

// Run-time error codes of the object model.
enum : int {
    kErrDispatch = 0,
    kErrClass = 3,
    kErrNotObject = 4,
    kErrCloneLeft = 10,
    kErrProperty = 119,
};
constexpr int kMsgBadScript = 123;  // fatal: "Script %d is damaged: %s"

// A form of a script resource's code made by whoever runs it (the machine
// keeps its decoded steps here). It belongs to the resource's bytes as they
// are now: Scripts drops it whenever those bytes change or go.
struct Translation {
    virtual ~Translation() = default;
};

class Scripts {
public:
    Scripts(memory::Memory &mem, ResourceManager &res);

    // Run-time errors (PError); must not return. The machine connects
    // its own, which adds the instruction position.
    std::function<void(int code, uint16_t arg1, uint16_t arg2)> runError;

    // An empty script list; `header` reuses a list header the session
    // allocated before (restart), 0 allocates one.
    void InitScripts(uint16_t header = 0);
    // After a restore put the near heap back: the script list and the class
    // table are the restored ones at these addresses.
    void Adopt(uint16_t header, uint16_t classTbl, uint16_t numClasses);
    uint16_t ScriptList() const { return list_; }
    uint16_t FindScript(uint16_t number) const;  // node, 0 when not loaded
    uint16_t ScriptPtr(uint16_t number);
    uint16_t LoadScript(uint16_t number);
    void ReloadScript(uint16_t node);
    void ResetHunk(uint16_t handle);
    void DisposeScript(uint16_t number);
    void DisposeAllScripts();

    // The dispatch entry `index` of a loaded or loadable script; error 0
    // when index is not below the table's entry count.
    uint16_t GetDispatchAddr(uint16_t script, uint16_t index);

    uint16_t GetClass(uint16_t number);
    uint16_t Clone(uint16_t object);
    void DisposeClone(uint16_t object);
    bool IsObject(uint16_t a) const { return a != 0 && !(a & 1) && W(a) == kMarker; }
    bool RespondsTo(uint16_t object, uint16_t selector);
    [[gnu::always_inline]] uint16_t GetPropAddr(uint16_t obj, uint16_t sel) const {
        return GetPropAddr(obj, sel, Stamp());
    }
    // The same with Stamp() as the caller knows it to be.
    [[gnu::always_inline]] uint16_t GetPropAddr(uint16_t obj, uint16_t sel, uint64_t stamp) const {
        if (!IsObject(obj)) return 0;
        const uint16_t handle = W(uint16_t(W(uint16_t(obj + 2 * kObjSelNode)) + kNodeHandle));
        const uint16_t tbl = W(uint16_t(obj + 2 * kObjSelectors)), size = W(uint16_t(obj + 2 * kObjSize));
        const Cached &c = propCache_[CacheSlot(handle, tbl, sel)];
        if (c.stamp != stamp || c.handle != handle || c.table != tbl || c.size != size || c.selector != sel)
            [[unlikely]]
            return PropAddrMiss(obj, sel, handle, tbl, size);
        return c.found ? uint16_t(obj + 2 * c.result) : 0;
    }
    uint16_t GetProperty(uint16_t object, uint16_t selector);
    void SetProperty(uint16_t object, uint16_t selector, uint16_t value);

    // The code offset of `selector` in the method dictionary of `object`
    // alone (not its supers); false when it has none.
    [[gnu::always_inline]] bool FindMethod(uint16_t obj, uint16_t sel, uint16_t &offset) const {
        return FindMethod(obj, sel, offset, Stamp());
    }
    [[gnu::always_inline]] bool FindMethod(uint16_t obj, uint16_t sel, uint16_t &offset, uint64_t stamp) const {
        const uint16_t handle = W(uint16_t(W(uint16_t(obj + 2 * kObjNode)) + kNodeHandle));
        const uint16_t dict = W(uint16_t(obj + 2 * kObjMethods));
        const Cached &c = methodCache_[CacheSlot(handle, dict, sel)];
        if (c.stamp != stamp || c.handle != handle || c.table != dict || c.selector != sel) [[unlikely]]
            return MethodMiss(obj, sel, handle, dict, offset);
        if (c.found) offset = c.result;
        return c.found;
    }

    void LoadClassTbl();
    void LoadPropOffsets();
    uint16_t NumClasses() const { return numClasses_; }
    uint16_t ClassTable() const { return classTbl_; }
    uint16_t ObjOfs(int k) const { return k >= 0 && k < kPropOffsets ? objOfs_[size_t(k)] : 0; }

    // Names for error texts and the debugger: a selector's from
    // vocabulary 997 (its number when there is none), an object's from its
    // name property ("object" when it has none).
    std::string SelectorName(uint16_t selector);
    std::string ObjectName(uint16_t object) const;

    // Word access to a node and an object.
    uint16_t Node(uint16_t node, uint16_t field) const { return W(uint16_t(node + field)); }
    uint16_t Obj(uint16_t object, uint16_t word) const { return W(uint16_t(object + 2 * word)); }
    void SetObj(uint16_t object, uint16_t word, uint16_t v) { mem_.Rm().Wr16(uint16_t(object + 2 * word), v); }

    // A script resource's bytes (empty when the handle holds nothing).
    std::span<uint8_t> Code(uint16_t handle) { return mem_.HandleSpan(handle); }

    // The translated code of a script resource, null when none was made
    // since its bytes last changed.
    Translation *Translated(uint16_t handle) const {
        auto t = translations_.find(handle);
        return t == translations_.end() ? nullptr : t->second.get();
    }
    Translation *SetTranslated(uint16_t handle, std::unique_ptr<Translation> t) {
        return (translations_[handle] = std::move(t)).get();
    }
    // The one entry point for code that changed or went: drops the
    // translation of `handle` (all of them for 0) and empties the property
    // and method caches. Loading, relocating, undoing the relocation,
    // releasing and disposing call it; so must anything else that writes
    // a script resource's bytes or replaces the scripts wholesale (a
    // restore, a debugger patching code).
    void CodeChanged(uint16_t handle = 0);
    // Moves on every CodeChanged: a translation taken at one epoch is
    // good while the epoch stands and its bytes are still the resource's.
    uint32_t CodeEpoch() const { return epoch_; }
    // Moves on every CodeChanged and whenever any hunk block goes (a handle
    // may then hold other bytes): a cached lookup counts at its stamp only.
    uint64_t Stamp() const { return (uint64_t(epoch_) << 40) + mem_.Disposals(); }

    // A machine frame running in a script resource pins it: when the
    // script is disposed meanwhile, its resource stays intact (relocated
    // and locked) until the last frame leaves it.
    void Pin(uint16_t handle) {
        for (auto &p : pins_)
            if (p.first == handle) {
                ++p.second;
                return;
            }
        pins_.push_back({handle, 1});
    }
    void Unpin(uint16_t handle) {
        for (auto &p : pins_)
            if (p.first == handle && p.second > 1) {
                --p.second;
                return;
            }
        LastUnpin(handle);
    }
    // True when the script owning this resource was disposed while it ran.
    bool Orphaned(uint16_t handle) const { return !orphans_.empty() && orphans_.count(handle) != 0; }

    memory::Memory &Mem() { return mem_; }
    ResourceManager &Res() { return res_; }

private:
    [[noreturn]] void Error(int code, uint16_t a1 = 0, uint16_t a2 = 0);
    [[noreturn]] void Bad(uint16_t number, const char *what);
    void Relocate(uint16_t node, uint16_t handle, uint16_t number);
    void Release(uint16_t handle, uint16_t number);
    void DisposeNode(uint16_t node, bool cloneCheck);

    memory::Memory &mem_;
    ResourceManager &res_;
    uint16_t list_ = 0;
    uint16_t classTbl_ = 0;
    uint16_t numClasses_ = 0;
    std::array<uint16_t, kPropOffsets> objOfs_{};
    bool Pinned(uint16_t handle) const;
    void LastUnpin(uint16_t handle);
    uint16_t FindPropIndex(uint16_t object, uint16_t selector) const;
    uint16_t PropAddrMiss(uint16_t obj, uint16_t sel, uint16_t handle, uint16_t tbl, uint16_t size) const;
    bool MethodMiss(uint16_t obj, uint16_t sel, uint16_t handle, uint16_t dict, uint16_t &offset) const;
    // A word of the data segment.
    uint16_t W(uint16_t a) const {
        const uint8_t *ds = mem_.Rm().Ds().data();
        if (a != 0xFFFF) [[likely]] {
            uint16_t v;
            std::memcpy(&v, ds + a, 2);
            if constexpr (std::endian::native == std::endian::little) return v;
        }
        return uint16_t(ds[a] | ds[uint16_t(a + 1)] << 8);
    }
    bool FindMethodUncached(uint16_t object, uint16_t selector, uint16_t &offset) const;
    std::unordered_map<uint16_t, std::unique_ptr<Translation>> translations_;
    uint32_t epoch_ = 1;
    // Lookups that depend only on a script resource's bytes: the property
    // index of a selector in a selector table (by the table's script node,
    // offset and the object's size) and the method of a selector in a
    // method dictionary (by the dictionary's script node and offset).
    // Direct-mapped; an entry counts only at the epoch it was made.
    struct Cached {
        uint64_t stamp = 0;
        uint16_t handle = 0, table = 0, size = 0, selector = 0;
        uint16_t result = 0;
        bool found = false;
    };
    static constexpr size_t kCacheEntries = 1024;
    static_assert(kCacheEntries == 1u << 10);
    static size_t CacheSlot(uint16_t handle, uint16_t table, uint16_t sel) {
        const uint32_t h = uint32_t(handle) * 0x9E3779B1u ^ uint32_t(table) * 0x85EBCA77u ^ uint32_t(sel) * 0xC2B2AE3Du;
        return h >> 22;  // kCacheEntries slots
    }
    mutable std::vector<Cached> propCache_ = std::vector<Cached>(kCacheEntries);
    mutable std::vector<Cached> methodCache_ = std::vector<Cached>(kCacheEntries);
    std::vector<std::pair<uint16_t, int>> pins_;  // few: one per script with a running frame
    std::map<uint16_t, uint16_t> orphans_;        // pinned resource -> its script number
    std::vector<uint8_t> selNames_;               // vocabulary 997, read on first use
    bool selNamesRead_ = false;
};

}  // namespace qel::interp::script
