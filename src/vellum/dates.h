// Date forms of the message bases: DOS packed stamps, the FTS-0001 ASCII
// dateTime, and JAM's "local seconds since 1970".
#pragma once

#include <cstddef>
#include <ctime>
#include <string>

#include "vellum/vellum.h"

namespace sorvan::vellum {

// Calendar fields of a date and time (month 1-12, full year).
struct CalendarTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// True for a leap year of the Gregorian calendar.
bool isLeapYear(int year);
// The days of `month` (1-12) in `year`.
int daysInMonth(int year, int month);
// The date of the day before the date of `t` (its time of day is kept).
// REQUIRES: t holds a date of the calendar.
CalendarTime dayBefore(const CalendarTime& t);

// True when `year`-`month`-`day` is a day of the calendar that a DOS date
// word holds (1980-01-01 to 2107-12-31).
bool holdsDosDate(int year, int month, int day);

// DOS stamp of `t`. Years before 1980 get year field 0 and years after
// 2107 year field 127 (the field has 7 bits); the other fields are kept.
DosStamp dosStampOf(const CalendarTime& t);
CalendarTime calendarOf(const DosStamp& stamp);

// A DOS date word with a month of 1-12 and a day of 1-31.
bool validDosDate(uint16_t date);

// Calendar fields of JAM-style wall-clock seconds (read with gmtime).
CalendarTime calendarOfWallClock(std::time_t value);
// Calendar fields of a real time stamp in the local time zone.
CalendarTime calendarOfLocal(std::time_t value);
// Wall-clock seconds of calendar fields (inverse of calendarOfWallClock).
std::time_t wallClockOf(const CalendarTime& t);
// The real time stamp whose local time has the calendar fields of `t`.
std::time_t localTimeStampOf(const CalendarTime& t);

// Parses an FTS-0001 dateTime: "DD Mon YY  HH:MM:SS" or the older
// "Www DD Mon YY HH:MM" (blanks may be single or double). Two-digit years
// 80-99 are 19xx, 00-79 20xx; four-digit years are taken as written.
// Reads at most `size` bytes and stops at a NUL.
bool parseFtsDate(const char* text, size_t size, CalendarTime& out);

// "DD Mon YY  HH:MM:SS" (19 characters).
std::string formatFtsDate(const CalendarTime& t);
// The same into a stamp field, cut to 19 characters and NUL-terminated.
void formatFtsDate(const CalendarTime& t, char (&out)[20]);

}  // namespace sorvan::vellum
