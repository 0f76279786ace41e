/*
 * Tells the timer how many interrupts are due and what the date is, from a virtual clock or from
 * the host's. Both sources measure in input clocks of kInputClockHz, and one interrupt takes
 * DivisorValue(divisor) of them. Due hands out interrupts and marks them as consumed, so a caller
 * must deliver what it is given. The real source also runs an optional thread that bumps a counter
 * at a fraction of the interrupt period.
 */
#include "timer/time_source.h"

#include <time.h>

#include <cstdlib>
#include <ctime>
#include <thread>

#include "timer/timer_chip.h"

namespace qel::timer {

namespace {

int64_t ClockNs(clockid_t id) {
    timespec t{};
    clock_gettime(id, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Days since 1970-01-01. Years are counted from March, which puts the leap day last, and grouped
// in 400-year eras of 146097 days. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe
// 135080; 584388 + 135080 - 719468 is 0.
int64_t DaysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil: day 0 gives doe 135080, yoe 369, doy 306 and mp 10, which turns
// back into 1 January 1970. January and February belong to the March-based year before, hence the
// one added to y.
void CivilFromDays(int64_t z, int &y, int &m, int &d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

}  // namespace

void VirtualTimeSource::SetEpoch(int year, int month, int day, int hour, int minute, int second) {
    epoch_[0] = year;
    epoch_[1] = month;
    epoch_[2] = day;
    epoch_[3] = hour;
    epoch_[4] = minute;
    epoch_[5] = second;
}

uint32_t VirtualTimeSource::Due(uint16_t divisor) {
    // With perPoll_ set, time moves by the number of calls and not by the host's clock, so equal
    // runs see equal ticks.
    if (perPoll_ != 0) pending_ += perPoll_;
    // Anything above the 32-bit limit stays in pending_ for the next call.
    const uint32_t n = pending_ > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(pending_);
    pending_ -= n;
    delivered_ += n;
    // Charged at the divisor in force on delivery, so a later change of divisor does not rewrite
    // time already passed.
    pitClocks_ += static_cast<uint64_t>(n) * DivisorValue(divisor);
    return n;
}

void VirtualTimeSource::Now(int &year, int &month, int &day, int &hour, int &minute, int &second) {
    const int64_t base =
        DaysFromCivil(epoch_[0], epoch_[1], epoch_[2]) * 86400 + epoch_[3] * 3600 + epoch_[4] * 60 + epoch_[5];
    const int64_t t = base + static_cast<int64_t>(pitClocks_ / kInputClockHz);
    int64_t days = t / 86400;
    int64_t secs = t % 86400;
    // Division rounds toward zero, so times before 1970 need this: t = -1 gives day 0 and second
    // -1, corrected to day -1 and second 86399, the last second of 1969.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    CivilFromDays(days, year, month, day);
    hour = static_cast<int>(secs / 3600);
    minute = static_cast<int>(secs / 60 % 60);
    second = static_cast<int>(secs % 60);
}

RealTimeSource::RealTimeSource(std::chrono::milliseconds catchUpCap)
    : start_(std::chrono::steady_clock::now()),
      capClocks_(static_cast<uint64_t>(catchUpCap.count()) * kInputClockHz / 1000) {
    // The steady clock is the monotonic one; its coarse twin trails it by up
    // to its resolution (twice that, to be safe). Where the two are not the
    // same clock, the shortcut is never taken.
    timespec res{};
    const bool same = std::chrono::steady_clock::now().time_since_epoch().count() != 0 &&
                      clock_getres(CLOCK_MONOTONIC_COARSE, &res) == 0 &&
                      std::abs(ClockNs(CLOCK_MONOTONIC) - std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                              std::chrono::steady_clock::now().time_since_epoch())
                                                              .count()) < 1000000;
    // The fallback is so large that the shortcut test in Due cannot succeed; half the maximum
    // leaves room to add a clock reading without overflow.
    coarseLag_ = same ? 2 * (static_cast<int64_t>(res.tv_sec) * 1000000000 + res.tv_nsec) : INT64_MAX / 2;
}

RealTimeSource::~RealTimeSource() {
    // The thread uses this object's mutex, condition and counters, so it has to be gone before
    // they are.
    if (beatThread_.joinable()) {
        beatThread_.request_stop();
        beatThread_.join();
    }
}

const std::atomic<uint32_t> *RealTimeSource::Heartbeat() {
    // Started on the first request; later calls return the same counter.
    if (!beatThread_.joinable()) beatThread_ = std::jthread([this](std::stop_token stop) { Beat(stop); });
    return &beat_;
}

void RealTimeSource::Beat(std::stop_token stop) {
    std::unique_lock lock(beatMutex_);
    while (!stop.stop_requested()) {
        const auto period = std::chrono::nanoseconds(beatPeriodNs_.load(std::memory_order_relaxed));
        // The predicate is always false, so the wait ends by timeout or by a stop request, and the
        // next line tells them apart. A changed period takes effect from the following wait.
        beatWake_.wait_for(lock, stop, period, [] { return false; });
        if (stop.stop_requested()) break;
        beat_.fetch_add(1, std::memory_order_release);
    }
}

uint64_t RealTimeSource::ElapsedClocks() const {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count();
    // ns * 1193182 / 1e9 without overflow for centuries of play.
    const uint64_t u = static_cast<uint64_t>(ns);
    // Whole seconds and the remainder are scaled apart; multiplying all of `ns` at once would pass
    // 64 bits after about 4.3 hours.
    return u / 1000000000u * kInputClockHz + u % 1000000000u * kInputClockHz / 1000000000u;
}

uint32_t RealTimeSource::Due(uint16_t divisor) {
    // Coarse time plus its lag is at least the true time; if even that is before nothingBefore_,
    // nothing can be due and the costlier path is skipped. The bound was worked out for
    // dueDivisor_, so another divisor must take the full path.
    if (divisor == dueDivisor_ && ClockNs(CLOCK_MONOTONIC_COARSE) + coarseLag_ < nothingBefore_) return 0;
    const auto t = std::chrono::steady_clock::now();
    const uint64_t ns = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t - start_).count());
    const uint64_t now = ns / 1000000000u * kInputClockHz + ns % 1000000000u * kInputClockHz / 1000000000u;
    // After a long stall, the backlog beyond the cap is dropped instead of arriving as a burst of
    // interrupts.
    if (now - consumed_ > capClocks_) consumed_ = now - capClocks_;
    const uint64_t d = DivisorValue(divisor);
    const uint64_t n = (now - consumed_) / d;
    // Advances by whole interrupts so the remainder carries over: with d = 20000 and 50000 clocks
    // waiting, n is 2 and 10000 clocks stay for the next call.
    consumed_ += n * d;
    // The next interrupt falls due once `now` reaches consumed_ + d: no
    // sooner than this many nanoseconds after t.
    const uint64_t leftNs = (consumed_ + d - now) * 1000000000u / kInputClockHz;
    nothingBefore_ = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count() +
                     static_cast<int64_t>(leftNs) - 1;
    if (divisor != dueDivisor_) {
        // A quarter of the interrupt period, a millisecond at most: an
        // interrupt is delivered at most that late to a loop of safe points.
        const int64_t quarter = static_cast<int64_t>(d * 250000000u / kInputClockHz);
        // A divisor value of 2000 gives about 419 microseconds; 20000 would give 4.19 ms and is
        // held to 1 ms.
        beatPeriodNs_.store(quarter < 1000000 ? quarter : 1000000, std::memory_order_relaxed);
    }
    dueDivisor_ = divisor;
    return static_cast<uint32_t>(n);
}

void RealTimeSource::WaitNext(uint16_t divisor) {
    const uint64_t now = ElapsedClocks();
    const uint64_t next = consumed_ + DivisorValue(divisor);
    // An overdue interrupt needs no wait, and the unsigned subtraction below would wrap.
    if (next <= now) return;
    const uint64_t clocks = next - now;
    // The added nanosecond makes up for the division rounding down. Nothing is consumed here; the
    // next call of Due collects the interrupt.
    std::this_thread::sleep_for(std::chrono::nanoseconds(clocks * 1000000000u / kInputClockHz + 1));
}

// Reads the host's local time, independent of the interrupts delivered, unlike the virtual source.
void RealTimeSource::Now(int &year, int &month, int &day, int &hour, int &minute, int &second) {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    year = tm.tm_year + 1900;
    month = tm.tm_mon + 1;
    day = tm.tm_mday;
    hour = tm.tm_hour;
    minute = tm.tm_min;
    second = tm.tm_sec;
}

}  // namespace qel::timer
