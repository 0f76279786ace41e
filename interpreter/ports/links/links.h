// How the input, graphics and palette parts reach the rest of the
// interpreter: fatal errors and alerts (the FaultRoute of errors/route.h),
// the near heap and handle memory,
// resources and script objects. Start-up connects these to the memory
// manager, the resource manager and the object model; tests use the small
// stand-ins of links/test_memory.h.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "errors/route.h"
#include "formats/bytes.h"

namespace qel::interp {

// The emulated near heap (16-bit addresses, never below 1000) and handle
// memory. Host pointers stay valid until the next allocation.
class NearMemory {
public:
    virtual ~NearMemory() = default;
    virtual uint16_t NewPtr(uint16_t size) = 0;  // 0 when there is no room
    virtual void DisposePtr(uint16_t addr) = 0;
    // Host bytes of [addr, addr + size) of the near segment; nullptr when the
    // range leaves the segment.
    virtual uint8_t *Near(uint16_t addr, uint16_t size) = 0;
    virtual uint16_t NewHandle(uint32_t size) = 0;  // 0 when there is no room
    virtual void DisposeHandle(uint16_t h) = 0;
    // Host bytes of a handle's block; empty for a value that is no handle.
    virtual std::span<uint8_t> HandleData(uint16_t h) = 0;
    // Keeps a block in place (its host bytes then stay valid).
    virtual void LockHandle(uint16_t h) {}
};

// Script objects as every interpreter part sees them. A property is named
// either by its selector (Has tells whether the object has it; a property
// the object lacks reads as 0 and takes no writes) or by an entry of the
// property-offset table (entry k names the object's word that the kit's
// table gives: 36 x, 37 y, 38 type, ...). `word` steps to the words after
// the named one, for rectangles kept as four properties in a row.
class ObjectAccess {
public:
    virtual ~ObjectAccess() = default;
    virtual bool Has(uint16_t object, uint16_t selector) = 0;
    virtual uint16_t Get(uint16_t object, uint16_t selector, int word = 0) = 0;
    virtual void Set(uint16_t object, uint16_t selector, uint16_t value, int word = 0) = 0;
    virtual uint16_t GetEntry(uint16_t object, int entry, int word = 0) = 0;
    virtual void SetEntry(uint16_t object, int entry, uint16_t value, int word = 0) = 0;
    // A message without arguments; returns the answer.
    virtual uint16_t Send(uint16_t object, uint16_t selector) = 0;
    // Global variable `n`.
    virtual uint16_t Global(int n) = 0;
    // All of an object's property words, and putting them back.
    virtual std::vector<uint16_t> Save(uint16_t object) = 0;
    virtual void Restore(uint16_t object, const std::vector<uint16_t> &words) = 0;
};

// The property-offset table (vocabulary 994): 55 entries, each the word
// index of a fixed property in every object, defined here once for every
// kernel call that reads one. The kit's offsets.txt names them in this
// order; entries not listed are read by no kernel call.
inline constexpr int kPropOffsetEntries = 55;
enum PropOffset : int {
    kOfsActorX = 0,
    kOfsActorY = 1,
    kOfsSignal = 2,
    kOfsView = 3,
    kOfsLoop = 4,
    kOfsCel = 5,
    kOfsNowSeenTop = 6,     // nsTop, then nsLeft
    kOfsNowSeenBottom = 7,  // nsBottom, then nsRight
    kOfsLastSeen = 8,       // lsTop, lsLeft, lsBottom, lsRight
    kOfsBase = 9,           // brTop, brLeft, brBottom, brRight
    kOfsBaseBottom = 10,    // brBottom
    kOfsUnderBits = 11,
    kOfsXStep = 12,
    kOfsYStep = 13,
    kOfsIllegalBits = 18,
    kOfsClient = 19,  // movers: 19-28, 30 and 31
    kOfsTargetX = 20,
    kOfsTargetY = 21,
    kOfsXMove = 22,
    kOfsYMove = 23,
    kOfsIncLow = 24,
    kOfsIncHigh = 25,
    kOfsTerm = 26,
    kOfsExtra = 27,
    kOfsXAxis = 28,
    kOfsLastX = 30,
    kOfsLastY = 31,
    kOfsJumpXStep = 34,
    kOfsJumpYStep = 35,
    kOfsX = 36,  // events: 36-41
    kOfsY = 37,
    kOfsType = 38,
    kOfsMessage = 39,
    kOfsModifiers = 40,
    kOfsClaimed = 41,
    kOfsZ = 49,
    kOfsSyncTime = 50,
    kOfsSyncCue = 51,
};

// Loaded resources by type and number; empty when missing. The bytes stay
// put until the resource is unloaded.
class Resources {
public:
    virtual ~Resources() = default;
    // The resource's bytes. A missing font or palette gives an empty span;
    // what else is missing may end the game (the session's loader does).
    virtual std::span<uint8_t> Load(uint8_t type, uint16_t number) = 0;
    // Whether the resource exists, without loading it or ending anything.
    virtual bool Has(uint8_t type, uint16_t number) { return !Load(type, number).empty(); }
    virtual void Unload(uint8_t type, uint16_t number) {}
    // Keeps a loaded resource from being purged (or lets it go again).
    virtual void Lock(uint8_t type, uint16_t number, bool lock) {}
};

// Words of the parts' memory blocks (ports, windows, saved bits, palette
// blocks), little-endian like every format of the engine.
using formats::ReadU16;
using formats::WriteU16;

}  // namespace qel::interp
