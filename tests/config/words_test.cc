#include <gtest/gtest.h>

#include "config/words.h"

namespace sorvan {
namespace {

TEST(Words, ExtractWord) {
    struct Case {
        int n;
        const char* text;
        const char* word;
    };
    const Case cases[] = {
        {1, "log  c:\\x.log", "log"},
        {2, "log  c:\\x.log", "c:\\x.log"},
        {3, "log  c:\\x.log", ""},
        {0, "log", ""},
        {-1, "log", ""},
        {1, "  \t lead", "lead"},
        {2, "a\tb\nc", "b"},
        {3, "a\tb\nc", "c"},
        {1, "", ""},
        {1, "   ", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(extractWord(c.n, BLANK_SET, c.text), c.word) << c.n << " " << c.text;
}

TEST(Words, QuoteFields) {
    // The fields of a topic line: flag group, keyword, operator, keyword, rest.
    const char* line = "TS \"one\" & \"two\" out.txt";
    const char* fields[] = {"TS ", "one", " & ", "two", " out.txt", ""};
    for (int n = 1; n <= 6; ++n) EXPECT_EQ(extractWord(n, QUOTE_SET, line), fields[n - 1]) << n;
    // Two quotes in a row separate nothing; a tab separates fields.
    EXPECT_EQ(extractWord(2, QUOTE_SET, "T \"\" x"), " x");
    EXPECT_EQ(extractWord(2, QUOTE_SET, "T\t\"a\""), "a");
}

TEST(Words, EscapedDelimiterStaysInWord) {
    struct Case {
        int n;
        const char* text;
        const char* word;
    };
    const Case cases[] = {
        {2, "T \"say \\\"hi\\\" now\" out", "say \\\"hi\\\" now"},
        {3, "T \"say \\\"hi\\\" now\" out", " out"},
        {2, "T \"end\\\"", "end\\\""},  // the end of the text ends the word
        {2, "T \"a\\\tb\"", "a\\\tb"},  // an escaped tab too
        {1, "\\\"x\"y", "\\\"x"},       // an escaped delimiter can start a word
    };
    for (const Case& c : cases)
        EXPECT_EQ(extractWordEscaped(c.n, QUOTE_SET, c.text, '\\'), c.word) << c.n << " " << c.text;
}

TEST(Words, WordsFromKeepsInnerAndTrailingBlanks) {
    EXPECT_EQ(wordsFrom(2, BLANK_SET, "divider  -- x --  "), "-- x --  ");
    EXPECT_EQ(wordsFrom(3, BLANK_SET, "macro name"), "");
    EXPECT_EQ(wordsFrom(1, BLANK_SET, "\tword"), "word");
    EXPECT_EQ(wordsFrom(2, BLANK_SET, "word   "), "");
}

TEST(Words, Numbers) {
    struct Case {
        const char* text;
        int16_t value;
    };
    const Case cases[] = {
        {"50", 50},
        {"-5", -5},
        {"+7", 7},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"65535", -1},
        {"65536", 0},
        {"65537", 1},
        {"70000", 4464},
        // 10^24 is a multiple of 65536: no length of digits overflows.
        {"1000000000000000000000065", 65},
    };
    for (const Case& c : cases) EXPECT_EQ(parseNumber16(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace sorvan
