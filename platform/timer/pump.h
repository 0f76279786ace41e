// Delivers due timer interrupts on the interpreter's own thread, only at
// safe points: around kernel calls, every few hundred machine instructions
// (Pump::Countdown) and in every wait loop (Pump::Idle).
#pragma once

#include <cstdint>
#include <functional>

#include "timer/time_source.h"
#include "timer/timer_chip.h"

namespace qel::timer {

class Pump {
public:
    static constexpr int32_t kInstructionsPerService = 512;

    Pump(TimerChip &chip, TimeSource &source) : chip_(chip), source_(source) {}

    // A safe point: polls host input, acts on a pending break, then runs the
    // interrupts that are due unless interrupts are disabled.
    void Service();
    // Wait loops call this once per iteration: waits for the next interrupt
    // (sleeps on the real clock, moves the virtual one) and services.
    void Idle();
    // The machine loop's hook: a decrement and a test. A loop that stores
    // bytes may rather keep its own countdown in a local and call Service
    // every kInstructionsPerService instructions (the member would be
    // reloaded after every byte store).
    void Countdown() {
        if (--countdown_ <= 0) {
            countdown_ = kInstructionsPerService;
            Service();
        }
    }
    // Blocks until the tick count has passed `ticks` more ticks.
    void WaitTicks(uint32_t ticks);

    // Host input (window events) is drained here, on this thread.
    void SetHostPoll(std::function<void()> poll) { hostPoll_ = std::move(poll); }
    // What a break (Ctrl-C) does at the next safe point; the default ends the
    // program with status 1 through exit(), which runs the exit stack.
    void SetBreakAction(std::function<void()> action) { breakAction_ = std::move(action); }

    bool interruptsEnabled() const { return disabled_ == 0; }
    TimerChip &chip() { return chip_; }
    TimeSource &source() { return source_; }

private:
    friend class InterruptGuard;
    TimerChip &chip_;
    TimeSource &source_;
    int32_t countdown_ = kInstructionsPerService;
    int disabled_ = 0;
    bool inService_ = false;
    std::function<void()> hostPoll_;
    std::function<void()> breakAction_;
};

// "Interrupts disabled" for the scope of the guard; guards nest.
class InterruptGuard {
public:
    explicit InterruptGuard(Pump &pump) : pump_(pump) { ++pump_.disabled_; }
    ~InterruptGuard() { --pump_.disabled_; }
    InterruptGuard(const InterruptGuard &) = delete;
    InterruptGuard &operator=(const InterruptGuard &) = delete;

private:
    Pump &pump_;
};

// SIGINT only sets a flag; the pump acts on it at the next safe point.
void InstallBreakHandler();
bool BreakRequested();
void ClearBreak();
void RequestBreak();  // what the signal handler does; also for tests

}  // namespace qel::timer
