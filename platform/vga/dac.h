// The VGA colour registers: 256 registers of red, green and blue, six bits
// each (0-63).
//
// Programs never reach the hardware. Every writer and reader of colour
// registers goes through one VgaDac, by default a simulated register file
// (SimulatedDac) that the displays read to colour the screen, so the art
// library and the toolkits cannot disagree about the colours shown. Tests
// install a DAC of their own with SetDac().
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qel::vga {

inline constexpr int kRegisters = 256;

class VgaDac {
public:
    virtual ~VgaDac() = default;
    // Writes n registers from register first: 3 x n bytes, red, green,
    // blue, each masked to six bits. Registers past 255 are not written.
    virtual void Write(int first, int n, const uint8_t *rgb) = 0;
    // Reads n registers from register first into 3 x n bytes.
    virtual void Read(int first, int n, uint8_t *rgb) = 0;
    // Waits for the start of n vertical retraces.
    virtual void WaitRetrace(int n) = 0;
};

// A register file in memory. Retrace waits return at once and are counted.
class SimulatedDac : public VgaDac {
public:
    void Write(int first, int n, const uint8_t *rgb) override;
    void Read(int first, int n, uint8_t *rgb) override;
    void WaitRetrace(int n) override { retraces_ += n > 0 ? n : 0; }

    // The three six-bit values of register i.
    std::array<uint8_t, 3> Register(int i) const { return regs_[static_cast<std::size_t>(i & 0xFF)]; }
    // Registers written since construction (a register written twice counts
    // twice), and retraces waited for.
    long RegisterWrites() const { return writes_; }
    long RegisterReads() const { return reads_; }
    long Retraces() const { return retraces_; }

private:
    std::array<std::array<uint8_t, 3>, kRegisters> regs_{};
    long writes_ = 0, reads_ = 0, retraces_ = 0;
};

// The program's DAC: the shared simulated one unless SetDac installed
// another. SetDac(nullptr) goes back to the shared one.
VgaDac &Dac();
void SetDac(VgaDac *dac);
// The shared simulated DAC itself, for displays that show its colours.
SimulatedDac &SharedDac();

}  // namespace qel::vga
