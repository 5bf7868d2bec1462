// The searches of charset mode against plain references, on seeded texts
// in every set: the text decoded by iconv as a whole and folded, then
// searched by a naive keyword search, or mapped one character to one byte
// and searched by the byte pattern engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "charset/transcoder.h"
#include "charset/unicode.h"
#include "charset/wide_search.h"
#include "iconv_reference.h"
#include "pattern/search.h"

namespace sorvan::charset {

// Test names and failures show a set by its identifier.
void PrintTo(Charset set, std::ostream* out) { *out << charsetName(set); }

namespace {

using Random = std::mt19937;

size_t below(Random& random, size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); }

bool isPatternSyntax(char32_t c) { return std::u32string_view(U"$*+-.[\\]^").find(c) != std::u32string_view::npos; }

// Characters a seeded text is made of, as the set writes them: printable,
// defined, no pattern syntax, no C1 controls.
std::vector<std::string> repertoire(Transcoder& transcoder, Charset set) {
    std::vector<std::string> characters;
    if (set == Charset::UTF8) {
        for (std::u32string_view run : {U"abcxyzABCXYZ019 ,!?", U"абвгдежзАБВГДЕЖЗяЯёЁ", U"αβγδσςΣΩ", U"äöüßÄÖÜẞéÉ",
                                        U"世界中文한", U"😀\U00010400\U00010428"})
            for (char32_t c : run) characters.push_back(encodeUtf8(std::u32string_view(&c, 1)));
        return characters;
    }
    for (int b = 0x20; b < 0x100; ++b) {
        std::u32string decoded;
        const std::string byte(1, static_cast<char>(b));
        transcoder.decode(set, byte, decoded);
        const char32_t c = decoded[0];
        if (c == 0x7F || (c >= 0x80 && c < 0xA0) || c == REPLACEMENT_CHARACTER || isPatternSyntax(c)) continue;
        characters.push_back(byte);
    }
    return characters;
}

// A text of `length` characters drawn from `alphabet`, with line ends.
std::string seededText(Random& random, const std::vector<std::string>& alphabet, size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        const size_t pick = below(random, alphabet.size() + 2);
        text += pick < alphabet.size() ? alphabet[pick] : pick == alphabet.size() ? "\r" : "\n";
    }
    return text;
}

std::u32string referenceFolded(Charset set, std::string_view bytes) {
    const auto decoded = testing::iconvDecode(iconvName(set), bytes);
    EXPECT_TRUE(decoded.has_value()) << charsetName(set);
    std::u32string text = decoded.value_or(U"");
    for (char32_t& c : text) c = foldCase(c);
    return text;
}

std::vector<std::string> smallAlphabet(Random& random, const std::vector<std::string>& characters) {
    std::vector<std::string> alphabet;
    for (size_t i = 0; i < 8; ++i) alphabet.push_back(characters[below(random, characters.size())]);
    return alphabet;
}

class CharsetDifferential : public ::testing::TestWithParam<Charset> {};

TEST_P(CharsetDifferential, KeywordSearchAsTheReference) {
    const Charset set = GetParam();
    Transcoder transcoder;
    Random random(1000 + static_cast<unsigned>(set));
    const std::vector<std::string> characters = repertoire(transcoder, set);
    ASSERT_GT(characters.size(), 20u);
    int found = 0;
    const int rounds = 400;
    for (int round = 0; round < rounds; ++round) {
        const std::vector<std::string> alphabet = smallAlphabet(random, characters);
        const std::string text = seededText(random, alphabet, below(random, 80));
        // The keyword as a user types it in a UTF-8 configuration.
        std::u32string typed = referenceFolded(set, seededText(random, alphabet, 1 + below(random, 3)));
        for (char32_t& c : typed) {
            std::u32string upper(1, c);
            titleCaseInPlace(upper);
            if (below(random, 2) == 0) c = upper[0];
        }
        std::u32string keyword;
        decodeUtf8(encodeUtf8(typed), keyword);
        foldInPlace(keyword);

        const std::u32string reference = referenceFolded(set, text);
        const size_t expected = reference.find(keyword);
        if (expected != NOT_FOUND) ++found;

        std::u32string decoded;
        transcoder.decodeFolded(set, text, decoded);
        ASSERT_EQ(findFoldedKeyword(decoded, keyword), expected) << charsetName(set) << " round " << round;
        std::string utf8;
        transcoder.decodeFoldedUtf8(set, text, utf8);
        const size_t offset = findFoldedUtf8Keyword(utf8, encodeUtf8(keyword));
        ASSERT_EQ(offset == NOT_FOUND ? NOT_FOUND : utf8CharacterIndex(utf8, offset), expected)
            << charsetName(set) << " round " << round;
    }
    // The seeds give both outcomes often.
    EXPECT_GT(found, rounds / 10) << charsetName(set);
    EXPECT_LT(found, rounds - rounds / 10) << charsetName(set);
}

// A pattern drawn over an alphabet, written out twice: in code points for
// the wide compiler and in bytes for the byte compiler, each character of
// the alphabet becoming one byte. The byte map keeps the order of the
// characters, so a range takes the same characters in both, and avoids
// the bytes that are syntax, upper-case letters, line ends and 0x8D.
class TwoPatterns {
public:
    TwoPatterns(Random& random, const std::u32string& alphabet) : alphabet_(alphabet) {
        const size_t elements = 1 + below(random, 5);
        for (size_t i = 0; i < elements; ++i) {
            addElement(random);
            if (below(random, 4) == 0) wide_ += below(random, 2) ? U'*' : U'+';
        }
    }

    const std::u32string& wide() const { return wide_; }

    // The byte form of `text`, whose characters are all in the alphabet.
    std::string bytes(std::u32string_view text) const {
        std::string out;
        for (char32_t c : text) out += byteOf(c);
        return out;
    }

    static std::string byteAlphabet() {
        std::string bytes;
        for (int b = 0x20; b < 0xFF; ++b) {
            if ((b >= 'A' && b <= 'Z') || b == 0x8D || isPatternSyntax(static_cast<char32_t>(b))) continue;
            bytes += static_cast<char>(b);
        }
        return bytes;
    }

private:
    char byteOf(char32_t c) const {
        if (c == '\r' || c == '\n' || isPatternSyntax(c)) return static_cast<char>(c);
        static const std::string map = byteAlphabet();
        return map[alphabet_.find(c)];
    }

    char32_t pick(Random& random) const { return alphabet_[below(random, alphabet_.size())]; }

    void addElement(Random& random) {
        switch (below(random, 8)) {
        case 0: wide_ += U'.'; break;
        case 1: wide_ += below(random, 2) ? U'^' : U'$'; break;
        case 2:
        case 3: {
            wide_ += U'[';
            if (below(random, 3) == 0) wide_ += U'^';
            const size_t items = 1 + below(random, 3);
            for (size_t i = 0; i < items; ++i) {
                wide_ += pick(random);
                if (below(random, 2)) {
                    wide_ += U'-';
                    wide_ += pick(random);
                }
            }
            if (below(random, 4) == 0) wide_ += U'$';
            wide_ += U']';
            break;
        }
        default: wide_ += pick(random); break;
        }
    }

    std::u32string alphabet_;
    std::u32string wide_;
};

TEST_P(CharsetDifferential, PatternSearchAsTheByteEngine) {
    const Charset set = GetParam();
    Transcoder transcoder;
    Random random(2000 + static_cast<unsigned>(set));
    const std::vector<std::string> characters = repertoire(transcoder, set);
    int found = 0;
    const int rounds = 600;
    for (int round = 0; round < rounds; ++round) {
        const std::vector<std::string> letters = smallAlphabet(random, characters);
        const std::string text = seededText(random, letters, below(random, 40));
        std::u32string decoded;
        transcoder.decodeFolded(set, text, decoded);
        const std::u32string reference = referenceFolded(set, text);
        ASSERT_EQ(decoded, reference) << charsetName(set);

        // The alphabet: the folded letters, in code point order.
        std::set<char32_t> ordered;
        for (const std::string& letter : letters)
            for (char32_t c : referenceFolded(set, letter)) ordered.insert(c);
        const std::u32string alphabet(ordered.begin(), ordered.end());
        const TwoPatterns patterns(random, alphabet);
        const WidePattern wide(patterns.wide());
        const Pattern bytes(patterns.bytes(patterns.wide()));
        ASSERT_EQ(wide.ok(), bytes.ok()) << charsetName(set) << " round " << round;

        const std::string byteText = patterns.bytes(reference);
        const char* at = matchPattern(byteText.c_str(), bytes);
        const size_t expected = at ? static_cast<size_t>(at - byteText.c_str()) : NOT_FOUND;
        if (at) ++found;
        ASSERT_EQ(matchWidePattern(decoded, wide), expected)
            << charsetName(set) << " round " << round << " pattern " << encodeUtf8(patterns.wide()) << " text "
            << encodeUtf8(reference);
    }
    EXPECT_GT(found, rounds / 10) << charsetName(set);
    EXPECT_LT(found, rounds - rounds / 10) << charsetName(set);
}

std::vector<Charset> everySet() {
    std::vector<Charset> sets;
    for (size_t i = 0; i < CHARSET_COUNT; ++i) sets.push_back(static_cast<Charset>(i));
    return sets;
}

INSTANTIATE_TEST_SUITE_P(EverySet, CharsetDifferential, ::testing::ValuesIn(everySet()),
                         [](const ::testing::TestParamInfo<Charset>& info) {
                             std::string name = charsetName(info.param);
                             name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }),
                                        name.end());
                             return name;
                         });

}  // namespace
}  // namespace sorvan::charset
