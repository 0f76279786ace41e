// The script objects of a running machine as the interpreter parts see
// them: the one ObjectAccess every kernel call hands to its part.
#pragma once

#include "links/links.h"
#include "vm/machine.h"

namespace qel::interp::kernel {

// A property by selector is found in the object's selector table; entry k
// of the property-offset table names the object's word at index objOfs[k].
// Messages run through the machine (InvokeMethod) and return its answer.
class MachineObjects final : public ObjectAccess {
public:
    explicit MachineObjects(vm::Machine &m) : m_(m) {}
    bool Has(uint16_t object, uint16_t selector) override;
    uint16_t Get(uint16_t object, uint16_t selector, int word = 0) override;
    void Set(uint16_t object, uint16_t selector, uint16_t value, int word = 0) override;
    uint16_t GetEntry(uint16_t object, int entry, int word = 0) override;
    void SetEntry(uint16_t object, int entry, uint16_t value, int word = 0) override;
    uint16_t Send(uint16_t object, uint16_t selector) override;
    uint16_t Global(int n) override;
    std::vector<uint16_t> Save(uint16_t object) override;
    void Restore(uint16_t object, const std::vector<uint16_t> &words) override;

private:
    uint16_t Address(uint16_t object, int entry, int word) const;
    vm::Machine &m_;
};

}  // namespace qel::interp::kernel
