#include "support/environment.h"

#include <gtest/gtest.h>

#include <tuple>

namespace sorvan {
namespace {

auto fieldsOf(const std::tm& t) {
    return std::make_tuple(t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday, t.tm_yday,
                           t.tm_isdst);
}

// The cached clock tells the time systemLocalTime tells, before or after
// the call (a second may turn in between), and so does a copy of it.
TEST(CachedLocalClockTest, TellsTheSystemLocalTime) {
    const CachedLocalClock clock;
    const CachedLocalClock copy = clock;
    for (int i = 0; i < 2000; ++i) {
        const std::tm before = systemLocalTime();
        const std::tm got = i % 2 ? clock() : copy();
        const std::tm after = systemLocalTime();
        EXPECT_TRUE(fieldsOf(got) == fieldsOf(before) || fieldsOf(got) == fieldsOf(after)) << i;
    }
}

}  // namespace
}  // namespace sorvan
