// The system date and time, replaceable for tests.
//
// Programs ask Now() for the local date and time; a test fixes it with
// SetFixed() (or a source function of its own) and clears it with Reset().
#pragma once

#include <functional>

namespace qel::qclock {

struct LocalTime {
    int year = 1980;  // four digits
    int month = 1;    // 1-12
    int day = 1;      // 1-31
    int hour = 0, minute = 0, second = 0;
    int weekday = 2;  // 0 = Sunday ... 6 = Saturday
};

// The current local date and time (from the installed source).
LocalTime Now();

// Makes Now() return a fixed value (the weekday is taken as given).
void SetFixed(const LocalTime &t);
// Makes Now() call a function of the caller's.
void SetSource(std::function<LocalTime()> source);
// Back to the host clock.
void Reset();

}  // namespace qel::qclock
