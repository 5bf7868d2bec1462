// The English month abbreviations that dates in message headers, topic
// files and the run record are written with.
#pragma once

namespace sorvan {

// MONTH_NAMES[0] is January.
inline constexpr const char* MONTH_NAMES[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace sorvan
