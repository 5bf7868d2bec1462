// Builds *.MSG files byte by byte, independently of the writer, so tests
// can lay out every header field (and damage) as they please.
#pragma once

#include <cstdint>
#include <string>

namespace sorvan::vellum::testing {

struct RawMsg {
    std::string from = "Sender", to = "Recipient", subject = "Subject";
    std::string dateTime = "05 Mar 94  13:07:42";
    uint16_t destNode = 2, origNode = 1, origNet = 200, destNet = 201;
    uint16_t extra[4] = {0, 0, 0, 0};  // the 8 bytes at offset 176
    uint16_t attribute = 0;
    std::string text = "Text\r";
    bool fieldsWithoutNul = false;  // fill string fields to the brim with 'X'

    static void put16(std::string& s, uint16_t v) {
        s.push_back(static_cast<char>(v & 0xFF));
        s.push_back(static_cast<char>(v >> 8));
    }
    static void field(std::string& s, const std::string& v, size_t size, bool full) {
        std::string f = full ? std::string(size, 'X') : v;
        f.resize(size, '\0');
        s += f;
    }
    std::string bytes() const {
        std::string s;
        field(s, from, 36, fieldsWithoutNul);
        field(s, to, 36, fieldsWithoutNul);
        field(s, subject, 72, fieldsWithoutNul);
        field(s, dateTime, 20, false);
        put16(s, 0);
        put16(s, destNode);
        put16(s, origNode);
        put16(s, 0);
        put16(s, origNet);
        put16(s, destNet);
        for (uint16_t v : extra) put16(s, v);
        put16(s, 0);
        put16(s, attribute);
        put16(s, 0);
        return s + text;
    }
};

}  // namespace sorvan::vellum::testing
