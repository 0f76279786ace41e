/*
 * Turns calendar dates into one day number and back, and writes that number as text. Construction
 * from parts, from text or from the clock ends in the year/month/day constructor, which does the
 * full validation and leaves the number at 0 for a rejected date. Split is the reverse
 * calculation, and the field accessors, AddMonths and Format build on it. Both directions change
 * calendar at 15 October 1582, so a change to one formula must be matched in the other.
 */
#include "support/date.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "clock/clock.h"

namespace qel::support {

namespace {

const char *const kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char *const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const int kMonthLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The first Gregorian day: as the constructor computes it before its
// correction, and as a corrected day number (Julian day 2299161).
constexpr int32_t kGregorianUncorrected = -145068;
// Ten less than the uncorrected value, because the correction for 1582 is 2 - 15 + 3 = -10. The
// Julian 4 October 1582 gets -145079, so the numbers run on without a gap.
constexpr int32_t kGregorianDay = -145078;
constexpr int32_t kJulianDayOfDay0 = 2444239;

// Rounds toward minus infinity, where a bare cast would round toward zero; the two differ for the
// negative values that Split meets with very early day numbers.
int32_t Floor(double x) { return static_cast<int32_t>(std::floor(x)); }

}  // namespace

bool Date::IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int Date::DaysInMonth(int year, int month) {
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kMonthLengths[month - 1];
}

const char *Date::DayName(int weekday) { return weekday >= 1 && weekday <= 7 ? kDayNames[weekday - 1] : ""; }
const char *Date::MonthName(int month) { return month >= 1 && month <= 12 ? kMonthNames[month - 1] : ""; }

Date::Date(int year, int month, int day) {
    if (year <= 0 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return;
    // January and February count as the end of the previous year, so the leap day comes last and
    // one formula covers the month lengths.
    int y = month < 3 ? year - 1 : year;
    int m = month < 3 ? month + 13 : month + 1;
    // For 1 January 1980 this is 722829 + 428 + 1 - 723244 = 14. The factor 30.6001 instead of
    // 30.6 keeps products such as 5 * 30.6 = 153 just above the whole number, so rounding cannot
    // lose a day.
    int32_t n = Floor(365.25 * y) + Floor(30.6001 * m) + day - 723244;
    if (n >= kGregorianUncorrected) {
        int32_t a = Floor(y / 100.0);
        // Takes out the century years that are not leap years: with y = 1979, a is 19 and 14 + 2 -
        // 19 + 4 gives day 1.
        n = n + 2 - a + Floor(a / 4.0);
    }
    days_ = n;
}

Date::Date(const char *text) {
    if (!text) return;
    if (std::strcmp(text, "        ") == 0 || std::strcmp(text, "  /  /  ") == 0) return;
    long fields[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    const char *p = text;
    for (int i = 0; i < 3; ++i) {
        while (*p && !std::isdigit(static_cast<unsigned char>(*p))) ++p;
        if (!*p) return;
        long v = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            // The value stops growing at six digits, so a long run cannot overflow, while the
            // digits are still counted for the year test below.
            if (v < 100000) v = v * 10 + (*p - '0');
            ++digits[i];
            ++p;
        }
        fields[i] = v;
    }
    long year = fields[2];
    if (digits[2] == 2)
        year += qclock::Now().year / 100 * 100;
    else if (digits[2] != 4)
        return;
    if (fields[0] > 12 || fields[1] > 31) return;
    *this = Date(static_cast<int>(year), static_cast<int>(fields[0]), static_cast<int>(fields[1]));
}

Date Date::Today() {
    qclock::LocalTime t = qclock::Now();
    return Date(t.year, t.month, t.day);
}

void Date::Split(int *year, int *month, int *day, int *weekday) const {
    int32_t n = days_;
    double j = static_cast<double>(n) + kJulianDayOfDay0;
    // Here the test uses the corrected number, since days_ already holds the correction that is
    // now undone.
    if (n >= kGregorianDay) {
        int32_t a = Floor((j - 1867216.25) / 36524.25);
        j = j + 1 + a - Floor(a / 4.0);
    }
    double b = j + 1524;
    // For day 1, b is 2445777, k 6695, e 2445348 and f 14, which gives day 429 - 428 = 1, month 14
    // - 13 = 1 and year 6695 - 4715 = 1980.
    int32_t k = Floor((b - 122.1) / 365.25);
    int32_t e = Floor(365.25 * k);
    int32_t f = Floor((b - e) / 30.6001);
    int d = static_cast<int>(b - e - Floor(30.6001 * f));
    int m = f > 13.5 ? f - 13 : f - 1;
    int y = m < 3 ? k - 4715 : k - 4716;
    // There is no year 0: the year before 1 is reported as -1.
    if (y <= 0) --y;
    if (year) *year = y;
    if (month) *month = m;
    if (day) *day = d;
    if (weekday) *weekday = DayOfWeek();
}

int Date::Year() const {
    int y;
    Split(&y, nullptr, nullptr);
    return y;
}
int Date::Month() const {
    int m;
    Split(nullptr, &m, nullptr);
    return m;
}
int Date::Day() const {
    int d;
    Split(nullptr, nullptr, &d);
    return d;
}

int Date::DayOfWeek() const {
    // Day 1 gives 3, a Tuesday. The remainder is negative for early days, so day -2 yields 0 and
    // is moved up to 7, Saturday.
    int w = (days_ + 1) % 7 + 1;
    return w <= 0 ? w + 7 : w;
}

Date Date::AddMonths(int n) const {
    int y, m, d;
    Split(&y, &m, &d);
    // Months are counted from year 0, so November 2023 plus 3 is 24276 + 10 + 3 = 24289, which
    // divides back into 2024 and month 2.
    long total = static_cast<long>(y) * 12 + (m - 1) + n;
    long ny = total >= 0 ? total / 12 : -((-total + 11) / 12);
    int nm = static_cast<int>(total - ny * 12) + 1;
    if (ny <= 0 || ny > 1000000) return Date();
    return Date(static_cast<int>(ny), nm, d);
}

uint32_t Date::SetFormatFlags(uint32_t stored, uint32_t flags) {
    const uint32_t groups[] = {WeekdayMask, MonthMask, YearMask, OrderMask, SepMask, ZeroMask};
    // Only touched groups are cleared: 0x110 (short month, MDY) with LongMonth becomes 0x120 and
    // keeps its order.
    for (uint32_t g : groups)
        if (flags & g) stored &= ~g;
    return stored | flags;
}

// Groups without a flag fall back to short weekday, short month, four-digit year, year-month-day
// order, spaces and no leading zeros, so 0 gives "Tue 1980 Jan 1" for day 1.
const char *Date::Format(uint32_t flags) const {
    static char buffer[50];
    if (days_ == 0) {
        std::snprintf(buffer, sizeof buffer, "  /  /  ");
        return buffer;
    }
    int y, m, d, w;
    Split(&y, &m, &d, &w);
    const bool zeros = (flags & LeadingZeros) != 0;
    std::string out;
    if (!(flags & NoWeekday)) {
        std::string name = DayName(w);
        out += (flags & LongWeekday) ? name : name.substr(0, 3);
        out += ' ';
    }
    char num[24];
    std::string month;
    if (flags & NumericMonth) {
        std::snprintf(num, sizeof num, zeros ? "%02d" : "%d", m);
        month = num;
    } else {
        month = MonthName(m);
        if (!(flags & LongMonth)) month = month.substr(0, 3);
    }
    std::snprintf(num, sizeof num, zeros ? "%02d" : "%d", d);
    std::string dayText = num;
    if (flags & TwoDigitYear)
        std::snprintf(num, sizeof num, "%02d", ((y % 100) + 100) % 100);
    else
        std::snprintf(num, sizeof num, "%04d", y);
    std::string yearText = num;

    std::string fields[3];
    int count = 3;
    bool mdy = false;
    if (flags & OrderMDY) {
        fields[0] = month;
        fields[1] = dayText;
        fields[2] = yearText;
        mdy = true;
    } else if (flags & OrderMY) {
        fields[0] = month;
        fields[1] = yearText;
        count = 2;
    } else if (flags & OrderDMY) {
        fields[0] = dayText;
        fields[1] = month;
        fields[2] = yearText;
    } else {
        fields[0] = yearText;
        fields[1] = month;
        fields[2] = dayText;
    }

    // These stand between the date fields only; the weekday keeps its own space. TextSep adds a
    // comma just in MDY order, as in "Tue Jan 1, 1980".
    std::string sep1 = " ", sep2 = " ";
    if (flags & DashSep)
        sep1 = sep2 = "-";
    else if (flags & SlashSep)
        sep1 = sep2 = "/";
    else if (flags & TextSep)
        sep2 = mdy ? ", " : " ";
    out += fields[0];
    out += sep1;
    out += fields[1];
    if (count == 3) {
        out += sep2;
        out += fields[2];
    }
    std::snprintf(buffer, sizeof buffer, "%s", out.c_str());
    return buffer;
}

}  // namespace qel::support
