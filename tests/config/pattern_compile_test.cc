/*
 * Compiles pattern texts and compares the result code and the compiled elements. The elements are
 * rendered as one string by dump, so a case shows codes, literals and set members together.
 * Separate tests cover the limit of 64 elements, where compiling stops but keeps what it has, and
 * the reuse of a Pattern, whose old set tables must go.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "pattern/compile.h"

namespace sorvan {
namespace {

// Element codes in hex; a literal adds 'c', a set its members as hex ranges.
std::string dump(const Pattern& p) {
    std::string out;
    char buffer[16];
    for (int i = 0; i < p.elementCount; ++i) {
        if (i) out += ' ';
        std::snprintf(buffer, sizeof buffer, "%02x", p.elementCode[i]);
        out += buffer;
        // The code is a set of bits, and a repeat is a bit on its element rather than an element
        // of its own: `a` is 01 and `a*` is 21.
        if (p.elementCode[i] & PE_LITERAL) {
            unsigned char c = p.literal[i];
            // A space, a control byte or a byte from 127 up is written in hex, so it stays
            // readable in a failure message.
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
            // Joins neighbouring members into one range: 61, 62 and 63 come out as `61-63`. The
            // inner loop tests the bound before it looks at the next entry.
            for (int c = 0; c < PATTERN_SET_SIZE; ++c) {
                if (!t[c]) continue;
                int end = c;
                while (end + 1 < PATTERN_SET_SIZE && t[end + 1]) ++end;
                if (!first) out += ',';
                first = false;
                if (end == c) std::snprintf(buffer, sizeof buffer, "%02x", c);
                else std::snprintf(buffer, sizeof buffer, "%02x-%02x", c, end);
                out += buffer;
                // Moves to the end of the range, so the loop's own step goes on behind it and no
                // member is printed twice.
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
    int16_t result;
    const char* elements;  // checked for PATTERN_OK and PATTERN_LIMIT
};

TEST(PatternCompile, ElementsAndResults) {
    // A reversed range such as `[c-a]` is no error but adds no members. In `[a-]x]` the first `]`
    // is the end of the range, which is empty since 5d lies below 61; x is then added and the
    // second `]` closes. `$` in a set, and `^` anywhere but first, add their anchor bit to the
    // code instead of a member: `[ $]` is 0a with only the space. The byte ff is not taken into a
    // set, so `[^a]` ends at fe.
    const Case cases[] = {
        {"a*", PATTERN_OK, "21'a'"},
        {"a+b", PATTERN_OK, "41'a' 01'b'"},
        {"^a.b$", PATTERN_OK, "04 01'a' 10 01'b' 08"},
        {"$*", PATTERN_OK, "28"},
        {"^+", PATTERN_OK, "44"},
        {".*x", PATTERN_OK, "30 01'x'"},
        {"\\*", PATTERN_OK, "01'*'"},
        {"\\\\", PATTERN_OK, "01'\\'"},
        {"\\[a", PATTERN_OK, "01'[' 01'a'"},
        {"\\.\\^\\$", PATTERN_OK, "01'.' 01'^' 01'$'"},
        {"\\**", PATTERN_OK, "21'*'"},
        {"[abc]", PATTERN_OK, "02{61-63}"},
        {"[a-c]", PATTERN_OK, "02{61-63}"},
        {"[c-a]", PATTERN_OK, "02{}"},
        {"[a-a]", PATTERN_OK, "02{61}"},
        {"[-a]", PATTERN_OK, "02{2d,61}"},
        {"[a-]x]", PATTERN_OK, "02{78}"},
        {"[^a]", PATTERN_OK, "02{00-60,62-fe}"},
        {"[ $]", PATTERN_OK, "0a{20}"},
        {"[$]", PATTERN_OK, "0a{}"},
        {"[^$]", PATTERN_OK, "0a{00-fe}"},
        {"[a^]", PATTERN_OK, "06{61}"},
        {"[\\]]", PATTERN_OK, "02{5d}"},
        {"[\\\\]x", PATTERN_OK, "02{5c} 01'x'"},
        {"[\\-a]", PATTERN_OK, "02{2d,61}"},
        {"[a-\\]]", PATTERN_OK, "02{5d}"},  // range a..'\' is empty; "\]" then does not close
        {"[ab]*c", PATTERN_OK, "22{61-62} 01'c'"},
        {"[0-9]+", PATTERN_OK, "42{30-39}"},
        {"[@-z]", PATTERN_OK, "02{40-7a}"},
        {"[\xf0-\xff]", PATTERN_OK, "02{f0-fe}"},
        {"[\xff]x", PATTERN_OK, "02{} 01'x'"},
        {"\xff", PATTERN_OK, "01'ff'"},
        {"*a", PATTERN_REPEAT_FIRST, ""},
        {"+a", PATTERN_REPEAT_FIRST, ""},
        {"a**", PATTERN_DOUBLE_REPEAT, ""},
        {"a*+", PATTERN_DOUBLE_REPEAT, ""},
        {"a+*", PATTERN_DOUBLE_REPEAT, ""},
        {"[a]*+", PATTERN_DOUBLE_REPEAT, ""},
        {"a\\", PATTERN_QUOTE_AT_END, ""},
        {"\\", PATTERN_QUOTE_AT_END, ""},
        {"[abc", PATTERN_UNTERMINATED_SET, ""},
        {"[", PATTERN_UNTERMINATED_SET, ""},
        {"[^", PATTERN_UNTERMINATED_SET, ""},
        {"[a\\", PATTERN_UNTERMINATED_SET, ""},
        {"[a-", PATTERN_UNTERMINATED_SET, ""},
        {"[a\\]", PATTERN_UNTERMINATED_SET, ""},
        {"[]x", PATTERN_EMPTY_SET, ""},
        {"[^]x", PATTERN_EMPTY_SET, ""},
    };
    for (const Case& c : cases) {
        Pattern p;
        int16_t result = compilePattern(c.text, p);
        EXPECT_EQ(result, c.result) << c.text;
        // After an error the elements are not compared, so those rows leave the text empty.
        if (result == PATTERN_OK || result == PATTERN_LIMIT) {
            EXPECT_EQ(dump(p), c.elements) << c.text;
        }
    }
}

TEST(PatternCompile, SixtyFourElementLimit) {
    struct LimitCase {
        std::string text;
        int16_t result;
        int count;
        uint8_t lastCode;
    };
    // The limit is reported on reaching 64 elements, not on passing it: 63 are fine, while 64
    // already give PATTERN_LIMIT with all 64 kept. Reading ends there, so the star in the `y*` row
    // leaves the last code a plain literal.
    const LimitCase cases[] = {
        {std::string(63, 'x'), PATTERN_OK, 63, PE_LITERAL},
        {std::string(64, 'x'), PATTERN_LIMIT, 64, PE_LITERAL},
        {std::string(70, 'x'), PATTERN_LIMIT, 64, PE_LITERAL},
        // A repeat right after the 64th element is ignored with the rest.
        {std::string(64, 'x') + "*", PATTERN_LIMIT, 64, PE_LITERAL},
        {std::string(63, 'x') + "y*", PATTERN_LIMIT, 64, PE_LITERAL},
        // Errors after the limit are never seen.
        {std::string(64, 'x') + "[", PATTERN_LIMIT, 64, PE_LITERAL},
        {std::string(63, 'x') + "[a]]]", PATTERN_LIMIT, 64, PE_SET},
    };
    for (const LimitCase& c : cases) {
        Pattern p;
        EXPECT_EQ(compilePattern(c.text.c_str(), p), c.result) << c.text;
        EXPECT_EQ(p.elementCount, c.count) << c.text;
        // The last code shows whether anything behind the limit still changed the final element.
        EXPECT_EQ(p.elementCode[c.count - 1], c.lastCode) << c.text;
    }
}

TEST(PatternCompile, RecompilingClearsEarlierSets) {
    Pattern p;
    ASSERT_EQ(compilePattern("[a][b][c]", p), PATTERN_OK);
    // The same Pattern is used again on purpose: one element now replaces three sets.
    ASSERT_EQ(compilePattern("x", p), PATTERN_OK);
    EXPECT_EQ(dump(p), "01'x'");
    // Looks at every slot, since dump stops at elementCount and would miss a table left behind it.
    for (const auto& table : p.setTable) EXPECT_EQ(table, nullptr);
}

}  // namespace
}  // namespace sorvan
