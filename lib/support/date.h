// Calendar dates as one signed 32-bit day number: 1 January 1980 is day 1,
// so dates compare and subtract as integers. Day 0 means "no date" (and is
// also 31 December 1979, which therefore cannot be told from it). Dates
// from 15 October 1582 on are Gregorian, earlier ones Julian.
#pragma once

#include <compare>
#include <cstdint>

namespace qel::support {

class Date {
public:
    // Format flags, six groups; the flags of a group exclude each other.
    enum : uint32_t {
        NoWeekday = 0x1,
        ShortWeekday = 0x2,
        LongWeekday = 0x4,
        WeekdayMask = 0x7,
        NumericMonth = 0x8,
        ShortMonth = 0x10,
        LongMonth = 0x20,
        MonthMask = 0x38,
        TwoDigitYear = 0x40,
        FourDigitYear = 0x80,
        YearMask = 0xC0,
        OrderMDY = 0x100,
        OrderMY = 0x200,
        OrderDMY = 0x400,
        OrderYMD = 0x800,
        OrderMask = 0xF00,
        DashSep = 0x1000,
        SlashSep = 0x2000,
        TextSep = 0x4000,
        SpaceSep = 0x8000,
        SepMask = 0xF000,
        LeadingZeros = 0x10000,
        NoLeadingZeros = 0x20000,
        ZeroMask = 0x30000,
    };

    Date() = default;
    // The day number of a valid date, else 0. Valid: year > 0, month 1-12,
    // a day the month has (29 February only in leap years).
    Date(int year, int month, int day);
    // Month/day/year text: three runs of digits, anything else skipped
    // before each. A four-digit year is taken as it is; a two-digit one
    // gets the current century (from the clock, so "12/25/93" read in
    // 2026 is 2093); any other year, a missing field or an invalid date
    // gives 0.
    explicit Date(const char *text);
    static Date FromDays(int32_t days) {
        Date d;
        d.days_ = days;
        return d;
    }

    static Date Today();

    int32_t Days() const { return days_; }
    bool IsValid() const { return days_ != 0; }

    // Any output may be null. Weekday runs 1 (Sunday) to 7 (Saturday).
    void Split(int *year, int *month, int *day, int *weekday = nullptr) const;
    int Year() const;
    int Month() const;
    int Day() const;
    int DayOfWeek() const;

    // Moves by n months (n may be negative) keeping the day of the month;
    // 0 when that day does not exist in the target month.
    Date AddMonths(int n) const;

    // The date as text in one shared buffer of 50 characters, overwritten
    // by the next call. Day 0 gives "  /  /  ".
    const char *Format(uint32_t flags) const;

    // Clears in `stored` every group that `flags` touches, then ors `flags`
    // in; returns the new flag word.
    static uint32_t SetFormatFlags(uint32_t stored, uint32_t flags);

    static const char *DayName(int weekday);  // 1-7, "Sunday".."Saturday"
    static const char *MonthName(int month);  // 1-12, "January".."December"
    static bool IsLeapYear(int year);
    static int DaysInMonth(int year, int month);

    friend bool operator==(Date a, Date b) { return a.days_ == b.days_; }
    friend auto operator<=>(Date a, Date b) { return a.days_ <=> b.days_; }

private:
    int32_t days_ = 0;
};

}  // namespace qel::support
