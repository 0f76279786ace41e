// Registering kernel calls by name: every part of the interpreter lists
// its calls as {name, routine} entries and the kernel table is filled from
// those lists. The name is looked up in the shared table of kernel names
// when the entry is made, at compile time, so an entry whose name is no
// kernel call (or an empty slot) does not compile.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "formats/kernels.h"
#include "vm/machine.h"

namespace qel::interp::vm {

struct KernelEntry {
    consteval KernelEntry(std::string_view name, KernelFn routine) : number(NumberOf(name)), fn(routine) {}

    uint16_t number;
    KernelFn fn;

private:
    static consteval uint16_t NumberOf(std::string_view name) {
        const int n = formats::kernel::Number(name);
        if (n < 0) throw "not the name of a kernel call";
        return uint16_t(n);
    }
};

using KernelEntries = std::span<const KernelEntry>;

// Puts the routines of `entries` into their slots of `t`.
inline void Register(KernelTable &t, KernelEntries entries) {
    for (const KernelEntry &e : entries) t[e.number] = e.fn;
}

// True when `entries` has a routine for kernel call `number`.
inline bool Registers(KernelEntries entries, uint16_t number) {
    for (const KernelEntry &e : entries)
        if (e.number == number) return true;
    return false;
}

}  // namespace qel::interp::vm
