#include "timer/pump.h"

#include <csignal>
#include <cstdlib>

namespace qel::timer {

namespace {
volatile std::sig_atomic_t gBreak = 0;
// A second Ctrl-C before the first was acted on (the interpreter is stuck
// away from safe points) ends the program the system's way.
extern "C" void OnInterruptSignal(int sig) {
    if (gBreak != 0) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    gBreak = 1;
}
}  // namespace

void InstallBreakHandler() {
    struct sigaction sa {};
    sa.sa_handler = OnInterruptSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
}
bool BreakRequested() { return gBreak != 0; }
void ClearBreak() { gBreak = 0; }
void RequestBreak() { gBreak = 1; }

void Pump::Service() {
    // Servers never re-enter the pump: a server that waits would otherwise
    // deliver interrupts inside an interrupt.
    if (inService_) return;
    inService_ = true;
    struct Reset {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{inService_};
    if (hostPoll_) hostPoll_();
    if (BreakRequested()) {
        ClearBreak();
        if (breakAction_)
            breakAction_();
        else
            std::exit(1);
    }
    if (disabled_ != 0) return;
    for (uint32_t n = source_.Due(chip_.divisor()); n != 0; --n) chip_.Interrupt();
}

void Pump::Idle() {
    source_.WaitNext(chip_.divisor());
    Service();
}

void Pump::WaitTicks(uint32_t ticks) {
    // With interrupts off the count never moves: waiting would never end.
    if (disabled_ != 0) return;
    const uint32_t start = chip_.sysTicks();
    while (chip_.sysTicks() - start < ticks) Idle();
}

}  // namespace qel::timer
