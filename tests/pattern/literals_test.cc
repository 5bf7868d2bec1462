// The required literal of a pattern, and the literal matcher against a
// plain folded search on generated strings.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pattern/literals.h"
#include "pattern/search.h"
#include "../common/random_text.h"

namespace sorvan {
namespace {

using testing_common::foldedContains;
using testing_common::Random;
using testing_common::randomString;

TEST(RequiredLiteralTest, LongestPlainRun) {
    const struct {
        const char* pattern;
        const char* literal;
    } cases[] = {
        {"fido", "fido"}, {"a[0-9]+xyz", "xyz"}, {"ab*cd", "cd"}, {"^net$", "net"}, {"abc.de", "abc"}, {".*", ""},
        {"[ab]+", ""},    {"\\[x\\.", "[x."},    {"ab+", "a"},    {"x^yz", "yz"},   {"a.b.c", "a"},    {"", ""},
    };
    for (const auto& c : cases) {
        const Pattern pattern(c.pattern);
        ASSERT_TRUE(pattern.ok()) << c.pattern;
        EXPECT_EQ(requiredLiteral(pattern), c.literal) << c.pattern;
    }
}

// The factor chosen: a run of bytes every match takes from a few, also
// across repeats (the byte before a repeated element's successor is the
// element's or its predecessor's), the rarest of those found.
TEST(RequiredFactorTest, RarestRunOfFewByteClasses) {
    const struct {
        const char* pattern;
        std::vector<std::string> alternatives;
    } cases[] = {
        {"fido", {"fido"}},
        {"q[wv]k", {"qvk", "qwk"}},
        {"[xyz]modem", {"xmodem", "ymodem", "zmodem"}},
        {"[0-9][0-9]*[km]b", {"0kb", "0mb", "1kb", "1mb", "2kb", "2mb", "3kb", "3mb", "4kb", "4mb",
                              "5kb", "5mb", "6kb", "6mb", "7kb", "7mb", "8kb", "8mb", "9kb", "9mb"}},
        {"e-*mail", {"-mail", "email"}},
        {"ab+c", {"abc", "bbc"}},
        {"^net$", {"net"}},
        // An anchor between two elements takes a run of line breaks.
        {"a$x", {"\n\nx", "\n\rx", "\n\x8dx", "\r\nx", "\r\rx", "\r\x8dx", "a\nx", "a\rx", "a\x8dx", "\x8d\nx",
                 "\x8d\rx", "\x8d\x8dx"}},
        // Too many alternatives: the run is cut where the product stays
        // small, the first of equal runs kept.
        {"[0-9]ab[0-9]", {"0ab", "1ab", "2ab", "3ab", "4ab", "5ab", "6ab", "7ab", "8ab", "9ab"}},
        {"[0-9a-z]x", {"x"}},
        {"a.b", {"b"}},
        // A repeated first element ends with a skipped byte: nothing is
        // known next to it.
        {"b*ax", {"ax"}},
        {".*", {}},
        {"[^a]", {}},
        {"a*", {}},
        {"x+", {}},
        {"$", {}},
        // A-Z never meets a folded byte; nor does a NUL.
        {"[A-Cd]og", {"dog"}},
    };
    for (const auto& c : cases) {
        const Pattern pattern(c.pattern);
        ASSERT_TRUE(pattern.ok()) << c.pattern;
        std::vector<std::string> got = requiredFactor(pattern);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.alternatives) << c.pattern;
    }
}

// A pattern of random elements (the pieces below, or stored elements with
// any codes) that every text built from them is likely to match.
std::string patternPieces(Random& random) {
    static const std::string pieces[] = {"a",  "b",     "x",     "\xa4", "\x81",  "[ab]", "[x\xa4]", "[a-c]", "*",
                                         "+",  ".",     "^",     "$",    "[ $]",  "[^a]", "\\.",     "A",     "[0-9]",
                                         "\r", "[^$]", "[$x]"};
    std::string text;
    for (size_t n = 1 + random.below(8); n > 0; --n) text += pieces[random.below(std::size(pieces))];
    return text;
}

// Wherever the reference search matches, the text holds an alternative of
// the pattern's required factor: generated patterns of small sets,
// repeats, anchors and any-bytes over texts with 8-bit bytes, double-byte
// pairs, line breaks and NULs (each NUL-separated piece searched on its
// own).
TEST(RequiredFactorTest, EveryMatchHoldsAnAlternative) {
    Random random(2718);
    const std::string textBytes = std::string("aAbBxX\xa4\x81\x40\r\n\x8d .0") + std::string(1, '\0');
    size_t matched = 0, factored = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::string text = patternPieces(random);
        const Pattern pattern(text);
        if (!pattern.ok()) continue;
        const std::vector<std::string> factor = requiredFactor(pattern);
        factored += !factor.empty();
        for (int t = 0; t < 30; ++t) {
            const std::string message = randomString(random, textBytes, 60, true);
            for (size_t start = 0; start <= message.size();) {
                const std::string piece(message.c_str() + start);
                start += piece.size() + 1;
                if (!matchPattern(piece.c_str(), pattern, nullptr)) continue;
                ++matched;
                bool holds = factor.empty();
                for (const std::string& alternative : factor) holds = holds || foldedContains(piece, alternative);
                EXPECT_TRUE(holds) << "pattern '" << text << "' in '" << piece << "'";
            }
        }
    }
    EXPECT_GT(matched, 5000u);
    EXPECT_GT(factored, 1000u);
}

// The literal matcher against a plain folded search, on sets of every size
// and length: small or short sets go to Vectorscan, larger sets of longer
// literals to the window filter. Literals share prefixes and windows, hold
// bytes that fold alike for the filter's hash only ('@' and '`', 0xC1 and
// 0xE1), and sit at the very start and end of texts with NULs.
TEST(LiteralMatcherTest, FindsExactlyTheLiteralsPresent) {
    Random random(1812);
    const std::string bytes = std::string("abcAB@`\xc1\xe1\x81\xa4 .") + std::string(1, '\0');
    bool sawKind[3] = {};
    for (int round = 0; round < 200; ++round) {
        const size_t count = 1 + random.below(round % 2 ? 70 : 12);
        const size_t shortest = 1 + random.below(9);
        std::vector<std::string> literals;
        for (size_t i = 0; i < count; ++i) {
            std::string literal;
            if (i > 0 && random.below(3) == 0) {
                // A variant of an earlier literal: its prefix, or it with one byte changed.
                literal = literals[random.below(i)];
                if (random.below(2)) literal.resize(std::max<size_t>(shortest, literal.size() - 1));
                else literal[random.below(literal.size())] = bytes[random.below(bytes.size() - 1)];
            }
            while (literal.size() < shortest + random.below(6)) literal += bytes[random.below(bytes.size() - 1)];
            literals.push_back(literal);
        }
        std::vector<unsigned> ids;
        for (size_t i = 0; i < count; ++i) ids.push_back(static_cast<unsigned>(count - 1 - i));
        LiteralMatcher matcher;
        ASSERT_TRUE(matcher.compile(literals, ids));
        sawKind[static_cast<int>(matcher.kind())] = true;
        for (int t = 0; t < 20; ++t) {
            std::string text = randomString(random, bytes, 200, true);
            // Some literals placed whole, at the start, the end or inside.
            for (int placed = random.below(3); placed > 0; --placed) {
                const std::string& literal = literals[random.below(count)];
                const size_t where = random.below(3);
                if (where == 0) text = literal + text;
                else if (where == 1) text += literal;
                else text.insert(random.below(text.size() + 1), literal);
            }
            std::vector<uint64_t> found((count + 63) / 64, 0);
            matcher.find(text.data(), text.size(), found);
            for (size_t i = 0; i < count; ++i) {
                const bool present = foldedContains(text, literals[i]);
                EXPECT_EQ(((found[ids[i] / 64] >> (ids[i] % 64)) & 1) != 0, present)
                    << "round " << round << ", literal " << i << " of " << count;
            }
        }
    }
    EXPECT_TRUE(sawKind[static_cast<int>(LiteralMatcher::Kind::Vectorscan)]);
    EXPECT_TRUE(sawKind[static_cast<int>(LiteralMatcher::Kind::WindowFilter)]);
}

// findEach reports every occurrence with where it ends, under both kinds
// of matcher, in texts with NULs and 8-bit bytes.
TEST(LiteralMatcherTest, FindEachReportsEveryOccurrence) {
    Random random(4242);
    const std::string bytes = std::string("abcAB@`\xc1\xe1\x81\xa4 ") + std::string(1, '\0');
    bool sawKind[3] = {};
    for (int round = 0; round < 100; ++round) {
        const size_t count = round % 2 ? 12 : 1 + random.below(5);
        const size_t shortest = round % 2 ? 5 : 1 + random.below(4);
        std::vector<std::string> literals;
        std::vector<unsigned> ids;
        while (literals.size() < count) {
            std::string literal;
            while (literal.size() < shortest + random.below(3)) literal += bytes[random.below(bytes.size() - 1)];
            if (std::find(literals.begin(), literals.end(), literal) != literals.end()) continue;
            literals.push_back(literal);
            ids.push_back(static_cast<unsigned>(100 + literals.size()));
        }
        LiteralMatcher matcher;
        ASSERT_TRUE(matcher.compile(literals, ids, true));
        sawKind[static_cast<int>(matcher.kind())] = true;
        for (int t = 0; t < 10; ++t) {
            std::string text = randomString(random, bytes, 120, true);
            for (int placed = random.below(4); placed > 0; --placed)
                text.insert(random.below(text.size() + 1), literals[random.below(count)]);
            std::set<std::pair<unsigned, size_t>> expected, got;
            const std::string folded = testing_common::folded(text);
            for (size_t i = 0; i < count; ++i) {
                const std::string literal = testing_common::folded(literals[i]);
                for (size_t at = folded.find(literal); at != std::string::npos; at = folded.find(literal, at + 1))
                    expected.insert({ids[i], at + literal.size()});
            }
            auto record = [](void* into, unsigned id, size_t end) {
                static_cast<std::set<std::pair<unsigned, size_t>>*>(into)->insert({id, end});
            };
            ASSERT_TRUE(matcher.findEach(text.data(), text.size(), record, &got));
            EXPECT_EQ(got, expected) << "round " << round;
        }
    }
    EXPECT_TRUE(sawKind[static_cast<int>(LiteralMatcher::Kind::Vectorscan)]);
    EXPECT_TRUE(sawKind[static_cast<int>(LiteralMatcher::Kind::WindowFilter)]);
}

// Needles (the factors of generated patterns, and keywords) compiled as
// needles: a few by their fingerprints where the machine can, more as
// their strings; find and findEach against a plain search of the strings.
TEST(LiteralMatcherTest, NeedlesFoundAsTheirStrings) {
    Random random(5150);
    const std::string bytes = std::string("abxAB0 \r\n\x81\xa4") + std::string(1, '\0');
    std::vector<std::unique_ptr<Pattern>> patterns;
    for (int round = 0; round < 120; ++round) {
        std::vector<Needle> needles;
        const size_t count = 1 + random.below(round % 2 ? 40 : 12);
        while (needles.size() < count) {
            if (random.below(3) == 0) {
                const std::string keyword = randomString(random, bytes, 6, false);
                if (!keyword.empty()) needles.push_back(literalNeedle(keyword));
                continue;
            }
            patterns.push_back(std::make_unique<Pattern>(patternPieces(random)));
            if (patterns.back()->ok() && !patterns.back()->scanner().factor().empty())
                needles.push_back(patterns.back()->scanner().factor());
        }
        for (const bool every : {false, true}) {
            LiteralMatcher matcher;
            ASSERT_TRUE(matcher.compile(needles, every));
            EXPECT_EQ(matcher.kind() == LiteralMatcher::Kind::Fingerprint, FingerprintSearch::suits(needles));
            for (int t = 0; t < 10; ++t) {
                std::string text = randomString(random, bytes, 150, true);
                const std::vector<std::string> placed = needleStrings(needles[random.below(count)]);
                text.insert(random.below(text.size() + 1), placed[random.below(placed.size())]);
                std::set<std::pair<unsigned, size_t>> expected, got;
                const std::string foldedText = testing_common::folded(text);
                for (size_t n = 0; n < count; ++n)
                    for (const std::string& s : needleStrings(needles[n]))
                        for (size_t at = foldedText.find(s); at != std::string::npos; at = foldedText.find(s, at + 1))
                            expected.insert({static_cast<unsigned>(n), at + s.size()});
                if (every) {
                    auto record = [](void* into, unsigned id, size_t end) {
                        static_cast<std::set<std::pair<unsigned, size_t>>*>(into)->insert({id, end});
                    };
                    ASSERT_TRUE(matcher.findEach(text.data(), text.size(), record, &got));
                    EXPECT_EQ(got, expected) << "round " << round;
                    continue;
                }
                std::vector<uint64_t> found((count + 63) / 64, 0);
                ASSERT_TRUE(matcher.find(text.data(), text.size(), found));
                for (size_t n = 0; n < count; ++n) {
                    bool present = false;
                    for (const auto& [id, end] : expected) present = present || id == n;
                    EXPECT_EQ((found[n / 64] >> (n % 64) & 1) != 0, present) << "round " << round << ", needle " << n;
                }
            }
        }
    }
}

}  // namespace
}  // namespace sorvan
