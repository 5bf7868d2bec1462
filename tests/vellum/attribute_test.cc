// The attribute table: one row a bit, in bit order, each letter naming its
// own bit only.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "vellum/vellum.h"

namespace sorvan::vellum::testing {
namespace {

TEST(AttributeTableTest, EachLetterNamesItsOwnBit) {
    std::set<char> letters;
    uint16_t withoutLetter = 0;
    for (int i = 0; i < ATTRIBUTE_BIT_COUNT; ++i) {
        const AttributeBit& bit = ATTRIBUTE_BITS[i];
        EXPECT_EQ(bit.mask, 1u << i) << i;
        EXPECT_NE(std::string(bit.words), "") << i;
        if (bit.letter == '\0') {
            withoutLetter = static_cast<uint16_t>(withoutLetter | bit.mask);
            continue;
        }
        EXPECT_TRUE(letters.insert(bit.letter).second) << bit.letter;
        EXPECT_EQ(attributeMaskOfLetter(bit.letter), bit.mask) << bit.letter;
    }
    EXPECT_EQ(attributesWithoutLetter(), withoutLetter);
    EXPECT_EQ(letters.size(), 15u);
    // No other character names a bit.
    for (int c = 0; c < 256; ++c) {
        const char letter = static_cast<char>(c);
        if (!letters.count(letter)) {
            EXPECT_EQ(attributeMaskOfLetter(letter), 0) << c;
        }
    }
}

}  // namespace
}  // namespace sorvan::vellum::testing
