// Tested by tests/vellum/dates_test.cc.
#include "vellum/dates.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <string_view>
#include <vector>

#include "support/months.h"
#include "support/text.h"

namespace sorvan::vellum {

namespace {

using sorvan::MONTH_NAMES;

// A run of 1 to `maxDigits` decimal digits, the whole token.
bool parseNumber(std::string_view token, size_t maxDigits, int& value) {
    // The length limit also keeps the sum far inside int: callers pass 2 or 4, so the largest
    // value is 9999. A bad character after the first leaves the digits before it in `value`.
    if (token.empty() || token.size() > maxDigits) return false;
    value = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

bool parseMonth(std::string_view token, int& month) {
    for (int i = 0; i < 12; ++i) {
        if (sorvan::equalsIgnoreCase(token, MONTH_NAMES[i])) {
            month = i + 1;
            return true;
        }
    }
    return false;
}

bool parseYear(std::string_view token, int& year) {
    if (token.size() == 2) {
        if (!parseNumber(token, 2, year)) return false;
        // The whole conditional is the amount added, so 80 becomes 1980 and 79 becomes 2079.
        year += year >= 80 ? 1900 : 2000;
        return true;
    }
    return token.size() == 4 && parseNumber(token, 4, year);
}

// "HH:MM" or "HH:MM:SS".
bool parseClock(std::string_view token, CalendarTime& t) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    // The index runs one past the last character so that the end of the token closes the last
    // part. "12:" gives an empty second part, which parseNumber refuses.
    for (size_t i = 0; i <= token.size(); ++i) {
        if (i == token.size() || token[i] == ':') {
            parts.push_back(token.substr(start, i - start));
            start = i + 1;
        }
    }
    if (parts.size() != 2 && parts.size() != 3) return false;
    if (!parseNumber(parts[0], 2, t.hour) || !parseNumber(parts[1], 2, t.minute)) return false;
    t.second = 0;
    if (parts.size() == 3 && !parseNumber(parts[2], 2, t.second)) return false;
    // Only upper bounds are needed, since parseNumber accepts no sign. A leap second written as 60
    // is refused.
    return t.hour <= 23 && t.minute <= 59 && t.second <= 59;
}

// Stops at the first bad part and may leave `t` half filled, so parseFtsDate works on a local
// copy. The day is held to 31 whatever the month.
bool parseDayMonthYear(std::string_view d, std::string_view m, std::string_view y, CalendarTime& t) {
    return parseNumber(d, 2, t.day) && t.day >= 1 && t.day <= 31 && parseMonth(m, t.month) && parseYear(y, t.year);
}

}  // namespace

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    static constexpr int MONTH_DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && isLeapYear(year)) return 29;
    // A month outside 1-12 would index outside the table, so callers check it first.
    return MONTH_DAYS[month - 1];
}

CalendarTime dayBefore(const CalendarTime& t) {
    CalendarTime before = t;
    if (t.day != 1) {
        before.day = t.day - 1;
    } else if (t.month > 1) {
        // The month is set before the day because its length decides the day: 2024-03-01 gives
        // 2024-02-29.
        before.month = t.month - 1;
        before.day = daysInMonth(t.year, before.month);
    } else {
        before.year = t.year - 1;
        before.month = 12;
        before.day = 31;
    }
    return before;
}

bool holdsDosDate(int year, int month, int day) {
    // The order matters: the month is checked before daysInMonth uses it as an index.
    return year >= 1980 && year <= 2107 && month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

DosStamp dosStampOf(const CalendarTime& t) {
    int yearField = t.year - 1980;
    if (yearField < 0) yearField = 0;
    // Without this limit 2108 would give 128, whose bit falls off the 16-bit word, and the stamp
    // would read back as 1980.
    if (yearField > 127) yearField = 127;
    DosStamp stamp;
    // 2024-05-17 13:45:31 packs as date 17 + (5 << 5) + (44 << 9) = 22705 and time 15 + (45 << 5)
    // + (13 << 11) = 28079. Seconds are stored halved, so 31 reads back as 30.
    stamp.date = static_cast<uint16_t>((t.day & 0x1F) | ((t.month & 0x0F) << 5) | (yearField << 9));
    stamp.time = static_cast<uint16_t>(((t.second / 2) & 0x1F) | ((t.minute & 0x3F) << 5) | ((t.hour & 0x1F) << 11));
    return stamp;
}

// Unpacks without checking: a damaged stamp can give month 0 or 15, hour 31 or second 62.
CalendarTime calendarOf(const DosStamp& stamp) {
    CalendarTime t;
    t.day = stamp.date & 0x1F;
    t.month = (stamp.date >> 5) & 0x0F;
    t.year = 1980 + (stamp.date >> 9);
    t.second = (stamp.time & 0x1F) * 2;
    t.minute = (stamp.time >> 5) & 0x3F;
    t.hour = stamp.time >> 11;
    return t;
}

bool validDosDate(uint16_t date) {
    const CalendarTime t = calendarOf(DosStamp{date, 0});
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31;
}

static CalendarTime fromTm(const std::tm& tm) {
    CalendarTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    // A leap second (60) becomes 59, so the result stays a time that parseClock accepts.
    t.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
    return t;
}

static std::tm toTm(const CalendarTime& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    return tm;
}

namespace {

// The civil date and time of day `dayOfEra` days into era `era` (eras of
// 400 years from 0000-03-01, proleptic Gregorian) and `clock` seconds into
// that day, in the arithmetic of Int.
template <typename Int>
CalendarTime civilTime(Int era, Int dayOfEra, Int clock) {
    // Years here start on 1 March, which puts the leap day last. The corrections hold that day in
    // its own year: day 1460 gives (1460 - 1) / 365 = 3, not 4.
    const Int yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const Int dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Five months from March take 153 days (31+30+31+30+31). Day 1460 of era 0 is day 365 of its
    // year: shifted is 1827 / 153 = 11, the day 365 - 337 + 1 = 29 and the month 2, so 0004-02-29.
    const Int shifted = (5 * dayOfYear + 2) / 153;  // months from March
    CalendarTime t;
    t.day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
    t.month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
    t.year = static_cast<int>(yearOfEra + era * 400 + (t.month <= 2 ? 1 : 0));
    t.hour = static_cast<int>(clock / 3600);
    t.minute = static_cast<int>(clock / 60 % 60);
    t.second = static_cast<int>(clock % 60);
    return t;
}

CalendarTime calendarOfStamp32(uint32_t value) {
    // Dividing before adding keeps the sum within 32 bits. Value 0 gives day 719468, which lies in
    // era 4 and comes out as 1970-01-01.
    const uint32_t days = value / 86400 + 719468;  // from 0000-03-01
    const uint32_t era = days / 146097;
    return civilTime<uint32_t>(era, days - era * 146097, value % 86400);
}

}  // namespace

CalendarTime calendarOfWallClock(std::time_t value) {
    // Days and seconds of the day, then the civil date of the day count
    // (proleptic Gregorian, eras of 400 years). Every message header takes
    // this way, and it costs a fraction of gmtime_r; values beyond about
    // 35000 years, where int years could overflow, take gmtime_r.
    constexpr std::time_t LIMIT = std::time_t{1} << 40;
    // JAM's 32-bit stamps: the same in 32-bit unsigned arithmetic, which
    // costs less (the days from 0000-03-01 then stay below 2^20).
    if (value >= 0 && value <= 0xFFFFFFFF) return calendarOfStamp32(static_cast<uint32_t>(value));
    if (value < -LIMIT || value > LIMIT) {
        std::tm tm{};
        // gmtime_r fails when the year does not fit its int field; the result then has every field
        // 0.
        if (!gmtime_r(&value, &tm)) return CalendarTime{};
        return fromTm(tm);
    }
    const int64_t seconds = value;
    int64_t days = seconds / 86400;
    int64_t clock = seconds % 86400;
    // Division rounds toward zero, so a time before 1970 leaves a negative remainder. -1 becomes
    // day -1 at second 86399, which is 1969-12-31 23:59:59.
    if (clock < 0) {
        clock += 86400;
        days -= 1;
    }
    days += 719468;  // from 1970-03-01 back to 0000-03-01
    // Rounds down for negative days too: day -1 belongs to era -1, as its day 146096, so dayOfEra
    // is never negative.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    return civilTime<int64_t>(era, days - era * 146097, clock);
}

CalendarTime calendarOfLocal(std::time_t value) {
    std::tm tm{};
    if (!localtime_r(&value, &tm)) return CalendarTime{};
    return fromTm(tm);
}

std::time_t wallClockOf(const CalendarTime& t) {
    std::tm tm = toTm(t);
    return timegm(&tm);
}

std::time_t localTimeStampOf(const CalendarTime& t) {
    std::tm tm = toTm(t);
    // toTm leaves this field 0, which would declare standard time and shift summer stamps by an
    // hour; -1 lets mktime decide from the zone's rules.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

bool parseFtsDate(const char* text, size_t size, CalendarTime& out) {
    size_t length = 0;
    while (length < size && text[length] != '\0') ++length;
    std::string_view s(text, length);
    std::vector<std::string_view> tokens;
    size_t i = 0;
    // Only spaces separate tokens, in runs of any length; trailing ones add no empty token.
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        size_t start = i;
        while (i < s.size() && s[i] != ' ') ++i;
        if (i > start) tokens.push_back(s.substr(start, i - start));
    }
    CalendarTime t;
    bool ok = false;
    // The token count alone picks the form, and either form takes a clock with or without seconds.
    if (tokens.size() == 4) {
        ok = parseDayMonthYear(tokens[0], tokens[1], tokens[2], t) && parseClock(tokens[3], t);
    } else if (tokens.size() == 5) {
        // The weekday must have three characters but is not compared with the date.
        ok = tokens[0].size() == 3 && parseDayMonthYear(tokens[1], tokens[2], tokens[3], t) && parseClock(tokens[4], t);
    }
    // On failure `out` keeps what the caller had in it.
    if (ok) out = t;
    return ok;
}

namespace {

// The 19 characters of the FTS-0001 form of `t` at `out`, when no field is
// negative (always so for a decoded time): written by hand, as this runs
// for every message header. False, with nothing written, otherwise.
bool writeFtsDate(const CalendarTime& t, char* out) {
    if (t.day < 0 || t.hour < 0 || t.minute < 0 || t.second < 0) return false;
    // Month 0, as in an all-zero CalendarTime, prints as the first month instead of indexing
    // before the table.
    const int month = t.month >= 1 && t.month <= 12 ? t.month : 1;
    static constexpr char DIGITS[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    // Value v has its digits at 2 * v, so 7 copies "07" from index 14. The remainder keeps the
    // index inside the table for larger values.
    auto two = [out](size_t at, int v) { std::memcpy(&out[at], &DIGITS[2 * (static_cast<unsigned>(v) % 100)], 2); };
    two(0, t.day);
    out[2] = ' ';
    std::memcpy(&out[3], MONTH_NAMES[month - 1], 3);
    out[6] = ' ';
    // Adding 100 before the second remainder makes a negative year usable: -1 gives 99.
    two(7, ((t.year % 100) + 100) % 100);
    out[9] = ' ';
    out[10] = ' ';
    two(11, t.hour);
    out[13] = ':';
    two(14, t.minute);
    out[16] = ':';
    two(17, t.second);
    return true;
}

// The form of any `t`, NUL-terminated: a negative field gives more than 19
// characters.
void printFtsDate(const CalendarTime& t, char (&buffer)[40]) {
    const int month = t.month >= 1 && t.month <= 12 ? t.month : 1;
    // The remainders bound each number to three characters with its sign, so the text always fits
    // the buffer.
    std::snprintf(buffer, sizeof buffer, "%02d %s %02d  %02d:%02d:%02d", t.day % 100, MONTH_NAMES[month - 1],
                  ((t.year % 100) + 100) % 100, t.hour % 100, t.minute % 100, t.second % 100);
}

}  // namespace

std::string formatFtsDate(const CalendarTime& t) {
    char buffer[40];
    // writeFtsDate adds no NUL, so the length is given here.
    if (writeFtsDate(t, buffer)) return std::string(buffer, 19);
    printFtsDate(t, buffer);
    return buffer;
}

void formatFtsDate(const CalendarTime& t, char (&out)[20]) {
    out[19] = '\0';
    if (writeFtsDate(t, out)) return;
    char buffer[40];
    printFtsDate(t, buffer);
    // The text may be longer or shorter than 19 characters, so the NUL goes after what was copied.
    const size_t n = strnlen(buffer, sizeof out - 1);
    std::memcpy(out, buffer, n);
    out[n] = '\0';
}

}  // namespace sorvan::vellum
