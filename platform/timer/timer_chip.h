// The 60 Hz game timer: a model of interval-timer channel 0 and of the
// interpreter's timer interrupt handler. Nothing here reads host time; a
// TimeSource says how many interrupts are due and the Pump delivers them.
#pragma once

#include <array>
#include <cstdint>

namespace qel::timer {

// Divisors of the 1,193,182 Hz input clock.
inline constexpr uint16_t kDivisorNormal = 0x4DAE;  // 60.0 interrupts a second
inline constexpr uint16_t kDivisorFast = 0x052E;    // about 900 a second
inline constexpr uint16_t kDivisorStandard = 0;     // 65,536: the system rate
inline constexpr uint32_t kInputClockHz = 1193182;
inline constexpr int kServerSlots = 4;

// Effective divisor: 0 stands for 65,536.
constexpr uint32_t DivisorValue(uint16_t d) { return d == 0 ? 65536u : d; }

using ServerFn = void (*)(void *context);

enum class InstallResult { Installed, AlreadyInstalled, NoFreeSlot };

class TimerChip {
public:
    struct Slot {
        uint16_t inUse = 0;
        uint16_t period = 0;
        uint16_t countdown = 0;
        ServerFn fn = nullptr;
        void *context = nullptr;
    };

    // Start-up: chaining counters reset, 60 Hz divisor.
    void SetTimerInt();
    // Exit: the standard rate again, fast mode off.
    void ResetTimerInt();
    // Fast mode for audio devices that need frequent service.
    void SetFastMode();

    // One timer interrupt, steps 1-4 of the handler.
    void Interrupt();

    InstallResult InstallServer(ServerFn fn, void *context, uint16_t period);
    // Frees the slot of fn/context; false when it was not installed.
    bool DisposeServer(ServerFn fn, void *context);

    // Called on the 14 non-tick interrupts of fast mode (audio driver service).
    void SetAudioService(ServerFn fn, void *context) {
        audioService_ = fn;
        audioContext_ = context;
    }
    // Called where the system clock handler would be chained.
    void SetSystemClock(ServerFn fn, void *context) {
        systemClock_ = fn;
        systemContext_ = context;
    }

    // Where a copy of the tick count is kept (little-endian, 4 bytes) for
    // whoever reads it from emulated memory; nullptr for none.
    void SetTickMirror(uint8_t *p) { tickMirror_ = p; }

    uint16_t divisor() const { return divisor_; }
    uint32_t sysTicks() const { return sysTicks_; }
    // The 32-bit tick counter whose address the video driver is given.
    const uint32_t *tickCounter() const { return &sysTicks_; }
    uint32_t chainedCalls() const { return chainedCalls_; }
    uint32_t acknowledged() const { return acknowledged_; }
    uint32_t audioServiceCalls() const { return audioServiceCalls_; }
    uint16_t fastCounter() const { return fastCounter_; }
    bool inInterrupt() const { return inInterrupt_; }
    const std::array<Slot, kServerSlots> &slots() const { return slots_; }

private:
    uint16_t divisor_ = kDivisorStandard;
    uint32_t sysTicks_ = 0;
    uint8_t byteCounter_ = 3;
    uint16_t wordCounter_ = 11;
    uint16_t fastCounter_ = 0;
    std::array<Slot, kServerSlots> slots_{};
    uint32_t chainedCalls_ = 0;
    uint32_t acknowledged_ = 0;
    uint32_t audioServiceCalls_ = 0;
    bool inInterrupt_ = false;
    uint8_t *tickMirror_ = nullptr;
    ServerFn audioService_ = nullptr;
    void *audioContext_ = nullptr;
    ServerFn systemClock_ = nullptr;
    void *systemContext_ = nullptr;
};

}  // namespace qel::timer
