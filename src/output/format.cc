// Small formatting helpers of the output header: network addresses, dates
// written and attribute names. Tested by tests/output/format_test.cc.
#include <cstdio>

#include "output/output.h"
#include "support/months.h"
#include "vellum/dates.h"

namespace sorvan {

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
    char text[48];
    std::snprintf(text, sizeof text, "%2d %s %d %02d:%02d:%02d", t.day, monthName, t.year, t.hour, t.minute, t.second);
    return text;
}

std::string formatAttributeNames(uint32_t attribute) {
    std::string names;
    for (const vellum::AttributeBit& bit : vellum::ATTRIBUTE_BITS)
        if (attribute & bit.mask) names += bit.headerName;
    return names;
}

}  // namespace sorvan
