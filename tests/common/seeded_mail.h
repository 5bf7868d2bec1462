// Seeded mail for tests that run the same messages two ways: texts drawn
// from a small vocabulary of words that occur (some 8-bit: CP866, and
// double-byte pairs), line breaks, now and then a NUL.
#pragma once

#include <iterator>
#include <string>

#include "random_text.h"
#include "vellum/writer.h"

namespace sorvan::testing_common {

inline constexpr const char* SEEDED_WORDS[] = {
    "modem", "isdn",  "qwk",  "os/2", "binkp", "nodelist", "fido",  "echo", "\x8c\xae\xa4\xa5\xac",
    "\xa4\x41\xa4\x61", "zmodem", "sysop", "point", "net",  "mail",  "linux",    "warp",  "hello"};

inline std::string seededText(Random& random) {
    std::string text;
    const size_t words = 5 + random.below(60);
    for (size_t i = 0; i < words; ++i) {
        text += SEEDED_WORDS[random.below(std::size(SEEDED_WORDS))];
        text += random.below(9) == 0 ? "\r" : " ";
    }
    if (random.below(25) == 0) text += std::string(1, '\0') + "after nul modem";
    return text + "\r";
}

// Message `n`: senders, recipients, subjects and the private bit drawn too.
inline vellum::WrittenMessage seededMessage(Random& random, int n) {
    static const char* const kNames[] = {"John Smith", "Sysop", "Anna Point", "All"};
    vellum::WrittenMessage m;
    m.from = kNames[random.below(4)];
    m.to = kNames[random.below(4)];
    m.subject = "Re: " + std::string(random.below(3) == 0 ? "modem" : "talk") + " " + std::to_string(n);
    m.text = seededText(random);
    m.attribute = random.below(4) == 0 ? 1u : 0u;  // private
    m.orig = {2, 250, 101, 0};
    m.dest = {2, 250, 0, 0};
    m.written = vellum::wallClock(1994, 3, 5, 13, 7, 42);
    m.arrived = vellum::wallClock(1994, 3, 5, 14, 0, 0);
    return m;
}

}  // namespace sorvan::testing_common
