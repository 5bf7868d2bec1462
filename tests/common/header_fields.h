// Filling a MessageHeader by hand, shared by the output and scan tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "vellum/vellum.h"

namespace sorvan::testing_common {

// DOS packed date and time.
inline vellum::DosStamp dosStamp(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    vellum::DosStamp stamp;
    stamp.date = static_cast<uint16_t>(day | month << 5 | (year - 1980) << 9);
    stamp.time = static_cast<uint16_t>(second / 2 | minute << 5 | hour << 11);
    return stamp;
}

// Copies `text` into a header string field, cut to leave its NUL.
template <size_t N>
void setField(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

}  // namespace sorvan::testing_common
