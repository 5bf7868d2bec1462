// For the state file targets: an input that starts with '#' is the file
// after that byte with the value of every "check" line recomputed over the
// record it ends (from the last line that starts with `recordStart`), so
// that mutated records still reach the parsing behind the check.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "newmail/newmail.h"
#include "support/state_text.h"

namespace sorvan::fuzz {

inline std::string stateFileOf(const uint8_t* data, size_t size, std::string_view recordStart) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.empty() || bytes[0] != '#') return bytes;
    const std::string_view in = std::string_view(bytes).substr(1);
    std::string out;
    size_t record = std::string_view::npos;  // where the open record starts in `out`
    for (size_t pos = 0; pos < in.size();) {
        size_t end = in.find('\n', pos);
        end = end == std::string_view::npos ? in.size() : end + 1;
        const std::string_view line = in.substr(pos, end - pos);
        if (line.starts_with(recordStart)) record = out.size();
        if (line.starts_with("check ") && line.back() == '\n' && record != std::string_view::npos) {
            appendCheckLine(out, newmail::checkValue(std::string_view(out).substr(record)));
            record = std::string_view::npos;
        } else {
            out += line;
        }
        pos = end;
    }
    return out;
}

}  // namespace sorvan::fuzz
