/*
 * Checks crc32 against fixed pairs of text and checksum, and checks that crc32Update, fed a text
 * in two pieces, gives the same value as one crc32 call.
 */
#include "support/crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace sorvan {
namespace {

uint32_t crcOf(const std::string& s) { return crc32(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

TEST(Crc32, KnownCheckValues) {
    struct Case {
        std::string text;
        uint32_t crc;
    };
    const Case cases[] = {
        {"", 0x00000000u},
        {"a", 0xe8b7be43u},
        {"123456789", 0xcbf43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414fa339u},
        {std::string(3, '\0'), 0xff41d912u},
    };
    for (const Case& c : cases) EXPECT_EQ(crcOf(c.text), c.crc) << c.text;
}

TEST(Crc32, PiecesGiveTheCrcOfTheWhole) {
    const std::string text = "Sorvan Version 3 Data File\x1A";
    // Both ends are included: split 0 makes the first piece empty and the last split the second,
    // so an empty update must not change the result.
    for (size_t split = 0; split <= text.size(); ++split) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        uint32_t crc = crc32Update(0, bytes, split);
        crc = crc32Update(crc, bytes + split, text.size() - split);
        EXPECT_EQ(crc, crcOf(text)) << split;
    }
}

}  // namespace
}  // namespace sorvan
