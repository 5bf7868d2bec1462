// Small formatting helpers of the output header: network addresses, dates
// written and attribute names. Tested by tests/output/format_test.cc.
#include <cstdio>

#include "output/output.h"
#include "support/months.h"
#include "vellum/dates.h"

namespace sorvan {

namespace {

// `value` in decimal, padded on the left with `fill` to `width` digits.
void appendDecimal(std::string& out, unsigned value, size_t width, char fill) {
    char digits[12];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (n < width) out.append(width - n, fill);
    while (n > 0) out += digits[--n];
}

}  // namespace

std::string formatNetAddress(const vellum::NetAddress& address) {
    char text[48];
    if (address.point != 0)
        std::snprintf(text, sizeof text, "%hu:%hu/%hu.%hu", address.zone, address.net, address.node, address.point);
    else std::snprintf(text, sizeof text, "%hu:%hu/%hu", address.zone, address.net, address.node);
    return text;
}

std::string formatMessageDate(const vellum::DosStamp& stamp) {
    const vellum::CalendarTime t = vellum::calendarOf(stamp);
    // A year field of 0 (1980) stands for no date.
    if (t.year == 1980) return std::string();
    // A month field outside 1 to 12 comes from a damaged header; "???"
    // keeps the rest of the date readable.
    const char* monthName = (t.month >= 1 && t.month <= 12) ? MONTH_NAMES[t.month - 1] : "???";
    // Formatted by hand: it is done for every copy. Every field is
    // unsigned, taken from a few bits of the stamp.
    std::string text;
    text.reserve(24);
    appendDecimal(text, static_cast<unsigned>(t.day), 2, ' ');
    text += ' ';
    text += monthName;
    text += ' ';
    appendDecimal(text, static_cast<unsigned>(t.year), 1, '0');
    text += ' ';
    appendDecimal(text, static_cast<unsigned>(t.hour), 2, '0');
    text += ':';
    appendDecimal(text, static_cast<unsigned>(t.minute), 2, '0');
    text += ':';
    appendDecimal(text, static_cast<unsigned>(t.second), 2, '0');
    return text;
}

std::string formatAttributeNames(uint32_t attribute) {
    std::string names;
    for (const vellum::AttributeBit& bit : vellum::ATTRIBUTE_BITS)
        if (attribute & bit.mask) names += bit.headerName;
    return names;
}

}  // namespace sorvan
