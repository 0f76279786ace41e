// Where timer interrupts come from: a virtual clock for reproducible runs
// and a real clock for play.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace qel::timer {

class TimeSource {
public:
    virtual ~TimeSource() = default;
    // Interrupts due at the given divisor since the last call; they count as
    // delivered once returned.
    virtual uint32_t Due(uint16_t divisor) = 0;
    // The interpreter has nothing to do until the next interrupt.
    virtual void WaitNext(uint16_t divisor) = 0;
    // Seconds since midnight and the civil date, for SysTime.
    virtual void Now(int &year, int &month, int &day, int &hour, int &minute, int &second) = 0;
    // A counter that moves at least once a millisecond (and four times per
    // interrupt period) while time passes, so that a safe point which sees it
    // unchanged since its last service may skip asking for due interrupts.
    // Null where every safe point must ask: the virtual clock moves on
    // polls, not on its own.
    virtual const std::atomic<uint32_t> *Heartbeat() { return nullptr; }
};

// Time moves only when told to: by Advance(), by each WaitNext() (one
// interrupt), and optionally by one interrupt every N Due() polls from the
// instruction countdown.
class VirtualTimeSource final : public TimeSource {
public:
    // The civil time at interrupt 0 (default 1 Jan 1990, 00:00:00).
    void SetEpoch(int year, int month, int day, int hour, int minute, int second);
    void Advance(uint32_t interrupts) { pending_ += interrupts; }
    // 0 turns it off.
    void SetInterruptsPerPoll(uint32_t n) { perPoll_ = n; }

    uint32_t Due(uint16_t divisor) override;
    void WaitNext(uint16_t divisor) override { pending_ += 1; }
    void Now(int &year, int &month, int &day, int &hour, int &minute, int &second) override;

    uint64_t delivered() const { return delivered_; }
    uint64_t pitClocks() const { return pitClocks_; }

private:
    uint64_t pending_ = 0;
    uint64_t delivered_ = 0;
    uint64_t pitClocks_ = 0;  // input-clock periods covered by delivered interrupts
    uint32_t perPoll_ = 0;
    int epoch_[6] = {1990, 1, 1, 0, 0, 0};
};

// Steady-clock time. A stall longer than the catch-up cap behaves like lost
// interrupts, not like a burst of them.
class RealTimeSource final : public TimeSource {
public:
    explicit RealTimeSource(std::chrono::milliseconds catchUpCap = std::chrono::milliseconds(250));
    ~RealTimeSource() override;
    RealTimeSource(const RealTimeSource &) = delete;
    RealTimeSource &operator=(const RealTimeSource &) = delete;

    uint32_t Due(uint16_t divisor) override;
    void WaitNext(uint16_t divisor) override;
    void Now(int &year, int &month, int &day, int &hour, int &minute, int &second) override;
    // Started on first use. Its thread only sleeps and counts: it reads and
    // writes nothing but the counter and its own period.
    const std::atomic<uint32_t> *Heartbeat() override;

private:
    uint64_t ElapsedClocks() const;
    void Beat(std::stop_token stop);
    std::chrono::steady_clock::time_point start_;
    uint64_t consumed_ = 0;  // input-clock periods already turned into interrupts
    uint64_t capClocks_;
    // Before this moment (monotonic nanoseconds) no interrupt can be due for
    // `dueDivisor_`. The safe points ask many thousand times a tick; while the
    // coarse clock (cheap to read, a few milliseconds behind at most) is
    // clearly before it, they are answered without the precise clock.
    int64_t nothingBefore_ = 0;
    int64_t coarseLag_ = 0;
    uint16_t dueDivisor_ = 0;
    std::atomic<uint32_t> beat_{0};
    std::atomic<int64_t> beatPeriodNs_{1000000};
    std::mutex beatMutex_;
    std::condition_variable_any beatWake_;
    std::jthread beatThread_;  // last: stopped and joined before the rest goes
};

}  // namespace qel::timer
