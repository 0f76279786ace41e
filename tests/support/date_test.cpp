/*
 * Checks the date class against the standard calendar, known day numbers and tables of texts.
 * Dates are held as day counts in which 1 January 1980 is 1, earlier days are zero or negative,
 * and 0 doubles as "no date". Conversions are tested in both directions, and bad input is expected
 * to give the same day number as an empty date. The text tests fix the clock, since a two-digit
 * year depends on the current century.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "clock/clock.h"
#include "support/date.h"

namespace {

using qel::support::Date;

// Every day from 1900 to 2100 against the standard library's calendar:
// the day number is the count of days since 31 December 1979.
TEST(Date, AgreesWithTheCalendarFrom1900To2100) {
    using namespace std::chrono;
    // Day 0 of the count, so that 1 January 1980 comes out as 1 and 30 December 1979 as -1.
    const sys_days day0 = sys_days(year(1979) / 12 / 31);
    int bad = 0;
    for (sys_days d = sys_days(year(1900) / 1 / 1); d <= sys_days(year(2100) / 12 / 31); d += days(1)) {
        year_month_day ymd(d);
        int y = int(ymd.year()), m = int(unsigned(ymd.month())), dd = int(unsigned(ymd.day()));
        int32_t expect = static_cast<int32_t>((d - day0).count());
        Date date(y, m, dd);
        int sy, sm, sd, sw;
        Date::FromDays(expect).Split(&sy, &sm, &sd, &sw);
        // The library counts Sunday as 0 while Split counts it as 1, so Tuesday is 3.
        int wd = static_cast<int>(weekday(d).c_encoding()) + 1;
        if (date.Days() != expect || sy != y || sm != m || sd != dd || sw != wd) {
            // Reports the first four mismatches in detail; the rest are just counted, so one
            // broken rule does not flood the output.
            if (++bad < 5)
                ADD_FAILURE() << y << "-" << m << "-" << dd << " gives " << date.Days() << ", want " << expect;
        }
    }
    EXPECT_EQ(bad, 0);
}

// Before the Gregorian reform the calendar is Julian; the day numbers are
// Julian day numbers less 2444239.
TEST(Date, JulianCalendarAndTheReform) {
    struct Case {
        int y, m, d;
        int32_t days;
    };
    // 4 and 15 October 1582 have consecutive numbers, as the ten dates between them were dropped.
    // The rows after the 15th check that the new calendar holds for the rest of that month.
    const Case cases[] = {
        {1, 1, 1, 1721424 - 2444239},      {1000, 1, 1, 2086308 - 2444239},
        {1582, 10, 4, 2299160 - 2444239},   // last Julian day
        {1582, 10, 15, 2299161 - 2444239},  // first Gregorian day
        {1582, 10, 20, 2299166 - 2444239}, {1582, 10, 24, 2299170 - 2444239},
        {1582, 10, 25, 2299171 - 2444239}, {1980, 1, 1, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Date(c.y, c.m, c.d).Days(), c.days) << c.y << "-" << c.m << "-" << c.d;
        int y, m, d;
        Date::FromDays(c.days).Split(&y, &m, &d);
        // Packs the date into one number, such as 15821015, so a single check covers all three
        // parts.
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d) << c.days;
    }
    EXPECT_EQ(Date(1980, 1, 1).DayOfWeek(), 3);  // Tuesday
}

TEST(Date, Validity) {
    struct Case {
        int y, m, d;
        bool valid;
    };
    // 1900 is no leap year, being divisible by 100 but not by 400; 2000 is one.
    const Case cases[] = {
        {1900, 2, 29, false}, {1993, 2, 29, false}, {2000, 2, 29, true},   {1996, 2, 29, true},
        {1993, 4, 31, false}, {1993, 13, 1, false}, {1993, 0, 1, false},   {1993, 1, 0, false},
        {0, 1, 1, false},     {-5, 1, 1, false},    {1979, 12, 31, false},  // day 0 is "no date"
    };
    for (const Case &c : cases) EXPECT_EQ(Date(c.y, c.m, c.d).IsValid(), c.valid) << c.y << "-" << c.m << "-" << c.d;
}

TEST(Date, ReadsMonthDayYearText) {
    qel::qclock::LocalTime t;
    t.year = 1993;
    qel::qclock::SetFixed(t);
    struct Case {
        const char *text;
        Date expect;
    };
    // The year needs exactly two or four digits, so 3, 199 and 19934 are refused. Spaces may pad a
    // number, but blank fields give no date, and a number too long for an int must not wrap into a
    // valid month.
    const Case cases[] = {
        {"12/25/93", Date(1993, 12, 25)},
        {"12/25/1993", Date(1993, 12, 25)},
        {"12-25-1993", Date(1993, 12, 25)},
        {" 1/ 5/93", Date(1993, 1, 5)},
        {"12/25/199", Date()},
        {"12/25/19934", Date()},
        {"12/25/3", Date()},
        {"12/25", Date()},
        {"", Date()},
        {"        ", Date()},
        {"  /  /  ", Date()},
        {"2/30/93", Date()},
        {"99999999999/1/1993", Date()},
    };
    for (const Case &c : cases) EXPECT_EQ(Date(c.text).Days(), c.expect.Days()) << '"' << c.text << '"';
    t.year = 2026;
    qel::qclock::SetFixed(t);
    EXPECT_EQ(Date("12/25/93"), Date(2093, 12, 25));  // the current century
    qel::qclock::Reset();
}

TEST(Date, Formats) {
    const Date d(1993, 1, 5);
    struct Case {
        uint32_t flags;
        const char *text;
    };
    const Case cases[] = {
        {0x1 | 0x8 | 0x40 | 0x100 | 0x2000 | 0x10000, "01/05/93"},
        {0x4 | 0x20 | 0x80 | 0x100 | 0x4000, "Tuesday January 5, 1993"},
        {0, "Tue 1993 Jan 5"},  // every group's default
        {0x1 | 0x8 | 0x80 | 0x800 | 0x1000 | 0x10000, "1993-01-05"},
        {0x1 | 0x20 | 0x400 | 0x4000, "5 January 1993"},
        {0x1 | 0x10 | 0x200 | 0x2000, "Jan/1993"},
        {0x2 | 0x8 | 0x100 | 0x8000, "Tue 1 5 1993"},
    };
    for (const Case &c : cases) EXPECT_STREQ(d.Format(c.flags), c.text) << std::hex << c.flags;
    // The flags are ignored for an empty date. The result is a blank form that the text
    // constructor reads back as no date.
    EXPECT_STREQ(Date().Format(0x4 | 0x20), "  /  /  ");
}

TEST(Date, AddMonthsAndFlagMerging) {
    struct Case {
        Date from;
        int n;
        Date to;
    };
    // The day of the month is kept, never moved: 31 January plus one month has no matching day and
    // gives no date. Going back 25 months from January 1993 takes 24 to January 1991 and one more
    // to December 1990.
    const Case cases[] = {
        {Date(1993, 1, 31), 1, Date()},
        {Date(1993, 1, 15), -1, Date(1992, 12, 15)},
        {Date(1993, 1, 15), 12, Date(1994, 1, 15)},
        {Date(1993, 1, 15), -25, Date(1990, 12, 15)},
        {Date(1992, 1, 29), 1, Date(1992, 2, 29)},
        {Date(1, 1, 1), -1, Date()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.from.AddMonths(c.n).Days(), c.to.Days())
            << c.from.Format(0x1 | 0x8 | 0x100 | 0x2000) << " + " << c.n;

    uint32_t stored = 0x4 | 0x20 | 0x80 | 0x100 | 0x4000;
    EXPECT_EQ(Date::SetFormatFlags(stored, 0x8 | 0x2000), 0x4u | 0x8 | 0x80 | 0x100 | 0x2000);
    EXPECT_EQ(Date::SetFormatFlags(stored, 0), stored);
}

}  // namespace
