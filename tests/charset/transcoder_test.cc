// Reading and writing the sets of mail.
#include "charset/transcoder.h"

#include <gtest/gtest.h>

#include "charset/unicode.h"
#include "iconv_reference.h"

namespace sorvan::charset {
namespace {

// The tests run bytes through a Transcoder and compare the result with fixed tables, with iconv as
// an independent reference, or with the bytes they started from. Decoding goes from bytes to code
// points, folding works on those, and encoding goes back to bytes and counts what the target set
// cannot hold. Decoded texts are often compared through this helper, so that a failure prints
// readable UTF-8 and not numbers.
std::string utf8(std::u32string_view text) { return encodeUtf8(text); }

TEST(TranscoderTest, DecodesEachSet) {
    // Byte 0x8D is the special case: a letter in sets that define it, such as CP866 and CP1250,
    // and otherwise U+008D, the soft CR, where another undefined byte becomes U+FFFD. Literals are
    // split where the next letter would be read as a hex digit, as in \xDF before e.
    const struct {
        Charset set;
        const char* bytes;
        std::u32string_view text;
    } cases[] = {
        {Charset::CP866, "\x8D\xA5\xE2 \x8D\x8E", U"Нет НО"},  // 0x8D is a letter here
        {Charset::CP866, "\x8F\xE0\xAE\xA4\xA0\xEE", U"Продаю"},
        {Charset::CP437, "\xC9\xCD\xBB\xBA\xC8\xBC", U"╔═╗║╚╝"},
        {Charset::CP437, "\x8D\x84", U"ìä"},
        {Charset::CP850, "\x9B\xD1", U"øÐ"},
        {Charset::CP852, "\xA5\xA4", U"ąĄ"},
        {Charset::CP1250, "\x8D\x9A", U"Ťš"},
        {Charset::CP1251, "\xCF\xF0\xE8\xE2\xE5\xF2", U"Привет"},
        {Charset::CP1252, "\x80\x93x\x94", U"€“x”"},
        {Charset::CP1252, "\x81\x8D", U"\uFFFD\u008D"},  // undefined; 0x8D stays the soft CR
        {Charset::LATIN1, "Gr\xFC\xDF" "e", U"Grüße"},
        {Charset::LATIN1, "\x8D", U"\u008D"},
        {Charset::LATIN2, "\xB1\xB9", U"ąš"},
        {Charset::LATIN5, "\xFD\xDD", U"ıİ"},
        {Charset::LATIN9, "\xA4\xBD", U"€œ"},
        {Charset::KOI8R, "\xF0\xD2\xC9\xD7\xC5\xD4", U"Привет"},
        {Charset::KOI8U, "\xA4\xB4", U"єЄ"},
        {Charset::ASCII, "plain\r\n", U"plain\r\n"},
        {Charset::ASCII, "caf\xE9\x8D", U"caf\uFFFD\u008D"},
        {Charset::UTF8, "Привет, 世界 😀", U"Привет, 世界 😀"},
    };
    // One object serves all the sets in turn, so anything a set left behind would show in the
    // cases after it.
    Transcoder transcoder;
    for (const auto& c : cases) {
        std::u32string decoded;
        transcoder.decode(c.set, c.bytes, decoded);
        EXPECT_EQ(utf8(decoded), utf8(c.text)) << charsetName(c.set) << " " << c.bytes;
    }
}

TEST(TranscoderTest, IllFormedUtf8DecodesToReplacementCharacters) {
    // One U+FFFD stands for the longest start of a valid sequence, so E2 82 gives one. ED may only
    // be followed by 80 to 9F, so in ED A0 80 no two bytes belong together and each gives its own.
    const struct {
        const char* bytes;
        std::u32string_view text;
    } cases[] = {
        {"a\xFF" "b", U"a\uFFFDb"},
        {"\xE2\x82", U"\uFFFD"},                // cut short: one for the maximal subpart
        {"\xE2\x82x\xE2\x82\xAC", U"\uFFFDx€"},  // and the text goes on
        {"\xC0\xAF", U"\uFFFD\uFFFD"},           // an overlong form
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // a surrogate
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xF0\x9F\x98", U"\uFFFD"},
        {"\x80\xBF", U"\uFFFD\uFFFD"},
        {"\xF0\x9F\x98\x80", U"😀"},
    };
    Transcoder transcoder;
    for (const auto& c : cases) {
        std::u32string decoded;
        transcoder.decode(Charset::UTF8, c.bytes, decoded);
        EXPECT_EQ(utf8(decoded), utf8(c.text)) << c.bytes;
    }
}

// Every byte of every single-byte set, against iconv converting it alone;
// the folded forms against folding the decoded text.
TEST(TranscoderTest, EveryByteOfEverySetAsIconvReadsIt) {
    Transcoder transcoder;
    // The bytes are in order, so decoded[b] below is the character of byte b.
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    for (size_t i = 0; i < CHARSET_COUNT; ++i) {
        const auto set = static_cast<Charset>(i);
        // In UTF-8 a byte from 0x80 up is no character by itself, so the comparison byte by byte
        // does not apply.
        if (set == Charset::UTF8) continue;
        ASSERT_TRUE(transcoder.available(set)) << charsetName(set);
        std::u32string decoded;
        transcoder.decode(set, all, decoded);
        // Checked before the indexing below: even an undefined byte must yield exactly one
        // character.
        ASSERT_EQ(decoded.size(), 256u);
        for (int b = 0; b < 256; ++b) {
            // Bytes are converted one at a time because iconvDecode returns nothing for the whole
            // input if one byte is rejected. Inside this namespace testing means
            // sorvan::charset::testing, not the namespace of GoogleTest.
            const auto reference = testing::iconvDecode(iconvName(set), std::string(1, static_cast<char>(b)));
            // The answer of iconv comes first, so the soft CR applies only in sets that leave 0x8D
            // undefined.
            const char32_t expected = reference ? (*reference)[0] : b == 0x8D ? U'\u008D' : REPLACEMENT_CHARACTER;
            EXPECT_EQ(decoded[b], expected) << charsetName(set) << " byte " << b;
        }
        std::u32string folded;
        transcoder.decodeFolded(set, all, folded);
        std::u32string expectedFolded = decoded;
        foldInPlace(expectedFolded);
        EXPECT_EQ(folded, expectedFolded) << charsetName(set);
        // The text already there must survive, which shows that the function appends.
        std::string foldedUtf8 = "kept ";
        transcoder.decodeFoldedUtf8(set, all, foldedUtf8);
        EXPECT_EQ(foldedUtf8, "kept " + encodeUtf8(expectedFolded)) << charsetName(set);
    }
}

TEST(TranscoderTest, EncodesAndCountsWhatASetCannotHold) {
    const struct {
        std::u32string_view text;
        Charset set;
        const char* bytes;
        // Counts characters, not bytes: the six letters of the Russian word give 6 in LATIN-1,
        // each written as a question mark. U+FFFD itself can be written in UTF-8 and counts as 0.
        size_t unwritable;
    } cases[] = {
        {U"Продаю Н", Charset::CP866, "\x8F\xE0\xAE\xA4\xA0\xEE \x8D", 0},
        {U"Grüße €", Charset::LATIN1, "Gr\xFC\xDF" "e ?", 1},
        {U"Grüße €", Charset::LATIN9, "Gr\xFC\xDF" "e \xA4", 0},
        {U"Привет", Charset::LATIN1, "??????", 6},
        {U"naïve", Charset::ASCII, "na?ve", 1},
        {U"╔═╗", Charset::CP437, "\xC9\xCD\xBB", 0},
        {U"世界\uFFFD", Charset::UTF8, "世界\xEF\xBF\xBD", 0},
        {U"a\U0001F600b", Charset::KOI8R, "a?b", 1},
        // A tag character, which iconv turns into no byte at all: one
        // character still stands for it.
        {U"a\U000E0000b", Charset::KOI8R, "a?b", 1},
        {U"a\U000E0041b", Charset::LATIN1, "a?b", 1},
    };
    Transcoder transcoder;
    for (const auto& c : cases) {
        // The leading character shows that encode appends to the string and does not clear it.
        std::string out = ">";
        EXPECT_EQ(transcoder.encode(c.text, c.set, out), c.unwritable) << charsetName(c.set);
        EXPECT_EQ(out, std::string(">") + c.bytes) << charsetName(c.set);
    }
}

// What a set reads, it writes back byte for byte.
TEST(TranscoderTest, EverySetWritesBackWhatItReads) {
    Transcoder transcoder;
    for (size_t i = 0; i < CHARSET_COUNT; ++i) {
        const auto set = static_cast<Charset>(i);
        if (set == Charset::UTF8) continue;
        for (int b = 0; b < 256; ++b) {
            const std::string byte(1, static_cast<char>(b));
            std::u32string decoded;
            transcoder.decode(set, byte, decoded);
            // An undefined byte has lost its value, and the soft CR is not expected to go back. In
            // CP866, where 0x8D is a letter, the byte is still checked.
            if (decoded[0] == REPLACEMENT_CHARACTER || (b == 0x8D && decoded[0] == U'\u008D')) continue;
            // Has to be new for each byte, since encode appends.
            std::string out;
            EXPECT_EQ(transcoder.encode(decoded, set, out), 0u) << charsetName(set) << " byte " << b;
            EXPECT_EQ(out, byte) << charsetName(set) << " byte " << b;
        }
    }
    std::string out;
    // The same three letters in both sets: 8D A5 E2 in CP866 are EE C5 D4 in KOI8-R.
    EXPECT_EQ(transcoder.transcode(Charset::CP866, "\x8D\xA5\xE2", Charset::KOI8R, out), 0u);
    EXPECT_EQ(out, "\xEE\xC5\xD4");
}

TEST(TranscoderTest, ByteOffsetOfACharacter) {
    // In a single-byte set the offset equals the index. In UTF-8 the two Cyrillic letters take two
    // bytes each, so character 2 starts at byte 4. An index past the end gives the length in
    // bytes: 9 becomes 3.
    const struct {
        Charset set;
        std::string_view bytes;
        size_t index;
        size_t offset;
    } cases[] = {
        {Charset::CP866, "\x8D\xA5\xE2", 2, 2},
        {Charset::CP866, "\x8D\xA5\xE2", 9, 3},
        {Charset::UTF8, "аб cd", 2, 4},
        {Charset::UTF8, "аб cd", 3, 5},
        {Charset::UTF8, "a\xE2\x82x", 2, 3},  // a cut-short sequence is one character
        {Charset::UTF8, "😀x", 1, 4},
        {Charset::UTF8, "😀x", 7, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Transcoder::byteOffset(c.set, c.bytes, c.index), c.offset) << c.bytes << " " << c.index;
}

}  // namespace
}  // namespace sorvan::charset
