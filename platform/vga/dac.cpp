/*
 * Keeps the colour registers in memory and picks the DAC in use; Dac() looks at the installed
 * pointer on every call, so SetDac() takes effect from the next one.
 */
#include "vga/dac.h"

namespace qel::vga {

void SimulatedDac::Write(int first, int n, const uint8_t *rgb) {
    for (int k = 0; k < n; ++k) {
        const int r = first + k;
        // The triple is skipped too: from first = -1, the second triple goes to register 0.
        if (r < 0 || r >= kRegisters) continue;
        auto &reg = regs_[static_cast<std::size_t>(r)];
        for (int c = 0; c < 3; ++c) reg[static_cast<std::size_t>(c)] = rgb[3 * k + c] & 0x3F;
        ++writes_;
    }
}

void SimulatedDac::Read(int first, int n, uint8_t *rgb) {
    for (int k = 0; k < n; ++k) {
        const int r = first + k;
        for (int c = 0; c < 3; ++c)
            rgb[3 * k + c] =
                (r >= 0 && r < kRegisters) ? regs_[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] : 0;
        // Counts registers out of range as well, unlike writes_.
        ++reads_;
    }
}

SimulatedDac &SharedDac() {
    static SimulatedDac dac;
    return dac;
}

namespace {
VgaDac *installed = nullptr;
}

VgaDac &Dac() { return installed ? *installed : SharedDac(); }
void SetDac(VgaDac *dac) { installed = dac; }

}  // namespace qel::vga
