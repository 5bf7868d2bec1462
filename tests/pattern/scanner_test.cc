// The table-driven search against the element-by-element reference search:
// the same match position on seeded patterns and texts.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pattern/literals.h"
#include "pattern/search.h"
#include "support/text.h"

namespace sorvan {
namespace {

// Bytes the patterns and texts are drawn from: letters of both cases, line
// breaks, 8-bit bytes, double-byte lead and trail bytes, punctuation.
const std::string kBytes = std::string("abcAB-  \r\n\x8D\xA4\x40\xE0\xC0\x80\xFF\xFE\x7E", 20) + '.';

struct Random {
    std::mt19937 engine;
    explicit Random(uint32_t seed) : engine(seed) {}
    unsigned below(unsigned n) { return static_cast<unsigned>(engine() % n); }
    char byte() { return kBytes[below(static_cast<unsigned>(kBytes.size()))]; }
};

// A pattern text of literals, escapes, '.', anchors, sets (ranges, negation,
// anchors inside) and repeats; some of them do not compile.
std::string patternText(Random& r) {
    std::string out;
    const unsigned elements = 1 + r.below(7);
    for (unsigned i = 0; i < elements; ++i) {
        switch (r.below(10)) {
        case 0: out += '.'; break;
        case 1: out += r.below(2) ? '^' : '$'; break;
        case 2: out += '\\', out += r.byte(); break;
        case 3: {
            out += '[';
            if (r.below(3) == 0) out += '^';
            const unsigned members = 1 + r.below(3);
            for (unsigned m = 0; m < members; ++m) {
                const unsigned kind = r.below(6);
                if (kind == 0) out += r.below(2) ? '^' : '$';
                else if (kind == 1) out += r.byte(), out += '-', out += r.byte();
                else out += r.byte();
            }
            out += ']';
            break;
        }
        default: out += static_cast<char>(lowerAscii(r.byte())); break;
        }
        if (r.below(3) == 0) out += r.below(2) ? '*' : '+';
    }
    return out;
}

// Elements as a stored configuration might hold them: any code bits, any
// literal, set tables present or missing, counts out of range.
std::unique_ptr<Pattern> storedPattern(Random& r) {
    PatternElements elements;
    const int count = static_cast<int>(r.below(12)) - 1;
    elements.elementCount = static_cast<int16_t>(r.below(20) == 0 ? 70 : count);
    for (int i = 0; i < PATTERN_MAX_ELEMENTS && i < std::max(count, 0); ++i) {
        static const uint8_t kinds[] = {PE_LITERAL, PE_SET, PE_BOL, PE_EOL, PE_ANY, 0};
        uint8_t code = kinds[r.below(6)];
        if (r.below(8) == 0) code |= kinds[r.below(6)];
        if (r.below(3) == 0) code |= r.below(2) ? PE_STAR : PE_PLUS;
        if (r.below(12) == 0) code |= PE_STAR | PE_PLUS;
        if (r.below(16) == 0) code = static_cast<uint8_t>(r.below(256));
        elements.elementCode[i] = code;
        elements.literal[i] = static_cast<uint8_t>(r.below(4) == 0 ? r.byte() : lowerAscii(r.byte()));
        if ((code & PE_SET) && r.below(10) != 0) {
            elements.setTable[i] = std::make_unique<SetTable>();
            for (int m = 0; m < 1 + static_cast<int>(r.below(4)); ++m)
                (*elements.setTable[i])[static_cast<unsigned char>(r.byte()) % PATTERN_SET_SIZE] = 1;
            if (r.below(4) == 0)
                for (auto& entry : *elements.setTable[i]) entry = entry ? 0 : 1;
        }
    }
    return std::make_unique<Pattern>(std::move(elements));
}

// A text with NULs here and there, so it holds several pieces.
std::string text(Random& r) {
    std::string out;
    const unsigned length = r.below(40);
    for (unsigned i = 0; i < length; ++i) out += r.below(25) == 0 ? '\0' : r.byte();
    return out;
}

struct Tally {
    uint64_t compared = 0;
    uint64_t found = 0;
};

// Both searches from every offset of `t`: each suffix is a text of its own
// whose first piece ends at the next NUL.
void compare(const Pattern& pattern, const std::string& t, const std::string& what, Tally& tally) {
    for (size_t from = 0; from <= t.size(); ++from) {
        const char* s = t.c_str() + from;
        const char* expected = matchPattern(s, pattern, nullptr);
        const char* got = matchPattern(s, pattern);
        ASSERT_EQ(got == nullptr ? -1 : got - s, expected == nullptr ? -1 : expected - s)
            << what << " in " << testing::PrintToString(std::string(s, t.size() - from));
        ++tally.compared;
        tally.found += expected != nullptr;
    }
}

constexpr uint32_t kSeeds[] = {1, 7, 1994, 2027, 65535, 0xC0FFEE};

TEST(PatternScanner, MatchesTheReferenceOnCompiledPatterns) {
    for (const uint32_t seed : kSeeds) {
        Random r(seed);
        Tally tally;
        for (int i = 0; i < 15000; ++i) {
            const std::string source = patternText(r);
            const Pattern pattern(source);
            for (int k = 0; k < 4; ++k) compare(pattern, text(r), testing::PrintToString(source), tally);
            if (HasFatalFailure()) return;
        }
        // Enough of the cases match for the comparison to mean something.
        EXPECT_GT(tally.found * 20, tally.compared) << "seed " << seed;
    }
}

TEST(PatternScanner, MatchesTheReferenceOnStoredElements) {
    for (const uint32_t seed : kSeeds) {
        Random r(seed);
        Tally tally;
        for (int i = 0; i < 15000; ++i) {
            const auto pattern = storedPattern(r);
            for (int k = 0; k < 4; ++k) compare(*pattern, text(r), "stored #" + std::to_string(i), tally);
            if (HasFatalFailure()) return;
        }
        EXPECT_GT(tally.found * 20, tally.compared) << "seed " << seed;
    }
}

// Long texts, where the first element's skipping and the repeats run far.
TEST(PatternScanner, MatchesTheReferenceOnLongTexts) {
    Random r(42);
    Tally tally;
    for (int i = 0; i < 400; ++i) {
        const std::string source = patternText(r);
        const Pattern pattern(source);
        std::string t;
        for (int k = 0; k < 2000; ++k) t += r.below(200) == 0 ? '\0' : r.byte();
        const char* s = t.c_str();
        for (size_t from = 0; from < t.size(); from += 1 + r.below(300)) {
            const char* expected = matchPattern(s + from, pattern, nullptr);
            const char* got = matchPattern(s + from, pattern);
            ASSERT_EQ(got, expected) << testing::PrintToString(source) << " from " << from;
            ++tally.compared;
            tally.found += expected != nullptr;
        }
    }
    EXPECT_GT(tally.found * 20, tally.compared);
}

// Texts made of what the pattern looks for: its factor's strings, whole
// and cut short, in random case, between bytes its elements take and
// bytes none of them takes, with line breaks and NULs; the search starts
// at factor occurrences and after refused bytes, so attempts that cross
// those places are what it must get right.
TEST(PatternScanner, MatchesTheReferenceAroundItsFactor) {
    for (const uint32_t seed : kSeeds) {
        Random r(seed);
        Tally tally;
        for (int i = 0; i < 1500; ++i) {
            const std::string source = patternText(r);
            const Pattern pattern(source);
            if (!pattern.ok()) continue;
            const std::vector<std::string> factor = requiredFactor(pattern);
            std::string taken;
            for (unsigned c = 1; c < 256; ++c)
                for (int e = 0; e < pattern.elementCount(); ++e)
                    if (elementAccepts(pattern.elements(), e, static_cast<unsigned char>(c))) {
                        taken += static_cast<char>(c);
                        break;
                    }
            for (int k = 0; k < 3; ++k) {
                std::string t;
                while (t.size() < 120) {
                    const unsigned what = r.below(8);
                    if (what < 3 && !factor.empty()) {
                        std::string s = factor[r.below(static_cast<unsigned>(factor.size()))];
                        if (r.below(4) == 0) s.pop_back();
                        for (char& c : s)
                            if (r.below(2)) c = upperAscii(c);
                        t += s;
                    } else if (what < 6 && !taken.empty()) {
                        t += taken[r.below(static_cast<unsigned>(taken.size()))];
                    } else {
                        t += r.below(10) == 0 ? '\0' : r.byte();
                    }
                }
                compare(pattern, t, testing::PrintToString(source), tally);
                if (HasFatalFailure()) return;
            }
        }
        EXPECT_GT(tally.found * 4, tally.compared) << "seed " << seed;
    }
}

}  // namespace
}  // namespace sorvan
