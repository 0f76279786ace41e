#include "timer/timer_chip.h"

namespace qel::timer {

void TimerChip::SetTimerInt() {
    byteCounter_ = 3;
    wordCounter_ = 11;
    divisor_ = kDivisorNormal;
}

void TimerChip::ResetTimerInt() {
    divisor_ = kDivisorStandard;
    fastCounter_ = 0;
}

void TimerChip::SetFastMode() {
    divisor_ = kDivisorFast;
    fastCounter_ = 15;
}

void TimerChip::Interrupt() {
    // 1. In fast mode only every 15th interrupt is a game tick; the others
    //    service the audio driver.
    if (fastCounter_ != 0) {
        if (--fastCounter_ != 0) {
            ++acknowledged_;
            if (audioService_ != nullptr) {
                ++audioServiceCalls_;
                audioService_(audioContext_);
            }
            return;
        }
        fastCounter_ = 15;
    }
    // 2. The game tick.
    ++sysTicks_;
    if (tickMirror_ != nullptr)
        for (int i = 0; i < 4; ++i) tickMirror_[i] = static_cast<uint8_t>(sysTicks_ >> (8 * i));
    // 3. Chain to the system clock 10 times in 33 ticks.
    if (--byteCounter_ != 0) {
        ++acknowledged_;
    } else if (--wordCounter_ != 0) {
        byteCounter_ = 3;
        ++chainedCalls_;
        if (systemClock_ != nullptr) systemClock_(systemContext_);
    } else {
        byteCounter_ = 3;
        wordCounter_ = 11;
        ++acknowledged_;
    }
    // 4. The servers, in slot order. A server may end the program (an
    // exception through here): the flag is cleared on the way out.
    struct InInterrupt {
        bool &flag;
        explicit InInterrupt(bool &f) : flag(f) { flag = true; }
        ~InInterrupt() { flag = false; }
    } in(inInterrupt_);
    for (Slot &s : slots_) {
        if (s.inUse == 0) continue;
        if (--s.countdown == 0) {
            s.countdown = s.period;
            s.fn(s.context);
        }
    }
}

InstallResult TimerChip::InstallServer(ServerFn fn, void *context, uint16_t period) {
    for (const Slot &s : slots_)
        if (s.inUse != 0 && s.fn == fn && s.context == context) return InstallResult::AlreadyInstalled;
    for (Slot &s : slots_) {
        if (s.inUse != 0) continue;
        s.period = period;
        s.countdown = period;
        s.fn = fn;
        s.context = context;
        s.inUse = 1;
        return InstallResult::Installed;
    }
    return InstallResult::NoFreeSlot;
}

bool TimerChip::DisposeServer(ServerFn fn, void *context) {
    for (Slot &s : slots_) {
        if (s.inUse != 0 && s.fn == fn && s.context == context) {
            s = Slot{};
            return true;
        }
    }
    return false;
}

}  // namespace qel::timer
