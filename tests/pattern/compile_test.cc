/*
 * Checks what the pattern compiler builds from a pattern text: element codes, folded sets, error
 * codes and the element limit. Each case compiles a text into a Pattern and compares its result;
 * for successful ones, dump turns the elements into a short string, so one comparison covers
 * codes, literals and set members. Elements are looked at only after ok() has been confirmed, or
 * asserted, for the pattern.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "pattern/pattern.h"

namespace sorvan {
namespace {

// Element codes in hex; a literal adds 'c', a set its members as hex ranges.
std::string dump(const PatternElements& p) {
    // For example, "[ab]*c" gives "22{61-62} 01'c'": the set code 02 joined with the star bit 20,
    // then a plain literal. An element with both a repeat and an anchor bit still prints as a
    // single code.
    std::string out;
    char buffer[16];
    for (int i = 0; i < p.elementCount; ++i) {
        if (i) out += ' ';
        std::snprintf(buffer, sizeof buffer, "%02x", p.elementCode[i]);
        out += buffer;
        if (p.elementCode[i] & PE_LITERAL) {
            unsigned char c = p.literal[i];
            // Blanks, control bytes and bytes from 7f up are printed in hex so that they stay
            // visible in a failure message.
            if (c > 32 && c < 127) {
                out += '\'';
                out += static_cast<char>(c);
                out += '\'';
            } else {
                std::snprintf(buffer, sizeof buffer, "'%02x'", c);
                out += buffer;
            }
        }
        if (p.elementCode[i] & PE_SET) {
            out += '{';
            const SetTable& t = *p.setTable[i];
            bool first = true;
            for (int c = 0; c < PATTERN_SET_SIZE; ++c) {
                // Members are gathered into maximal runs. For 61, 62, 63 and 78, `end` moves from
                // 61 to 63 and prints "61-63"; the loop then goes on at 64 and later adds ",78".
                // An empty set prints as "{}".
                if (!t[c]) continue;
                int end = c;
                while (end + 1 < PATTERN_SET_SIZE && t[end + 1]) ++end;
                if (!first) out += ',';
                first = false;
                if (end == c) std::snprintf(buffer, sizeof buffer, "%02x", c);
                else std::snprintf(buffer, sizeof buffer, "%02x-%02x", c, end);
                out += buffer;
                c = end;
            }
            out += '}';
        } else if (p.setTable[i]) {
            out += "!table";  // only set elements may own a table
        }
    }
    return out;
}

struct Case {
    const char* text;
    Pattern::ErrorCode result;
    const char* elements;  // checked when the pattern compiled
};

TEST(PatternCompile, ElementsAndResults) {
    // In a set, '$' and '^' after the first place add anchor bits instead of members, so "[$]" has
    // code 0a and no members, and negating it fills 00-fe but keeps the bit. A range takes the
    // byte after '-' even if it is ']': "[a-]x]" reads the empty range 61..5d, then 'x', and only
    // the second ']' closes. Sets end at fe, so ff is never a member.
    const Case cases[] = {
        {"a*", Pattern::NoError, "21'a'"},
        {"a+b", Pattern::NoError, "41'a' 01'b'"},
        {"^a.b$", Pattern::NoError, "04 01'a' 10 01'b' 08"},
        {"$*", Pattern::NoError, "28"},
        {"^+", Pattern::NoError, "44"},
        {".*x", Pattern::NoError, "30 01'x'"},
        {"\\*", Pattern::NoError, "01'*'"},
        {"\\\\", Pattern::NoError, "01'\\'"},
        {"\\[a", Pattern::NoError, "01'[' 01'a'"},
        {"\\.\\^\\$", Pattern::NoError, "01'.' 01'^' 01'$'"},
        {"\\**", Pattern::NoError, "21'*'"},
        {"[abc]", Pattern::NoError, "02{61-63}"},
        {"[a-c]", Pattern::NoError, "02{61-63}"},
        {"[c-a]", Pattern::NoError, "02{}"},
        {"[a-a]", Pattern::NoError, "02{61}"},
        {"[-a]", Pattern::NoError, "02{2d,61}"},
        {"[a-]x]", Pattern::NoError, "02{78}"},
        {"[^a]", Pattern::NoError, "02{00-60,62-fe}"},
        {"[ $]", Pattern::NoError, "0a{20}"},
        {"[$]", Pattern::NoError, "0a{}"},
        {"[^$]", Pattern::NoError, "0a{00-fe}"},
        {"[a^]", Pattern::NoError, "06{61}"},
        {"[\\]]", Pattern::NoError, "02{5d}"},
        {"[\\\\]x", Pattern::NoError, "02{5c} 01'x'"},
        {"[\\-a]", Pattern::NoError, "02{2d,61}"},
        {"[a-\\]]", Pattern::NoError, "02{5d}"},  // range a..'\' is empty; "\]" then does not close
        {"[ab]*c", Pattern::NoError, "22{61-62} 01'c'"},
        {"[0-9]+", Pattern::NoError, "42{30-39}"},
        {"[@-z]", Pattern::NoError, "02{40-7a}"},
        {"[\xf0-\xff]", Pattern::NoError, "02{f0-fe}"},
        {"[\xff]x", Pattern::NoError, "02{} 01'x'"},
        {"\xff", Pattern::NoError, "01'ff'"},
        {"*a", Pattern::ErrorRepeatFirst, ""},
        {"+a", Pattern::ErrorRepeatFirst, ""},
        {"a**", Pattern::ErrorDoubleRepeat, ""},
        {"a*+", Pattern::ErrorDoubleRepeat, ""},
        {"a+*", Pattern::ErrorDoubleRepeat, ""},
        {"[a]*+", Pattern::ErrorDoubleRepeat, ""},
        {"a\\", Pattern::ErrorQuoteAtEnd, ""},
        {"\\", Pattern::ErrorQuoteAtEnd, ""},
        {"[abc", Pattern::ErrorUnterminatedSet, ""},
        {"[", Pattern::ErrorUnterminatedSet, ""},
        {"[^", Pattern::ErrorUnterminatedSet, ""},
        {"[a\\", Pattern::ErrorUnterminatedSet, ""},
        {"[a-", Pattern::ErrorUnterminatedSet, ""},
        {"[a\\]", Pattern::ErrorUnterminatedSet, ""},
        {"[]x", Pattern::ErrorEmptySet, ""},
        {"[^]x", Pattern::ErrorEmptySet, ""},
    };
    for (const Case& c : cases) {
        const Pattern p(c.text);
        EXPECT_EQ(p.errorCode(), c.result) << c.text;
        EXPECT_EQ(p.ok(), c.result == Pattern::NoError) << c.text;
        // None of these texts reaches the element limit, so the flag stays clear for failed
        // patterns too.
        EXPECT_FALSE(p.truncated()) << c.text;
        if (p.ok()) {
            EXPECT_EQ(dump(p.elements()), c.elements) << c.text;
        }
    }
}

// Reaching the limit already counts as truncation: 63 elements leave the flag clear, while exactly
// 64 set it although all of them are kept. Truncation is not an error, so ok() stays true.
TEST(PatternCompile, SixtyFourElementLimit) {
    struct LimitCase {
        std::string text;
        bool truncated;
        int count;
        uint8_t lastCode;
    };
    const LimitCase cases[] = {
        {std::string(63, 'x'), false, 63, PE_LITERAL},
        {std::string(64, 'x'), true, 64, PE_LITERAL},
        {std::string(70, 'x'), true, 64, PE_LITERAL},
        // A repeat right after the 64th element is ignored with the rest.
        {std::string(64, 'x') + "*", true, 64, PE_LITERAL},
        {std::string(63, 'x') + "y*", true, 64, PE_LITERAL},
        // Errors after the limit are never seen.
        {std::string(64, 'x') + "[", true, 64, PE_LITERAL},
        {std::string(63, 'x') + "[a]]]", true, 64, PE_SET},
    };
    for (const LimitCase& c : cases) {
        const Pattern p(c.text);
        EXPECT_TRUE(p.ok()) << c.text;
        EXPECT_EQ(p.truncated(), c.truncated) << c.text;
        EXPECT_EQ(p.elementCount(), c.count) << c.text;
        // Compares the complete code, so a repeat bit wrongly added to the 64th element by a
        // trailing '*' would show up here.
        EXPECT_EQ(p.elements().elementCode[c.count - 1], c.lastCode) << c.text;
    }
}

TEST(PatternCompile, OnlySetElementsHoldTables) {
    // Slots behind the last element stay clear, so a stored or compared
    // pattern holds no leftovers.
    const Pattern sets("[a][b][c]");
    ASSERT_TRUE(sets.ok());
    EXPECT_EQ(dump(sets.elements()), "02{61} 02{62} 02{63}");
    // Starts at 3 because the three sets occupy elements 0 to 2.
    for (int i = 3; i < PATTERN_MAX_ELEMENTS; ++i) EXPECT_EQ(sets.elements().setTable[i], nullptr) << i;
    const Pattern plain("x");
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(dump(plain.elements()), "01'x'");
    for (const auto& table : plain.elements().setTable) EXPECT_EQ(table, nullptr);
}

}  // namespace
}  // namespace sorvan
