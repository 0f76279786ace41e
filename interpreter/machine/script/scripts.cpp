/*
 * Loads scripts into the near heap, links their objects to their classes and takes all of it down
 * again. A script is brought in the first time its number or one of its classes is asked for, and
 * loading it can in turn load the scripts of its superclasses. Relocate and ResetHunk are a pair:
 * one adds the script's heap address to the words of its code resource, the other takes it off
 * before the resource is let go or used for another node. The list header and the class table must
 * be in place before the first load. Code that is still running is pinned, and its clean-up waits
 * for the last unpin.
 */
#include "script/scripts.h"

#include <algorithm>

#include "errors/errors.h"
#include "formats/bytes.h"
#include "formats/restypes.h"
#include "runtime/strings.h"

namespace qel::interp::script {

using formats::RES_HEAP;
using formats::RES_SCRIPT;
using formats::RES_TEXT;
using formats::RES_VOCAB;

namespace {
constexpr int kMaxChain = 1000;  // supers followed before a chain counts as a loop

// A word of a script or heap resource; the loader checks each table
// against the resource's size before it relies on it, and a word past the
// end reads as 0.
uint16_t Word(std::span<const uint8_t> r, uint32_t off) { return formats::ByteReader(r).U16At(off); }
}  // namespace

Scripts::Scripts(memory::Memory &mem, ResourceManager &res) : mem_(mem), res_(res) {}

// The hook gets the error first; PError follows if the hook returns. Callers have no path for
// carrying on after a failed check.
void Scripts::Error(int code, uint16_t a1, uint16_t a2) {
    if (runError) runError(code, a1, a2);
    Err().PError(0, 0, code, a1, a2);
}

void Scripts::Bad(uint16_t number, const char *what) { Err().Panic(kMsgBadScript, {number, what}); }

// Must be called whenever a code resource is relocated, reset or dropped, since translations and
// remembered lookups depend on its contents. Handle 0 drops all translations, another handle just
// its own; the epoch moves on either way.
void Scripts::CodeChanged(uint16_t handle) {
    ++epoch_;
    if (handle)
        translations_.erase(handle);
    else
        translations_.clear();
}

void Scripts::InitScripts(uint16_t header) {
    CodeChanged();
    // A header passed in is used again at the same address; 0 allocates a new one. Either way the
    // list starts empty, and nodes it held before are not freed here.
    list_ = header != 0 ? header : mem_.NeedPtr(4);
    mem_.Rm().Wr16(list_, 0);
    mem_.Rm().Wr16(uint16_t(list_ + 2), 0);
    pins_.clear();
    orphans_.clear();
}

// A restored heap's list and class table over a fresh machine: every
// translation and cached lookup of the code before it goes.
void Scripts::Adopt(uint16_t header, uint16_t classTbl, uint16_t numClasses) {
    CodeChanged();
    // Unlike InitScripts this leaves the header's words alone, because the restored heap already
    // holds the nodes they point to.
    list_ = header;
    classTbl_ = classTbl;
    numClasses_ = numClasses;
    pins_.clear();
    orphans_.clear();
}

uint16_t Scripts::FindScript(uint16_t number) const { return mem_.FindKey(list_, number); }

uint16_t Scripts::ScriptPtr(uint16_t number) {
    if (uint16_t n = FindScript(number)) return n;
    return LoadScript(number);
}

uint16_t Scripts::LoadScript(uint16_t number) {
    auto &rm = mem_.Rm();
    // The node joins the list before anything is resolved. If a superclass's script refers back to
    // this one, ScriptPtr finds the node and does not load the script a second time.
    uint16_t node = mem_.NeedPtr(kNodeBytes);
    mem_.ClearPtr(node);
    mem_.AddToFront(list_, node, number);

    uint16_t hh = res_.ResLoad(RES_HEAP, number);
    res_.ResLock(RES_HEAP, number, true);  // loading the script must not purge it
    uint16_t sh = res_.ResLoad(RES_SCRIPT, number);
    res_.ResLock(RES_SCRIPT, number, true);
    mem_.LockHandle(sh);
    if (auto o = orphans_.find(sh); o != orphans_.end()) {
        // Still relocated for a frame that outlived its script's disposal.
        ResetHunk(sh);
        orphans_.erase(o);
    }

    // The heap resource: L, N, locals, objects, then the fixups at L.
    std::vector<uint8_t> heap;
    {
        auto h = mem_.HandleSpan(hh);
        // A copy of the bytes, so the resource can be unlocked right away while the checks and
        // fixups below go on reading them.
        heap.assign(h.begin(), h.end());
    }
    res_.ResLock(RES_HEAP, number, false);
    if (heap.size() < 4) Bad(number, "heap resource too short");
    // `len` counts the bytes that go to the near heap; the fixup count and its offsets lie behind
    // them and are not copied there.
    uint32_t len = Word(heap, 0), nLocals = Word(heap, 2);
    if (len < 4 + 2 * nLocals || len + 2 > heap.size()) Bad(number, "heap length or local count out of range");
    uint32_t nFix = Word(heap, len);
    if (len + 2 + 2 * nFix > heap.size()) Bad(number, "heap fixup table out of range");
    for (uint32_t i = 0; i < nFix; ++i)
        if (Word(heap, len + 2 + 2 * i) + 2u > len) Bad(number, "heap fixup out of range");
    std::vector<uint32_t> objects;
    // Objects follow the locals back to back, and the first word that is not the marker ends them.
    // With 3 locals the first object is at 4 + 6 = 10; if it has 20 words, the next is looked for
    // at 50.
    for (uint32_t p = 4 + 2 * nLocals; p + 2 <= len && Word(heap, p) == kMarker;) {
        uint32_t words = Word(heap, p + 2);
        if (words < kObjFixedWords || p + 2 * words > len) Bad(number, "object size out of range");
        objects.push_back(p);
        p += 2 * words;
    }
    {
        auto s = mem_.HandleSpan(sh);
        if (s.size() < 8) Bad(number, "script resource too short");
        // Word 0 of a script resource is the offset of its fixup table, word 6 the number of
        // dispatch entries, which start at 8. Relocate and GetDispatchAddr depend on these checks.
        uint32_t fo = Word(s, 0);
        if (fo + 2 > s.size()) Bad(number, "script fixup table out of range");
        uint32_t n = Word(s, fo);
        if (fo + 2 + 2 * n > s.size()) Bad(number, "script fixup table out of range");
        for (uint32_t i = 0; i < n; ++i)
            if (Word(s, fo + 2 + 2 * i) + 2u > s.size()) Bad(number, "script fixup out of range");
        if (8 + 2u * Word(s, 6) > s.size()) Bad(number, "dispatch table out of range");
    }

    uint16_t base = mem_.NeedPtr(uint16_t(len));
    for (uint32_t i = 0; i < len; ++i) rm.Wr8(uint16_t(base + i), heap[i]);
    rm.Wr16(uint16_t(node + kNodeHeap), base);
    rm.Wr16(uint16_t(node + kNodeLocals), uint16_t(base + 4));
    // Fixed-up words hold offsets from the start of the heap part and become near addresses:
    // 0x0010 with the base at 0x2000 becomes 0x2010.
    for (uint32_t i = 0; i < nFix; ++i) {
        uint16_t a = uint16_t(base + Word(heap, len + 2 + 2 * i));
        rm.Wr16(a, uint16_t(rm.Rd16(a) + base));
    }
    res_.ResUnLoad(RES_HEAP, number);

    for (uint32_t p : objects) {
        uint16_t obj = uint16_t(base + p);
        // In the resource this field is a class number and becomes the class's address. GetClass
        // may load another script here. A superclass in this same script must come earlier in the
        // heap, as its table entry is filled in by its own turn of this loop.
        uint16_t super = GetClass(Obj(obj, kObjSuper));
        SetObj(obj, kObjSuper, super);
        // Read before the field is overwritten with the node below: as loaded, it holds the
        // object's own class number, or kNoClass for an instance.
        uint16_t cls = Obj(obj, kObjNode);
        if (cls == kNoClass) {
            if (!super) Bad(number, "an instance without a class");
            // An instance has no selector table of its own; it borrows its class's, which may lie
            // in another script's resource, so the node is taken along with the offset.
            SetObj(obj, kObjSelectors, Obj(super, kObjSelectors));
            SetObj(obj, kObjSelNode, Obj(super, kObjSelNode));
        } else {
            if (cls >= numClasses_) Bad(number, "class number not in the class table");
            // A table entry is 4 bytes, the object's address and then the script's number. Class 5
            // has its address at offset 20 and its script number at 22.
            rm.Wr16(uint16_t(classTbl_ + 4 * cls), obj);
            SetObj(obj, kObjSelNode, node);
        }
        SetObj(obj, kObjNode, node);
    }

    // Needs the node's heap address, which was set above.
    Relocate(node, sh, number);
    if (Word(mem_.HandleSpan(sh), 4)) res_.ResLoad(RES_TEXT, number);
    return node;
}

void Scripts::Relocate(uint16_t node, uint16_t sh, uint16_t) {
    // The hunk must not be relocated already, or the base would be added twice. The node's address
    // in word 2 serves as the mark of a relocated hunk; 0 means it is as loaded.
    CodeChanged(sh);
    mem_.Rm().Wr16(uint16_t(node + kNodeHandle), sh);
    auto s = mem_.HandleSpan(sh);
    uint16_t base = Node(node, kNodeHeap);
    auto put = [&](uint32_t off, uint16_t v) {
        if (off + 2 > s.size()) return;
        s[off] = uint8_t(v);
        s[off + 1] = uint8_t(v >> 8);
    };
    put(2, node);
    uint32_t fo = Word(s, 0), n = Word(s, fo);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t a = Word(s, fo + 2 + 2 * i);
        put(a, uint16_t(Word(s, a) + base));
    }
}

// For a node whose heap part is already in place: the code resource is loaded and tied to the
// node, while objects, locals and class table stay as they are.
void Scripts::ReloadScript(uint16_t node) {
    uint16_t number = Node(node, kNodeNumber);
    uint16_t sh = res_.ResLoad(RES_SCRIPT, number);
    res_.ResLock(RES_SCRIPT, number, true);
    mem_.LockHandle(sh);
    auto s = mem_.HandleSpan(sh);
    uint32_t fo = Word(s, 0);
    if (s.size() < 8 || fo + 2 + 2u * Word(s, fo) > s.size()) Bad(number, "script fixup table out of range");
    // A nonzero word 2 means the resource still carries an earlier relocation.
    if (Word(s, 2) != 0) ResetHunk(sh);
    Relocate(node, sh, number);
}

void Scripts::ResetHunk(uint16_t handle) {
    CodeChanged(handle);
    auto s = mem_.HandleSpan(handle);
    uint16_t node = Word(s, 2);
    if (!node) return;
    uint16_t base;
    // The orphan entry goes first, since the node named in word 2 may have been freed by then.
    if (auto o = orphans_.find(handle); o != orphans_.end())
        base = o->second;  // its node is gone; the heap address was kept
    else
        base = Node(node, kNodeHeap);
    uint32_t fo = Word(s, 0), n = Word(s, fo);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t a = Word(s, fo + 2 + 2 * i);
        if (a + 2 > s.size()) continue;
        uint16_t v = uint16_t(Word(s, a) - base);
        s[a] = uint8_t(v);
        s[a + 1] = uint8_t(v >> 8);
    }
    // Marks the hunk as unrelocated, so that another reset does nothing.
    s[2] = s[3] = 0;
}

// Must run while the node and its heap part still exist, because the heap address is read from the
// node.
void Scripts::Release(uint16_t handle, uint16_t number) {
    if (Pinned(handle)) {
        // Running still: the resource stays as it is until the frame leaves.
        uint16_t node = Word(mem_.HandleSpan(handle), 2);
        // DisposeNode is about to free the node, so the address needed to undo the relocation is
        // kept here. LastUnpin, or a new load of the script, uses it up.
        orphans_[handle] = node ? Node(node, kNodeHeap) : 0;
        return;
    }
    ResetHunk(handle);
    mem_.UnlockHandle(handle);
    res_.ResLock(RES_SCRIPT, number, false);
}

bool Scripts::Pinned(uint16_t handle) const {
    for (const auto &p : pins_)
        if (p.first == handle) return true;
    return false;
}

void Scripts::LastUnpin(uint16_t handle) {
    auto p = pins_.begin();
    while (p != pins_.end() && p->first != handle) ++p;
    // Nothing more happens while other pins on the handle remain. The emptied entry is replaced by
    // the last one, so the order of `pins_` is not kept.
    if (p == pins_.end() || --p->second > 0) return;
    *p = pins_.back();
    pins_.pop_back();
    auto o = orphans_.find(handle);
    if (o == orphans_.end()) return;
    // The same work Release put off. ResetHunk still needs the orphan entry, so the erase follows
    // it.
    ResetHunk(handle);
    orphans_.erase(o);
    mem_.UnlockHandle(handle);
    // The load-list lock of this resource: whichever script number it has.
    for (uint16_t n : res_.LoadList())
        if (mem_.Rd16({n, kNodeData}) == handle) mem_.Wr8({n, kNodeLocked}, 0);
}

void Scripts::DisposeNode(uint16_t node, bool cloneCheck) {
    auto &rm = mem_.Rm();
    uint16_t number = Node(node, kNodeNumber);
    CodeChanged(Node(node, kNodeHandle));  // the node and its objects go
    // Checked before anything is freed, so the debugger sees the script whole.
    if (cloneCheck && Node(node, kNodeClones) != 0) Error(kErrCloneLeft, number);
    Release(Node(node, kNodeHandle), number);
    // With the address cleared, the next GetClass for one of these classes loads the script again
    // rather than returning freed memory.
    for (uint16_t i = 0; i < numClasses_; ++i)
        if (rm.Rd16(uint16_t(classTbl_ + 4 * i + 2)) == number) rm.Wr16(uint16_t(classTbl_ + 4 * i), 0);
    uint16_t base = Node(node, kNodeHeap);
    if (base) {
        // Bounded by the real size of the block as well, in case the length word in the heap no
        // longer holds its loaded value.
        uint32_t end = base + std::min<uint32_t>(rm.Rd16(base), mem_.PtrSize(base));
        for (uint32_t p = base + 4u + 2u * rm.Rd16(uint16_t(base + 2));
             p + 4 <= end && rm.Rd16(uint16_t(p)) == kMarker;) {
            uint16_t words = rm.Rd16(uint16_t(p + 2));
            // Clears the marker, so an address still held elsewhere does not find a marked object
            // there.
            rm.Wr16(uint16_t(p), 0);
            if (words < kObjFixedWords) break;
            p += 2u * words;
        }
        mem_.DisposePtr(base);
    }
    mem_.DeleteNode(list_, node);
    mem_.DisposePtr(node);
}

void Scripts::DisposeScript(uint16_t number) {
    if (uint16_t node = FindScript(number)) DisposeNode(node, true);
}

void Scripts::DisposeAllScripts() {
    while (uint16_t node = mem_.Rm().Rd16(list_)) DisposeNode(node, false);
}

uint16_t Scripts::GetDispatchAddr(uint16_t script, uint16_t index) {
    uint16_t node = ScriptPtr(script);
    auto s = mem_.HandleSpan(Node(node, kNodeHandle));
    if (index >= Word(s, 6)) Error(kErrDispatch, index);
    // Entry 3, for example, is the word at offset 14.
    return Word(s, 8 + 2u * index);
}

uint16_t Scripts::GetClass(uint16_t number) {
    if (number == kNoClass) return 0;
    if (number >= numClasses_) Error(kErrClass, number);
    auto &rm = mem_.Rm();
    uint16_t entry = uint16_t(classTbl_ + 4 * number);
    // Loading the script fills in the entry as a side effect, so it is read again below; if it is
    // still 0, the script did not define the class.
    if (!rm.Rd16(entry)) ScriptPtr(rm.Rd16(uint16_t(entry + 2)));
    uint16_t obj = rm.Rd16(entry);
    if (!obj) Error(kErrClass, number);
    return obj;
}

uint16_t Scripts::Clone(uint16_t obj) {
    if (!IsObject(obj) || Obj(obj, kObjSize) < kObjFixedWords) Error(kErrNotObject, obj);
    uint16_t bytes = uint16_t(2 * Obj(obj, kObjSize));
    uint16_t copy = mem_.NeedPtr(bytes);
    mem_.NearMemcpy(copy, obj, bytes);
    uint16_t info = Obj(copy, kObjInfo);
    // A clone of a class becomes an instance of that class. A clone of an instance keeps the
    // copied superclass, so it is a sibling and not a child.
    if (info & kInfoClass) {
        SetObj(copy, kObjSuper, obj);
        info &= uint16_t(~kInfoClass);
    }
    SetObj(copy, kObjInfo, uint16_t(info | kInfoClone));
    uint16_t node = Obj(copy, kObjNode);
    // DisposeNode reads this count to report clones that outlive their script, so DisposeClone
    // must lower it again.
    mem_.Rm().Wr16(uint16_t(node + kNodeClones), uint16_t(Node(node, kNodeClones) + 1));
    return copy;
}

void Scripts::DisposeClone(uint16_t obj) {
    if (!IsObject(obj)) Error(kErrNotObject, obj);
    uint16_t info = Obj(obj, kObjInfo);
    // Classes, plain instances and clones marked to be kept are quietly left alone.
    if (!(info & kInfoClone) || (info & kInfoKeep)) return;
    SetObj(obj, kObjMarker, 0);
    uint16_t node = Obj(obj, kObjNode);
    mem_.Rm().Wr16(uint16_t(node + kNodeClones), uint16_t(Node(node, kNodeClones) - 1));
    mem_.DisposePtr(obj);
}

uint16_t Scripts::PropAddrMiss(uint16_t obj, uint16_t sel, uint16_t handle, uint16_t tbl, uint16_t size) const {
    // A failed search is remembered too. The entry keeps the index and not the address, so it
    // serves all objects that share the selector table: index 3 is at `obj` + 6.
    const uint16_t i = FindPropIndex(obj, sel);
    propCache_[CacheSlot(handle, tbl, sel)] = {Stamp(), handle, tbl, size, sel, i, i != 0xFFFF};
    return i != 0xFFFF ? uint16_t(obj + 2 * i) : 0;
}

// The index of `sel` in the selector table of `obj`, 0xFFFF when none.
uint16_t Scripts::FindPropIndex(uint16_t obj, uint16_t sel) const {
    // The table lies in the script of the selector node, which for an instance is its class's. It
    // runs parallel to the object's words, so a position in it is also the property's word number.
    auto s = mem_.HandleSpan(Node(Obj(obj, kObjSelNode), kNodeHandle));
    uint32_t tbl = Obj(obj, kObjSelectors), n = Obj(obj, kObjSize);
    if (tbl >= s.size()) return 0xFFFF;
    n = std::min<uint32_t>(n, uint32_t(s.size() - tbl) / 2);
    // n is cut to the words the resource holds.
    const uint8_t *t = s.data() + tbl;
    for (uint32_t i = 0; i < n; ++i)
        if (formats::ReadU16(t + 2 * i) == sel) return uint16_t(i);
    return 0xFFFF;
}

uint16_t Scripts::GetProperty(uint16_t obj, uint16_t sel) {
    uint16_t a = GetPropAddr(obj, sel);
    if (!a) Error(kErrProperty, sel);
    return mem_.Rm().Rd16(a);
}

void Scripts::SetProperty(uint16_t obj, uint16_t sel, uint16_t v) {
    uint16_t a = GetPropAddr(obj, sel);
    if (!a) Error(kErrProperty, sel);
    mem_.Rm().Wr16(a, v);
}

bool Scripts::MethodMiss(uint16_t obj, uint16_t sel, uint16_t handle, uint16_t dict, uint16_t &offset) const {
    uint16_t off = 0;
    // Looks at this object's own methods alone; going up the superclasses is left to the caller.
    // `offset` is untouched when nothing is found.
    const bool found = FindMethodUncached(obj, sel, off);
    methodCache_[CacheSlot(handle, dict, sel)] = {Stamp(), handle, dict, 0, sel, off, found};
    if (found) offset = off;
    return found;
}

bool Scripts::FindMethodUncached(uint16_t obj, uint16_t sel, uint16_t &offset) const {
    auto s = mem_.HandleSpan(Node(Obj(obj, kObjNode), kNodeHandle));
    // A count word, then 4 bytes for each method, selector and offset. Entry 2 is at `d` + 10.
    uint32_t d = Obj(obj, kObjMethods);
    uint32_t n = Word(s, d);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t p = d + 2 + 4 * i;
        if (p + 4 > s.size()) break;
        if (Word(s, p) == sel) {
            offset = Word(s, p + 2);
            return true;
        }
    }
    return false;
}

bool Scripts::RespondsTo(uint16_t obj, uint16_t sel) {
    if (!IsObject(obj)) Error(kErrNotObject, obj);
    if (GetPropAddr(obj, sel)) return true;
    uint16_t off;
    // Properties were looked up on the object itself, methods also on its superclasses. The step
    // limit ends a chain that loops back on itself.
    for (int i = 0; IsObject(obj) && i < kMaxChain; ++i, obj = Obj(obj, kObjSuper))
        if (FindMethod(obj, sel, off)) return true;
    return false;
}

void Scripts::LoadClassTbl() {
    uint16_t h = res_.ResLoad(RES_VOCAB, 996);
    std::vector<uint8_t> data;
    {
        auto s = mem_.HandleSpan(h);
        data.assign(s.begin(), s.end());
    }
    res_.ResUnLoad(RES_VOCAB, 996);
    // Keeps the size within 16 bits. Bytes beyond the last full entry of 4 are ignored: 402 bytes
    // make 100 classes. An empty table still gets a block, so `classTbl_` has an address.
    if (data.size() > 0xFFF0) data.resize(0xFFF0);
    numClasses_ = uint16_t(data.size() / 4);
    classTbl_ = mem_.NeedPtr(uint16_t(std::max<size_t>(4 * numClasses_, 4)));
    for (size_t i = 0; i < 4u * numClasses_; ++i) mem_.Rm().Wr8(uint16_t(classTbl_ + i), data[i]);
}

void Scripts::LoadPropOffsets() {
    uint16_t h = res_.ResLoad(RES_VOCAB, 994);
    auto s = mem_.HandleSpan(h);
    objOfs_.fill(0);
    // Entries the resource is too short for stay 0.
    for (size_t k = 0; k < objOfs_.size() && 2 * k + 2 <= s.size(); ++k) objOfs_[k] = Word(s, uint32_t(2 * k));
    res_.ResUnLoad(RES_VOCAB, 994);
}

std::string Scripts::SelectorName(uint16_t sel) {
    if (!selNamesRead_) {
        // Set before the check, so a game without the resource is asked just once.
        selNamesRead_ = true;
        if (res_.ResCheck(RES_VOCAB, 997)) {
            auto s = mem_.HandleSpan(res_.ResLoad(RES_VOCAB, 997));
            selNames_.assign(s.begin(), s.end());
            res_.ResUnLoad(RES_VOCAB, 997);
        }
    }
    // Word 0 is the highest selector number, then comes one offset for each selector, leading to a
    // length word and the characters. Selector 3 has its offset at 8. Without a name the number is
    // shown as signed, so 0xFFFF gives "-1".
    if (!selNames_.empty() && sel <= Word(selNames_, 0)) {
        uint32_t at = Word(selNames_, 2 + 2u * sel);
        uint32_t n = Word(selNames_, at);
        if (at + 2 + n <= selNames_.size())
            return std::string(selNames_.begin() + at + 2, selNames_.begin() + at + 2 + n);
    }
    return rtl::Itoa(int16_t(sel));
}

std::string Scripts::ObjectName(uint16_t obj) const {
    // The property holds the address of the text; a missing property and a null address both give
    // "object".
    uint16_t a = GetPropAddr(obj, kNameSelector);
    uint16_t s = a ? mem_.Rm().Rd16(a) : 0;
    if (!s) return "object";
    return mem_.Rm().ReadString(s, 200);
}

}  // namespace qel::interp::script
