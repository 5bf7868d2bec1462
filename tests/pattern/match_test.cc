#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "pattern/search.h"
#include "pattern_builder.h"

namespace sorvan {
namespace {

using testing_support::buildPattern;

TEST(IsDoubleByte, LeadAndTrailRanges) {
    struct Case {
        const char* bytes;
        bool expected;
    } cases[] = {
        {"\x81\x40", true},  {"\xFE\xFE", true},  {"\xA4\x7E", true},  {"\xA4\xA1", true},
        {"\x80\x40", false}, {"\xFF\x40", false}, {"\xA4\x3F", false}, {"\xA4\x7F", false},
        {"\xA4\xA0", false}, {"\xA4\xFF", false}, {"\xA4", false},     {"a\x40", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isDoubleByte(c.bytes), c.expected) << testing::PrintToString(c.bytes);
}

TEST(FindKeyword, Table) {
    struct Case {
        const char* keyword;
        const char* text;
        int expected;  // offset of the match, -1 for none
    } cases[] = {
        {"fido", "FIDONET", 0},
        {"Fido", "FIDONET", 0},
        {"net", "FidoNet", 4},
        {"\xE9", "\xC9t\xC9", -1},  // accented capital is not folded
        {"aab", "aaab", 1},         // restart one byte after the failed start
        {"abab", "abaabab", 3},
        {"x", "", -1},
        {"abc", "ab", -1},
        {"a", "\xA4\x61", -1},                  // trail byte equal to the keyword byte
        {"a", "\xA4\x61\x61", 2},               // the single 'a' after it is found
        {"ab", "\xA4\x61\x62", -1},             // trail byte cannot start a match
        {"\xA4\x61", "x\xA4\x61", 1},           // double-byte keyword character
        {"\xA4\x61", "x\xA4\x41", 1},           // its trail byte folds like the keyword did
        {"\xA4\x61", "\xA4", -1},               // a lead byte alone is a single byte
        {"a\xA4\x40", "aa\xA4\x40", 1},         // restart after a double-byte mismatch
        {"\xA4\x40z", "\xA4\x40\xA4\x40z", 2},  // restart inside a double-byte character
        {"b", "a\xA4\x62\x62", 3},
    };
    for (const auto& c : cases) {
        const char* r = findKeyword(c.text, c.keyword);
        const int got = r ? static_cast<int>(r - c.text) : -1;
        EXPECT_EQ(got, c.expected) << "keyword " << testing::PrintToString(c.keyword) << " in "
                                   << testing::PrintToString(c.text);
    }
}

TEST(FindKeyword, NullTextIsNotFound) { EXPECT_EQ(findKeyword(nullptr, "a"), nullptr); }

// Without double-byte characters the keyword search is a plain
// case-insensitive substring search: compare it with an obvious one.
TEST(FindKeyword, AgreesWithNaiveSearchOnSingleByteText) {
    std::mt19937 rng(12345);
    const char alphabet[] = "abAB\r";
    auto pick = [&](int length) {
        std::string s;
        for (int i = 0; i < length; ++i) s += alphabet[rng() % (sizeof alphabet - 1)];
        return s;
    };
    auto lower = [](std::string s) {
        for (char& ch : s)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
        return s;
    };
    for (int round = 0; round < 5000; ++round) {
        const std::string text = pick(static_cast<int>(rng() % 20));
        const std::string keyword = pick(1 + static_cast<int>(rng() % 4));
        const size_t naive = lower(text).find(lower(keyword));
        const char* r = findKeyword(text.c_str(), keyword.c_str());
        const size_t got = r ? static_cast<size_t>(r - text.c_str()) : std::string::npos;
        ASSERT_EQ(got, naive) << testing::PrintToString(keyword) << " in " << testing::PrintToString(text);
    }
}

TEST(MatchPattern, Table) {
    struct Case {
        const char* pattern;
        const char* text;
        bool expected;
    } cases[] = {
        {"aab", "aaab", false},  // the next attempt starts at the failing byte
        {"ab", "aab", true},
        {"a*b", "b", false},  // the run of a first element skips the byte ending it
        {"a*b", "ab", false},
        {"a*b", "aab", false},
        {"a*b", "xb", true},
        {"a*b", "axb", true},
        {"xa*b", "xaab", true},
        {"xa*b", "xb", true},
        {"ab*", "xa", false},
        {"ab*", "xac", true},
        {"x.*", "xyz", true},
        {"x.*", "x", false},
        {"[a-z]+x", "abx", false},  // no backtracking: the run takes the 'x'
        {"[a-z]+x", "ab x", true},  // the blank that ends the first run is skipped
        {"a[^b]c", "axc", true},
        {"a[^b]c", "abc", false},
        {"$", "", true},
        {"^", "", true},
        {"$", "abc", true},
        {"^", "abc", true},
        {"foo$", "foo", true},
        {"foo$", "foo\rbar", true},
        {"foo^", "foo", true},
        {"foo^", "foo\r\nbar", true},
        {"foo$", "food", false},
        {"[ $]fido[ $]", "fido net", true},
        {"[ $]fido[ $]", "a fido net", true},
        {"[ $]fido[ $]", "fidonet", false},
        {"x[ $]*y", "x  y", true},
        {"x[ $]*y", "x\r\ny", true},
        {"x[ $]*y", "xy", true},
        {"hello", "Hello", true},
        {"hello", "HELLO", true},
        {"a$x", "a\r\nx", true},    // the anchor consumes the whole run of line breaks
        {"a$x", "a\x8d\nx", true},  // 0x8D is a line break too
        {"a$$x", "a\r\nx", false},
        {"^john", "john smith", true},
        {"^john", "mary\rjohn", true},
        {"^john", "mary john", false},  // the zero-width start attempt moves on
        {"^john", "", false},
        {"$*", "", true},
        {"$*", "abc", true},
        {"[ $]*x", "ax", true},
        {"[ $]*x", "  x", false},  // the run of blanks ends at 'x', which is skipped
        {"a+", "baa", true},
        {"a+b", "aab", false},
        {"xa+b", "xaab", true},
        {"\\*", "a*b", true},
        {"\\*", "ab", false},
        {"[\xE0-\xFE]", "\xC9\xE9", true},
        {"\xE9", "\xC9", false},  // only A-Z fold
    };
    for (const auto& c : cases) {
        auto p = buildPattern(c.pattern);
        EXPECT_EQ(matchPattern(c.text, *p) != nullptr, c.expected)
            << "pattern " << testing::PrintToString(c.pattern) << " in " << testing::PrintToString(c.text);
        // The same through the pattern compiler.
        const Pattern compiled(c.pattern);
        ASSERT_TRUE(compiled.ok()) << c.pattern;
        EXPECT_EQ(matchPattern(c.text, compiled) != nullptr, c.expected)
            << "compiled " << testing::PrintToString(c.pattern) << " in " << testing::PrintToString(c.text);
    }
}

TEST(MatchPattern, CodeTwoFiftyFiveIsInNoSet) {
    auto p = buildPattern("[^a]");
    EXPECT_EQ(matchPattern("\xFF", *p), nullptr);
    EXPECT_NE(matchPattern("\xFE", *p), nullptr);
}

TEST(MatchPattern, EmptyPatternFindsNothing) {
    const Pattern p{PatternElements{}};
    EXPECT_EQ(matchPattern("abc", p), nullptr);
}

TEST(MatchPattern, PatternThatDidNotCompileFindsNothing) {
    const Pattern p("[abc");
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(matchPattern("[abc", p), nullptr);
    EXPECT_EQ(matchPattern("abc", p), nullptr);
}

TEST(TermSearcher, RunsTheSearchItWasMadeFor) {
    auto p = buildPattern("xb+c");
    const TermSearcher keyword = TermSearcher::keyword("bc");
    const TermSearcher pattern = TermSearcher::pattern(*p);
    EXPECT_NE(keyword.find("ABC"), nullptr);
    EXPECT_EQ(TermSearcher::keyword("cb").find("ABC"), nullptr);
    EXPECT_NE(pattern.find("axbbc"), nullptr);
    EXPECT_EQ(pattern.find("axcb"), nullptr);
    // Each uses its own rules: "b+" is a pattern, not a keyword.
    EXPECT_EQ(TermSearcher::keyword("xb+c").find("axbbc"), nullptr);
    EXPECT_NE(TermSearcher::keyword("xb+c").find("axb+c"), nullptr);
}

// The search always ends, and its work stays proportional to text length
// times pattern length, also for patterns made of anchors and repetitions
// that can be satisfied without consuming a byte.
TEST(MatchPattern, WorkIsBoundedOnGeneratedInput) {
    std::mt19937 rng(4242);
    const char* pieces[] = {"^",  "$", "$*", "^+", "[ $]", "[ $]*", "[ $]+",  "[^$]*", "a", "a*",
                            "a+", ".", ".*", ".+", "[ab]", "b",     "[a-b]+", "\\\r",  "x"};
    const char textBytes[] = "ab \r\n\x8dx";
    for (int round = 0; round < 20000; ++round) {
        std::string source;
        const int elements = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < elements; ++i) source += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
        std::string text;
        const int length = static_cast<int>(rng() % 40);
        for (int i = 0; i < length; ++i) text += textBytes[rng() % (sizeof textBytes - 1)];
        auto p = buildPattern(source);
        PatternSearchStats stats;
        matchPattern(text.c_str(), *p, &stats);
        const uint64_t L = text.size();
        const uint64_t n = static_cast<uint64_t>(p->elementCount());
        ASSERT_LE(stats.attempts, L + 1) << testing::PrintToString(source) << " " << testing::PrintToString(text);
        ASSERT_LE(stats.elementTests, 3 * (L + 1) * (n + 1))
            << testing::PrintToString(source) << " " << testing::PrintToString(text);
    }
}

TEST(MatchPattern, LongTextsStayLinear) {
    const std::string text = std::string(200000, 'a') + "\r\n" + std::string(200000, ' ');
    for (const char* source : {"^b", "$*b", "[ $]*b", "a*b", "^+a+b", "a$$b"}) {
        auto p = buildPattern(source);
        PatternSearchStats stats;
        EXPECT_EQ(matchPattern(text.c_str(), *p, &stats), nullptr) << source;
        EXPECT_LE(stats.elementTests, 3 * (text.size() + 1) * (static_cast<uint64_t>(p->elementCount()) + 1)) << source;
    }
}

}  // namespace
}  // namespace sorvan
