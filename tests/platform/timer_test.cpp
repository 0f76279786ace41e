#include <gtest/gtest.h>

#include <vector>

#include "timer/pump.h"
#include "timer/time_source.h"
#include "timer/timer_chip.h"

namespace qel::timer {
namespace {

struct Counter {
    std::vector<uint32_t> ticks;
    const TimerChip *chip = nullptr;
    static void Run(void *self) {
        auto *c = static_cast<Counter *>(self);
        c->ticks.push_back(c->chip->sysTicks());
    }
};

TEST(TimerChip, ChainsTenOfEveryThirtyThreeTicks) {
    TimerChip chip;
    chip.SetTimerInt();
    EXPECT_EQ(chip.divisor(), kDivisorNormal);
    for (int i = 0; i < 33; ++i) chip.Interrupt();
    EXPECT_EQ(chip.sysTicks(), 33u);
    EXPECT_EQ(chip.chainedCalls(), 10u);
    // Every interrupt is either acknowledged here or by the chained handler.
    EXPECT_EQ(chip.acknowledged() + chip.chainedCalls(), 33u);
    for (int i = 0; i < 33 * 9; ++i) chip.Interrupt();
    EXPECT_EQ(chip.chainedCalls(), 100u);
}

TEST(TimerChip, ServerPeriodsAndSlots) {
    TimerChip chip;
    chip.SetTimerInt();
    Counter a{{}, &chip}, b{{}, &chip};
    EXPECT_EQ(chip.InstallServer(&Counter::Run, &a, 3), InstallResult::Installed);
    EXPECT_EQ(chip.InstallServer(&Counter::Run, &a, 5), InstallResult::AlreadyInstalled);
    EXPECT_EQ(chip.InstallServer(&Counter::Run, &b, 1), InstallResult::Installed);
    for (int i = 0; i < 10; ++i) chip.Interrupt();
    EXPECT_EQ(a.ticks, (std::vector<uint32_t>{3, 6, 9}));
    EXPECT_EQ(b.ticks.size(), 10u);

    Counter c, d, e;
    EXPECT_EQ(chip.InstallServer(&Counter::Run, &c, 1), InstallResult::Installed);
    EXPECT_EQ(chip.InstallServer(&Counter::Run, &d, 1), InstallResult::Installed);
    EXPECT_EQ(chip.InstallServer(&Counter::Run, &e, 1), InstallResult::NoFreeSlot);
    EXPECT_TRUE(chip.DisposeServer(&Counter::Run, &b));
    EXPECT_FALSE(chip.DisposeServer(&Counter::Run, &b));
    EXPECT_EQ(chip.InstallServer(&Counter::Run, &e, 1), InstallResult::Installed);
    EXPECT_EQ(chip.slots()[1].fn, &Counter::Run);
    EXPECT_EQ(chip.slots()[1].context, &e);
}

TEST(TimerChip, FastModeMakesOneTickOfFifteenInterrupts) {
    TimerChip chip;
    chip.SetTimerInt();
    int audio = 0;
    chip.SetAudioService([](void *p) { ++*static_cast<int *>(p); }, &audio);
    chip.SetFastMode();
    EXPECT_EQ(chip.divisor(), kDivisorFast);
    for (int i = 0; i < 15; ++i) chip.Interrupt();
    EXPECT_EQ(chip.sysTicks(), 1u);
    EXPECT_EQ(audio, 14);
    for (int i = 0; i < 15 * 4; ++i) chip.Interrupt();
    EXPECT_EQ(chip.sysTicks(), 5u);
    EXPECT_EQ(audio, 70);
    chip.ResetTimerInt();
    EXPECT_EQ(chip.divisor(), kDivisorStandard);
    chip.Interrupt();
    EXPECT_EQ(chip.sysTicks(), 6u);
}

TEST(Pump, DeliversOnlyAtSafePointsAndNotWhileDisabled) {
    TimerChip chip;
    chip.SetTimerInt();
    VirtualTimeSource clock;
    Pump pump(chip, clock);
    clock.Advance(5);
    EXPECT_EQ(chip.sysTicks(), 0u);  // nothing without a safe point
    {
        InterruptGuard outer(pump);
        {
            InterruptGuard inner(pump);
            pump.Service();
        }
        pump.Service();
        EXPECT_FALSE(pump.interruptsEnabled());
        EXPECT_EQ(chip.sysTicks(), 0u);
    }
    pump.Service();
    EXPECT_EQ(chip.sysTicks(), 5u);  // the held interrupts are not lost

    // The instruction countdown services once per 512 instructions.
    clock.Advance(1);
    for (int i = 0; i < Pump::kInstructionsPerService - 1; ++i) pump.Countdown();
    EXPECT_EQ(chip.sysTicks(), 5u);
    pump.Countdown();
    EXPECT_EQ(chip.sysTicks(), 6u);

    pump.WaitTicks(30);
    EXPECT_EQ(chip.sysTicks(), 36u);
    EXPECT_EQ(clock.delivered(), 36u);
}

TEST(Pump, BreakIsActedOnAtTheNextSafePoint) {
    TimerChip chip;
    VirtualTimeSource clock;
    Pump pump(chip, clock);
    int breaks = 0, polls = 0;
    pump.SetBreakAction([&] { ++breaks; });
    pump.SetHostPoll([&] { ++polls; });
    RequestBreak();
    EXPECT_EQ(breaks, 0);
    pump.Service();
    EXPECT_EQ(breaks, 1);
    pump.Service();
    EXPECT_EQ(breaks, 1);
    EXPECT_EQ(polls, 2);
}

TEST(VirtualTimeSource, CivilTimeFollowsDeliveredInterrupts) {
    TimerChip chip;
    chip.SetTimerInt();
    VirtualTimeSource clock;
    clock.SetEpoch(1993, 12, 31, 23, 59, 59);
    Pump pump(chip, clock);
    int y, mo, d, h, mi, s;
    clock.Now(y, mo, d, h, mi, s);
    EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, s}), (std::vector<int>{1993, 12, 31, 23, 59, 59}));
    clock.Advance(61);  // just over a second at 60 Hz
    pump.Service();
    clock.Now(y, mo, d, h, mi, s);
    EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, s}), (std::vector<int>{1994, 1, 1, 0, 0, 0}));
}

TEST(RealTimeSource, CatchUpIsCapped) {
    RealTimeSource clock(std::chrono::milliseconds(0));
    // With no catch-up allowed, a long gap never turns into a burst.
    clock.WaitNext(kDivisorNormal);
    EXPECT_LE(clock.Due(kDivisorNormal), 1u);
}

// Polled as often as the machine's safe points poll it, the real clock
// still delivers every interrupt that falls due, no more and no fewer:
// the cheap "nothing due yet" answers must never swallow one.
TEST(RealTimeSource, RapidPollingLosesNoInterrupt) {
    // The bounds come from timestamps taken around the clock's start and
    // around the last ask, so a busy machine that pauses this thread
    // anywhere widens them instead of failing the test.
    const auto start = std::chrono::steady_clock::now();
    RealTimeSource clock;
    const auto built = std::chrono::steady_clock::now();
    uint64_t got = 0;
    do {
        got += clock.Due(kDivisorNormal);
    } while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(120));
    // One more ask after the loop ends collects what fell due on its last turn.
    const auto before = std::chrono::steady_clock::now();
    got += clock.Due(kDivisorNormal);
    const auto after = std::chrono::steady_clock::now();
    const double rate = double(kInputClockHz) / double(kDivisorNormal);
    const double atLeast = std::chrono::duration<double>(before - built).count() * rate;
    const double atMost = std::chrono::duration<double>(after - start).count() * rate;
    EXPECT_GE(double(got), atLeast - 1.0);
    EXPECT_LE(double(got), atMost + 1.0);
}

}  // namespace
}  // namespace qel::timer
