// Helpers of the JAM deletion tests: small bases written by the writer and
// raw reads of the fixed fields they check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vellum/writer.h"

namespace sorvan::vellum::testing {

// `count` messages numbered in their names, subjects, dates and texts.
inline std::vector<WrittenMessage> numberedMessages(int count) {
    std::vector<WrittenMessage> out;
    for (int i = 1; i <= count; ++i) {
        WrittenMessage m;
        m.from = "From " + std::to_string(i);
        m.to = "All";
        m.subject = "Subject " + std::to_string(i);
        m.orig = NetAddress{2, 200, 1, 0};
        m.written = wallClock(2024, 1, i, 12, 0, 0);
        m.text = "Text " + std::to_string(i) + "\r";
        out.push_back(m);
    }
    return out;
}

// The little-endian 32-bit value at `offset` of `bytes`.
inline uint32_t get32(const std::string& bytes, size_t offset) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes.at(offset + i));
    return v;
}

}  // namespace sorvan::vellum::testing
