/*
 * Answers time requests from one replaceable function shared by the whole program, and from the
 * host clock while that function is empty.
 */
#include "clock/clock.h"

#include <ctime>

namespace qel::qclock {

static std::function<LocalTime()> &Source() {
    static std::function<LocalTime()> source;
    return source;
}

static LocalTime HostNow() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    LocalTime r;
    // The C library counts years from 1900 and months from 0: 93 and 3 become 1993 and 4.
    r.year = tm.tm_year + 1900;
    r.month = tm.tm_mon + 1;
    r.day = tm.tm_mday;
    r.hour = tm.tm_hour;
    r.minute = tm.tm_min;
    r.second = tm.tm_sec;
    r.weekday = tm.tm_wday;
    return r;
}

LocalTime Now() {
    auto &s = Source();
    return s ? s() : HostNow();
}

void SetFixed(const LocalTime &t) {
    Source() = [t] { return t; };
}

void SetSource(std::function<LocalTime()> source) { Source() = std::move(source); }

void Reset() { Source() = nullptr; }

}  // namespace qel::qclock
