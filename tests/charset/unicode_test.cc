// UTF-8 coding, case folding, display width and title case.
#include "charset/unicode.h"

#include <gtest/gtest.h>

#include "support/text.h"

namespace sorvan::charset {
namespace {

// The tests go from single characters to whole strings: foldCase and displayWidth are checked on
// one code point first, then on text. Title case is checked against fixed results and, for ASCII,
// against the byte mode function. The last test covers the UTF-8 coder that the others use to
// write their expected values.
TEST(CaseFoldTest, SimpleFolding) {
    const struct {
        char32_t c;
        char32_t folded;
    } cases[] = {
        {U'A', U'a'},         {U'z', U'z'},         {U'@', U'@'},          {U'Я', U'я'},
        {U'Ё', U'ё'},         {U'Ї', U'ї'},         {U'я', U'я'},          {U'Σ', U'σ'},
        {U'ς', U'σ'},         {U'Ä', U'ä'},         {U'É', U'é'},          {U'Ł', U'ł'},
        {U'ß', U'ß'},         {U'ẞ', U'ß'},         {U'İ', U'İ'},          {U'ı', U'ı'},
        {U'I', U'i'},         {U'µ', U'μ'},         {U'ſ', U's'},          {U'\u212A', U'k'},
        {U'\u2126', U'ω'},    {U'ǅ', U'ǆ'},         {U'Ǆ', U'ǆ'},          {U'\u0345', U'ι'},
        {U'\u13F8', U'\u13F0'}, {U'\uAB70', U'\u13A0'}, {U'\U00010400', U'\U00010428'}, {U'Ａ', U'ａ'},
        {U'\U0001E921', U'\U0001E943'}, {U'\U0001F600', U'\U0001F600'}, {U'\uFFFD', U'\uFFFD'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<uint32_t>(foldCase(c.c)), static_cast<uint32_t>(c.folded))
            << std::hex << static_cast<uint32_t>(c.c);
    // Folding ignores the position in a word: the last Σ becomes σ, not the final form ς, so both
    // spellings compare equal.
    std::u32string text = U"МОДЕМ Modem ΣΟΦΟΣ";
    foldInPlace(text);
    EXPECT_EQ(encodeUtf8(text), "модем modem σοφοσ");
}

TEST(DisplayWidthTest, ColumnsOfCharacters) {
    // Control characters give -1, combining marks and the zero width space 0, and wide East Asian
    // characters and emoji 2.
    const struct {
        char32_t c;
        int width;
    } cases[] = {
        {U'a', 1},      {U' ', 1},      {U'\t', -1},     {U'\r', -1},     {U'\x7F', -1}, {U'\u008D', -1},
        {U'я', 1},      {U'é', 1},      {U'╔', 1},       {U'中', 2},      {U'한', 2},    {U'Ａ', 2},
        {U'\u0301', 0}, {U'\u200B', 0}, {U'\U0001F600', 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(displayWidth(c.c), c.width) << std::hex << static_cast<uint32_t>(c.c);
    // Two wide characters make 4 and abc makes 3. The accent adds nothing, and the -1 of the tab
    // is not subtracted, so the sum is 7.
    EXPECT_EQ(displayWidth(std::u32string_view(U"中文abc\u0301\t")), 7u);
}

TEST(TitleCaseTest, LettersByTheirUnicodeCase) {
    // Letters after the first in a word are lowered, as in GRÜSSE. A hyphen starts a new word, but
    // a digit does not, so 2DAY becomes 2day and keeps its d small.
    const struct {
        const char* text;
        const char* title;
    } cases[] = {
        {"grüße", "Grüße"},
        {"GRÜSSE aus köln", "Grüsse Aus Köln"},
        {"ПРОДАЮ МОДЕМ", "Продаю Модем"},
        {"продаю & модем", "Продаю & Модем"},
        {"élan vital", "Élan Vital"},
        {"σοφία", "Σοφία"},
        {"ǆemal", "ǅemal"},  // a digraph takes its title case form
        {"fido-net 2DAY", "Fido-Net 2day"},
        {"", ""},
        {"a\xFF" "b", "A\xEF\xBF\xBD" "B"},  // ill-formed UTF-8 breaks the word
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        titleCaseUtf8InPlace(text);
        EXPECT_EQ(text, c.title) << c.text;
    }
}

// On ASCII the title case of charset mode is that of byte mode.
TEST(TitleCaseTest, AsciiAsInByteMode) {
    // No expected results are listed: byte mode sets the standard, and both functions start from
    // their own copy of the same text.
    for (const char* text : {"floobydust", "FIDO NET", "hello & world", "x25 net-mail", "a1b2 C3D4", "__init__"}) {
        std::string bytes = text;
        sorvan::titleCaseInPlace(bytes);
        std::string unicode = text;
        titleCaseUtf8InPlace(unicode);
        EXPECT_EQ(unicode, bytes) << text;
    }
}

TEST(Utf8Test, EncodesAndDecodesEveryLength) {
    // The characters sit on the borders between lengths: U+007F is the last of one byte, U+0080
    // and U+07FF the first and last of two, U+0800 the first of three, and U+10000 and U+10FFFF
    // the first and last of four.
    const std::u32string text = U"a\u007F\u0080я\u07FF\u0800世\uFFFD\U00010000😀\U0010FFFF";
    const std::string bytes = encodeUtf8(text);
    EXPECT_EQ(bytes, "a\x7F\xC2\x80я\xDF\xBF\xE0\xA0\x80世\xEF\xBF\xBD\xF0\x90\x80\x80😀\xF4\x8F\xBF\xBF");
    std::u32string decoded;
    decodeUtf8(bytes, decoded);
    EXPECT_EQ(decoded, text);
    EXPECT_EQ(encodeUtf8(U"\xD800"), "\xEF\xBF\xBD");  // a surrogate is no character
    std::string out;
    // A value just above the last code point is replaced in the same way, so the output stays
    // valid UTF-8.
    appendUtf8(out, 0x110000);
    EXPECT_EQ(out, "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace sorvan::charset
