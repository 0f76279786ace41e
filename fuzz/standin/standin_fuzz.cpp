// The stand-in driver file parser, and a call of whatever the image is,
// on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "drivers/drivers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qel::interp::drivers::ParseStandIn(std::span<const uint8_t>(data, size));
    // An empty input has no data[0] to choose a kind from, and 0xFFFF is the same upper bound
    // LoadHandle puts on a driver file.
    if (size == 0 || size > 0xFFFF) return 0;
    qel::interp::memory::MemoryConfig mc;
    mc.hunkParagraphs = 0x1100;
    qel::interp::memory::Memory m(mc);
    m.InitMem(0xFFFF);
    uint16_t h = m.NeedHandle(uint32_t(size));
    m.ClearHandle(h);
    std::memcpy(m.HandleSpan(h).data(), data, size);
    m.LockHandle(h);
    qel::interp::drivers::DriverTable table;
    // The remainder keeps the kind within the enumerators 1 to 6: a first byte of 7 gives 2,
    // Keyboard.
    qel::interp::drivers::Loaded d{h, m.Deref(h), qel::interp::drivers::Kind(1 + data[0] % 6), &table};
    for (uint16_t fn = 0; fn < 14; ++fn) qel::interp::drivers::CallFn(m, d, fn);
    qel::interp::drivers::Unload(m, d);
    return 0;
}
