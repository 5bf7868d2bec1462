// The short-string filter against a plain folded search.
#include "scan/short_filter.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../common/random_text.h"

namespace sorvan {
namespace {

using testing_common::folded;
using testing_common::Random;
using testing_common::randomString;

using Occurrences = std::set<std::pair<size_t, size_t>>;  // (literal, end)

Occurrences plainSearch(const std::vector<std::string>& literals, const std::string& text) {
    Occurrences found;
    const std::string t = folded(text);
    for (size_t i = 0; i < literals.size(); ++i) {
        const std::string l = folded(literals[i]);
        for (size_t at = t.find(l); at != std::string::npos; at = t.find(l, at + 1)) found.insert({i, at + l.size()});
    }
    return found;
}

// The padding after the text holds bytes that would complete a literal:
// nothing found reaches into it.
Occurrences filterSearch(const ShortFilter& filter, const std::string& text) {
    Occurrences found;
    const std::string padded = text + std::string(ShortFilter::PADDING, 'a');
    filter.find(padded.data(), text.size(), [&](size_t literal, size_t end) { found.insert({literal, end}); });
    return found;
}

TEST(ShortFilterTest, Suits) {
    const struct {
        std::vector<std::string> literals;
        bool suits;
    } cases[] = {
        {{"a"}, true},
        {{"fido", "Zone", "x"}, true},
        {{}, false},
        {{"fido", ""}, false},
        {{"fi\0do"}, true},  // as a C string: "fi"
        {{std::string("fi\0do", 5)}, false},
        {std::vector<std::string>(ShortFilter::MAX_LITERALS, "net"), true},
        {std::vector<std::string>(ShortFilter::MAX_LITERALS + 1, "net"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(ShortFilter::suits(c.literals), c.suits) << c.literals.size();
}

// Every occurrence of every literal, and nothing else: literals of one,
// two and more bytes, repeated, prefixes of each other, with 8-bit bytes,
// in texts long enough for the eight-byte steps and short enough for the
// tails only.
TEST(ShortFilterTest, EveryOccurrenceAgainstPlainSearch) {
    Random random(20270102);
    const std::string bytes = "aAbBnN zZ@[`{\x80\x81\xa4\xc1\xe1\xff";
    const std::string literalBytes = "abAnz@[\x81\xc1\xe1";
    size_t occurrences = 0;
    for (int round = 0; round < 200; ++round) {
        std::vector<std::string> literals;
        const size_t count = 1 + random.below(round % 4 == 0 ? 300 : 12);
        while (literals.size() < count) {
            std::string literal = randomString(random, literalBytes, 1 + random.below(6), false);
            if (!literals.empty() && random.below(4) == 0) {
                const std::string& earlier = literals[random.below(literals.size())];
                literal = earlier.substr(0, 1 + random.below(earlier.size())) + literal.substr(0, random.below(2));
            }
            if (!literal.empty()) literals.push_back(literal);
        }
        ASSERT_TRUE(ShortFilter::suits(literals));
        const ShortFilter filter(literals);
        for (int m = 0; m < 30; ++m) {
            const std::string text = randomString(random, bytes, m % 3 == 0 ? 9 : 80, false);
            const Occurrences expected = plainSearch(literals, text);
            EXPECT_EQ(filterSearch(filter, text), expected) << "round " << round << " text '" << text << "'";
            occurrences += expected.size();
        }
    }
    EXPECT_GT(occurrences, 1000u);
}

// Case folds A-Z only: bytes that differ from a letter in bit 5 alone
// ('@' and '`', '[' and '{', 0xC1 and 0xE1) stay apart.
TEST(ShortFilterTest, FoldsOnlyLetters) {
    const std::vector<std::string> literals = {"@bc", "[x]", "\xc1\xc1\xc1", "Fido"};
    const ShortFilter filter(literals);
    const struct {
        std::string text;
        Occurrences found;
    } cases[] = {
        {"`BC @BC", {{0, 7}}},
        {"{X] [X]", {{1, 7}}},
        {"\xe1\xe1\xe1 \xc1\xc1\xc1", {{2, 7}}},
        {"FIDO fido FiDo", {{3, 4}, {3, 9}, {3, 14}}},
        {"fidO-net and more: fido", {{3, 4}, {3, 23}}},
    };
    for (const auto& c : cases) EXPECT_EQ(filterSearch(filter, c.text), c.found) << c.text;
}

}  // namespace
}  // namespace sorvan
