/*
 * Turns the parts' object accesses into reads and writes of 16-bit words in the near heap.
 * Selector access searches the object and tolerates a missing property, while entry access
 * computes the address directly and checks nothing.
 */
#include "kernel/objects.h"

namespace qel::interp::kernel {

bool MachineObjects::Has(uint16_t object, uint16_t selector) { return m_.scripts.GetPropAddr(object, selector) != 0; }

// A property the object lacks reads as 0, so only Has tells it from a stored 0.
uint16_t MachineObjects::Get(uint16_t object, uint16_t selector, int word) {
    const uint16_t a = m_.scripts.GetPropAddr(object, selector);
    return a != 0 ? m_.mem.Rm().Rd16(uint16_t(a + 2 * word)) : 0;
}

void MachineObjects::Set(uint16_t object, uint16_t selector, uint16_t value, int word) {
    // Writing a property the object lacks is silently skipped.
    if (const uint16_t a = m_.scripts.GetPropAddr(object, selector); a != 0)
        m_.mem.Rm().Wr16(uint16_t(a + 2 * word), value);
}

uint16_t MachineObjects::GetEntry(uint16_t object, int entry, int word) {
    return m_.mem.Rm().Rd16(Address(object, entry, word));
}

void MachineObjects::SetEntry(uint16_t object, int entry, uint16_t value, int word) {
    m_.mem.Rm().Wr16(Address(object, entry, word), value);
}

uint16_t MachineObjects::Send(uint16_t object, uint16_t selector) { return m_.InvokeMethod(object, selector); }

uint16_t MachineObjects::Global(int n) { return m_.mem.Rm().Rd16(uint16_t(m_.globalVar + 2 * n)); }

// The object's own size word sets how many words are copied.
std::vector<uint16_t> MachineObjects::Save(uint16_t object) {
    std::vector<uint16_t> w(m_.scripts.Obj(object, script::kObjSize));
    for (size_t i = 0; i < w.size(); ++i) w[i] = m_.scripts.Obj(object, uint16_t(i));
    return w;
}

void MachineObjects::Restore(uint16_t object, const std::vector<uint16_t> &words) {
    for (size_t i = 0; i < words.size(); ++i) m_.scripts.SetObj(object, uint16_t(i), words[i]);
}

// Offsets count words, hence the doubling: object 0x2000, offset 5 and word 1 give 0x200C.
uint16_t MachineObjects::Address(uint16_t object, int entry, int word) const {
    return uint16_t(object + 2 * (m_.scripts.ObjOfs(entry) + word));
}

}  // namespace qel::interp::kernel
