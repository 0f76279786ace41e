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

#include "errors/route.h"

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

// Script objects as the event and port kernels see them: properties found
// through the property-offset table entries (36 x, 37 y, 38 type, ...).
class Objects {
public:
    virtual ~Objects() = default;
    virtual uint16_t GetProperty(uint16_t object, int offsetEntry) = 0;
    virtual void SetProperty(uint16_t object, int offsetEntry, uint16_t value) = 0;
};

inline constexpr int kOfsX = 36;
inline constexpr int kOfsY = 37;
inline constexpr int kOfsType = 38;
inline constexpr int kOfsMessage = 39;
inline constexpr int kOfsModifiers = 40;

// Loaded resources by type and number; empty when missing. The bytes stay
// put until the resource is unloaded.
class Resources {
public:
    virtual ~Resources() = default;
    virtual std::span<uint8_t> Load(uint8_t type, uint16_t number) = 0;
    virtual void Unload(uint8_t type, uint16_t number) {}
};

inline uint16_t Rd16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void Wr16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace qel::interp
