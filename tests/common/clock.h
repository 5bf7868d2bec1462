// The fixed local times that tests hand to the program as its clock.
#pragma once

#include <ctime>

namespace sorvan::testing_common {

// The broken-down time of the given date and time (month 1-12), with the
// weekday and the day of the year filled in as the C library does.
inline std::tm fixedTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    std::tm normalised = t;
    const std::time_t seconds = timegm(&normalised);
    gmtime_r(&seconds, &normalised);
    t.tm_wday = normalised.tm_wday;
    t.tm_yday = normalised.tm_yday;
    return t;
}

}  // namespace sorvan::testing_common
