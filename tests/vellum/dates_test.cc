/*
 * Pins down the conversions between CalendarTime and its other forms: FTS date text, packed DOS
 * stamps and counts of seconds. Most checks pass both sides through dump, so a mismatch prints as
 * a readable date. Small tables fix the edge cases by hand, while the long loops compare the
 * arithmetic with timegm, gmtime_r and snprintf over many values. The random loops use fixed
 * seeds, so a failing value comes back on the next run. One WallClockTest sets TZ for the whole
 * process and leaves it set; the checks that run after it do not depend on the zone.
 */
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>
#include <string>

#include <gtest/gtest.h>

#include "support/months.h"
#include "vellum/dates.h"

namespace sorvan::vellum {
namespace {

std::string dump(const CalendarTime& t) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return buffer;
}

// Two-digit years turn over at 80: "79" gives 2079 and "80" gives 1980, while a four-digit year is
// taken as it stands. The form without seconds yields second 0.
TEST(FtsDateTest, ParsesBothFormsAndRejectsTheRest) {
    struct {
        const char* text;
        const char* expected;  // nullptr: does not parse
    } cases[] = {
        {"05 Mar 94  13:07:42", "1994-03-05 13:07:42"},
        {"29 Feb 24  23:59:59", "2024-02-29 23:59:59"},
        {"01 Jan 80  00:00:00", "1980-01-01 00:00:00"},
        {"31 Dec 79  12:00:00", "2079-12-31 12:00:00"},
        {"01 Jan 00  00:00:00", "2000-01-01 00:00:00"},
        {"31 Dec 99  23:59:59", "1999-12-31 23:59:59"},
        {"05 mar 94 13:07:42", "1994-03-05 13:07:42"},
        {"Sat  5 Mar 94 13:07", "1994-03-05 13:07:00"},
        {"Sun 17 Nov 2024 01:02", "2024-11-17 01:02:00"},
        {"", nullptr},
        {"05 Mrz 94  13:07:42", nullptr},
        {"32 Mar 94  13:07:42", nullptr},
        {"00 Mar 94  13:07:42", nullptr},
        {"05 Mar 94  24:00:00", nullptr},
        {"05 Mar 94  13:60:00", nullptr},
        {"05 Mar 94", nullptr},
        {"05 Mar 94  13:07:42 x", nullptr},
        {"Saturday 5 Mar 94 13:07", nullptr},
        {"05 Mar 994  13:07:42", nullptr},
    };
    for (const auto& c : cases) {
        CalendarTime t;
        bool ok = parseFtsDate(c.text, std::strlen(c.text), t);
        if (!c.expected) {
            EXPECT_FALSE(ok) << c.text;
        } else {
            // ASSERT ends the test here, so dump does not read a t left by a failed parse. The
            // rejecting rows use EXPECT, and the loop goes on after them.
            ASSERT_TRUE(ok) << c.text;
            EXPECT_EQ(dump(t), c.expected) << c.text;
        }
    }
}

TEST(FtsDateTest, StopsAtTheFieldSizeAndTheFirstNul) {
    // Exactly 20 characters with no terminating NUL, so only the length passed in can stop the
    // parser. At 20 the seconds read "429"; at 19 they read "42".
    const char field[20] = {'0', '5', ' ', 'M', 'a', 'r', ' ', '9', '4', ' ',
                            ' ', '1', '3', ':', '0', '7', ':', '4', '2', '9'};
    CalendarTime t;
    EXPECT_FALSE(parseFtsDate(field, sizeof field, t));  // the 20th byte joins the clock
    EXPECT_TRUE(parseFtsDate(field, 19, t));
    const char nul[] = "05 Mar 94  13:07:42\0garbage";
    // sizeof counts 28 bytes: 19 of date, the NUL, "garbage" and the closing NUL. The parse
    // succeeds only if everything from the first NUL on is ignored.
    EXPECT_TRUE(parseFtsDate(nul, sizeof nul, t));
    EXPECT_EQ(dump(t), "1994-03-05 13:07:42");
}

// The date packs day, month << 5 and (year - 1980) << 9; the time packs second / 2, minute << 5
// and hour << 11. So 1994 is stored as 14 and second 42 as 21. Years outside the seven-bit range
// become 0 or 127, with month and day kept.
TEST(DosStampTest, PacksFieldsAndClampsTheYear) {
    struct {
        CalendarTime t;
        uint16_t date, time;
    } cases[] = {
        {{1980, 1, 1, 0, 0, 0}, 0x0021, 0x0000},
        {{1994, 3, 5, 13, 7, 42},
         static_cast<uint16_t>(5 | 3 << 5 | 14 << 9),
         static_cast<uint16_t>(21 | 7 << 5 | 13 << 11)},
        {{2107, 12, 31, 23, 59, 59},
         static_cast<uint16_t>(31 | 12 << 5 | 127 << 9),
         static_cast<uint16_t>(29 | 59 << 5 | 23 << 11)},
        {{1975, 6, 15, 12, 0, 0}, static_cast<uint16_t>(15 | 6 << 5), static_cast<uint16_t>(12 << 11)},
        {{2150, 6, 15, 12, 0, 0}, static_cast<uint16_t>(15 | 6 << 5 | 127 << 9), static_cast<uint16_t>(12 << 11)},
    };
    for (const auto& c : cases) {
        DosStamp s = dosStampOf(c.t);
        EXPECT_EQ(s.date, c.date) << dump(c.t);
        EXPECT_EQ(s.time, c.time) << dump(c.t);
    }
    // The way back is exact here because 42 is even. Second 59 is stored as 29, the same as 58.
    EXPECT_EQ(dump(calendarOf(DosStamp{static_cast<uint16_t>(5 | 3 << 5 | 14 << 9),
                                       static_cast<uint16_t>(21 | 7 << 5 | 13 << 11)})),
              "1994-03-05 13:07:42");
}

// The calendar against the C library's: walking back one day at a time from
// 2109-01-01 to 1978-12-31, each date is the day before the one after it,
// the last day of its month is the month's length, and exactly the days
// from 1980 to 2107 are held by a DOS date.
TEST(CalendarTest, AgreesWithTheCLibrary) {
    std::tm tm{};
    tm.tm_year = 2109 - 1900;
    tm.tm_mday = 1;
    const std::time_t kDay = 24 * 60 * 60;
    int checked = 0;
    // timegm reads tm as UTC, so each step of 86400 seconds is exactly one calendar day, with no
    // daylight saving shifts. The first day checked is 2108-12-31.
    for (std::time_t day = timegm(&tm) - kDay; calendarOfWallClock(day).year >= 1978; day -= kDay) {
        const CalendarTime date = calendarOfWallClock(day);
        const CalendarTime next = calendarOfWallClock(day + kDay);
        ASSERT_EQ(dump(dayBefore(next)), dump(date));
        // Checks both directions: the month changes after its last day and after no other, as from
        // 2024-02-29 to 2024-03-01.
        EXPECT_EQ(date.day == daysInMonth(date.year, date.month), next.month != date.month) << dump(date);
        EXPECT_EQ(holdsDosDate(date.year, date.month, date.day), date.year >= 1980 && date.year <= 2107) << dump(date);
        ++checked;
    }
    // Guards against a loop that ended early and so checked little; 1978 to 2108 is 131 years,
    // about 47,800 days.
    EXPECT_GT(checked, 47000);
}

TEST(CalendarTest, LeapYearsAndDaysThatAreNone) {
    const struct {
        int year;
        bool leap;
    } years[] = {{1900, false}, {1980, true}, {1999, false}, {2000, true}, {2024, true}, {2100, false}};
    for (const auto& y : years) EXPECT_EQ(isLeapYear(y.year), y.leap) << y.year;
    const struct {
        int year, month, day;
    } none[] = {{2023, 2, 29}, {2100, 2, 29}, {2024, 4, 31},  {2024, 13, 1},
                {2024, 0, 1},  {2024, 1, 0},  {1979, 12, 31}, {2108, 1, 1}};
    // 1979-12-31 and 2108-01-01 are real days just outside the DOS range; the other rows lie
    // within its years but name no real day.
    for (const auto& d : none)
        EXPECT_FALSE(holdsDosDate(d.year, d.month, d.day)) << d.year << "-" << d.month << "-" << d.day;
    EXPECT_TRUE(holdsDosDate(2024, 2, 29));
}

TEST(DosStampTest, ValidDatesNeedMonthAndDay) {
    EXPECT_TRUE(validDosDate(0x0021));
    EXPECT_TRUE(validDosDate(static_cast<uint16_t>(31 | 12 << 5)));
    EXPECT_FALSE(validDosDate(0));
    EXPECT_FALSE(validDosDate(2));  // zone 2: month 0
    // Month 13 fits the four-bit field, so it has to be refused by value.
    EXPECT_FALSE(validDosDate(static_cast<uint16_t>(1 | 13 << 5)));
    EXPECT_FALSE(validDosDate(static_cast<uint16_t>(0 | 5 << 5)));
}

TEST(WallClockTest, IsIndependentOfTheTimeZone) {
    ::setenv("TZ", "America/New_York", 1);
    ::tzset();
    CalendarTime t{2024, 2, 29, 13, 7, 42};
    std::time_t w = wallClockOf(t);
    // The wall clock is counted as if it were UTC, whatever TZ says.
    EXPECT_EQ(w, 1709212062);
    EXPECT_EQ(dump(calendarOfWallClock(w)), "2024-02-29 13:07:42");
    EXPECT_EQ(dump(calendarOfLocal(localTimeStampOf(t))), "2024-02-29 13:07:42");
    // New York is five hours behind UTC in February, so 13:07:42 there is 18:07:42 UTC and the
    // true time stamp is 18000 seconds larger.
    EXPECT_EQ(localTimeStampOf(t) - w, 5 * 3600);
    EXPECT_EQ(formatFtsDate(t), "29 Feb 24  13:07:42");
    EXPECT_EQ(formatFtsDate(CalendarTime{2001, 1, 9, 0, 0, 0}), "09 Jan 01  00:00:00");
}

// The day arithmetic against gmtime_r: JAM's 32-bit range, both sides of
// 1970, leap days and century years, and values far enough out to take
// the fallback.
TEST(WallClockTest, MatchesGmtime) {
    std::mt19937_64 random(20261218);
    std::vector<std::time_t> values = {0,
                                       -1,
                                       86399,
                                       86400,
                                       951782400 - 1,
                                       951782400,
                                       4102444800,
                                       -2208988800,
                                       4294967295,
                                       1709212062,
                                       -62135596800,
                                       (std::time_t{1} << 40),
                                       (std::time_t{1} << 40) + 1,
                                       -(std::time_t{1} << 40) - 1};
    for (int i = 0; i < 200000; ++i) values.push_back(static_cast<std::time_t>(random() % 4294967296u));
    // Spans -2^41 to 2^41 - 1. The cast comes before the subtraction because the remainder is
    // unsigned and would wrap instead of going negative.
    for (int i = 0; i < 50000; ++i)
        values.push_back(static_cast<std::time_t>(random() % (uint64_t{1} << 42)) - (std::time_t{1} << 41));
    for (std::time_t v : values) {
        std::tm tm{};
        ASSERT_TRUE(gmtime_r(&v, &tm)) << v;
        // tm counts years from 1900 and months from 0.
        CalendarTime want{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
        ASSERT_EQ(dump(calendarOfWallClock(v)), dump(want)) << v;
    }
}

// The hand-written digits against the printf form, also for fields out of
// range or negative.
TEST(WallClockTest, FormatMatchesPrintf) {
    std::mt19937 random(1218);
    auto in = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int i = 0; i < 100000; ++i) {
        CalendarTime t{in(-3000, 3000), in(-2, 14), in(-150, 150), in(-150, 150), in(-150, 150), in(-150, 150)};
        // Every second round replaces the wild fields with ones in normal ranges, so both kinds
        // get 50,000 rounds.
        if (i % 2 == 0) t = CalendarTime{in(1970, 2200), in(1, 12), in(1, 31), in(0, 23), in(0, 59), in(0, 59)};
        char buffer[40];
        // A month outside 1 to 12 is expected to print as January.
        int month = t.month >= 1 && t.month <= 12 ? t.month : 1;
        // The year is brought into 0 to 99 even when negative: -7 gives 93. The other fields keep
        // their sign, so -150 prints as "-50" and the text can grow past 19 characters.
        std::snprintf(buffer, sizeof buffer, "%02d %s %02d  %02d:%02d:%02d", t.day % 100,
                      sorvan::MONTH_NAMES[month - 1], ((t.year % 100) + 100) % 100, t.hour % 100, t.minute % 100,
                      t.second % 100);
        ASSERT_EQ(formatFtsDate(t), buffer) << dump(t);
        // The stamp field gets the same, cut to 19 characters.
        char stamp[20];
        // The filler exposes a missing terminator: strnlen would then return 20, and the
        // comparison with at most 19 characters fails.
        std::memset(stamp, 'x', sizeof stamp);
        formatFtsDate(t, stamp);
        ASSERT_EQ(std::string(stamp, strnlen(stamp, sizeof stamp)), std::string(buffer).substr(0, 19)) << dump(t);
    }
}

}  // namespace
}  // namespace sorvan::vellum
