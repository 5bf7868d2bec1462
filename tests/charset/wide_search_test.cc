// The searches over code points: the compiler against the byte compiler,
// the pattern language on letters of several scripts, the keyword search.
#include "charset/wide_search.h"

#include <gtest/gtest.h>

#include "charset/unicode.h"
#include "pattern/pattern.h"

namespace sorvan::charset {
namespace {

// Keywords, patterns and texts below all pass through here, so both sides of a comparison carry
// the same folding: "ΣΟΦΟΣ" and "σοφος" give equal strings, as 'Σ' and 'ς' both end up as 'σ'.
std::u32string folded(std::string_view utf8) {
    std::u32string text;
    decodeUtf8(utf8, text);
    foldInPlace(text);
    return text;
}

// On ASCII the wide compiler builds what the byte compiler builds.
TEST(WidePatternTest, CompilesAsTheByteCompilerDoes) {
    std::string seventy(70, 'a');
    // The entry of seventy letters is there for length: wherever the byte compiler stops taking
    // elements, the wide one has to stop too, with the same truncated() and element count.
    const std::string texts[] = {
        "a*", "*a", "+a", "a**", "a*+", "a+*", "a\\", "[abc", "[]x", "[^]x", "\\*", "\\\\", "\\[",
        "[a-c]", "[c-a]", "[a-a]", "[-a]", "[a-]x]", "[^a]", "[ $]", "[$]", "[^$]", "[\\]]", "[\\\\]x]",
        "^fido$", "x[ $]*y", "a.b+c*", "[a-", "[a\\", "[^", seventy, "[@-z]", "$*", "^+",
    };
    for (const std::string& text : texts) {
        const Pattern bytes(text);
        std::u32string wideText;
        // Each text is plain ASCII, so one byte decodes to one code point and element i means the
        // same piece of the pattern in both compilers.
        decodeUtf8(text, wideText);
        const WidePattern wide(wideText);
        // The codes are compared as integers, so both compilers have to number their errors alike.
        ASSERT_EQ(static_cast<int>(wide.errorCode()), static_cast<int>(bytes.errorCode())) << text;
        if (!bytes.ok()) {
            EXPECT_EQ(wide.elementCount(), 0) << text;
            continue;
        }
        EXPECT_EQ(wide.truncated(), bytes.truncated()) << text;
        // A mismatch ends the test here, because the loop below indexes the wide elements by the
        // byte compiler's count.
        ASSERT_EQ(wide.elementCount(), bytes.elementCount()) << text;
        const PatternElements& e = bytes.elements();
        for (int i = 0; i < bytes.elementCount(); ++i) {
            const WidePattern::Element& w = wide.elements()[static_cast<size_t>(i)];
            EXPECT_EQ(w.code, e.elementCode[i]) << text << " element " << i;
            if (e.elementCode[i] & PE_LITERAL) {
                EXPECT_EQ(w.literal, e.literal[i]) << text << " element " << i;
            }
            if (!(e.elementCode[i] & PE_SET)) continue;
            // The byte compiler keeps a table under the element's own index, the wide one a list
            // of sets that the element points into. The forms differ, so membership is compared
            // code by code.
            const WidePattern::Set& set = wide.sets()[static_cast<size_t>(w.set)];
            for (int c = 0; c < PATTERN_SET_SIZE; ++c)
                EXPECT_EQ(set.contains(static_cast<char32_t>(c)), (*e.setTable[i])[c] == 1)
                    << text << " element " << i << " code " << c;
        }
    }
}

TEST(WidePatternTest, MatchesCharactersOfAnyScript) {
    const struct {
        const char* pattern;
        const char* text;
        bool found;
    } cases[] = {
        // The byte search's rules, on code points.
        {"aab", "aaab", false},
        {"ab", "aab", true},
        {"a*b", "aab", false},
        {"a*b", "axb", true},
        {"xa*b", "xb", true},
        {"x.*", "x", false},
        {"[a-z]+x", "abx", false},
        {"$", "", true},
        {"^john", "mary\rjohn", true},
        {"^john", "maryjohn", false},
        {"foo$", "foo\r\nbar", true},
        {"a$$x", "a\r\nx", false},
        {"a$x", "a\r\nx", true},
        {"a$x", "a\u008Dx", true},  // the soft CR of sets that leave 0x8D undefined
        {"[ $]fido[ $]", "fido net", true},
        // One character, whatever its UTF-8 length.
        {"м.дем", "МОДЕМ", true},
        {"м.дем", "мдем", false},
        {"мо?дем", "мо?дем", true},
        {"x.y", "x世y", true},
        {"x..y", "x世y", false},
        {"x.y", "x😀y", true},
        // Ranges and sets of letters, folded as the text is.
        {"п[а-я]+ модем", "Продаю МОДЕМ", true},
        {"[а-я]+ модем", "Продаю МОДЕМ", false},  // the run of a first element skips the blank
        {"[А-Я]+!", "ПРИВЕТ!", false},  // the run of a first element skips what ends it
        {"^[а-я]+$", "привет", true},
        {"^[а-я]+$", "привет1", false},
        {"[^а-я]", "абв", false},
        {"[^а-я]", "абвz", true},
        {"gr[üu]ße", "GRÜSSE", false},  // simple folding leaves ß
        {"gr[üu]ße", "Grüße", true},
        {"σοφος", "ΣΟΦΟΣ", true},
        {"σοφος", "σοφος", true},
        {"σοφο[σς]", "σοφος", true},
        {"[α-ω]+ς", "αβγς", false},  // 'ς' folds to 'σ', which the range takes
        {"ǆ", "ǅ", true},
        {"\\.", "x.y", true},
        {"\\.", "xy", false},
    };
    for (const auto& c : cases) {
        const WidePattern pattern(folded(c.pattern));
        // A pattern that failed to compile is never found, so without this stop the rows that
        // expect false would pass for the wrong reason.
        ASSERT_TRUE(pattern.ok()) << c.pattern;
        EXPECT_EQ(matchWidePattern(folded(c.text), pattern) != NOT_FOUND, c.found) << c.pattern << " in " << c.text;
    }
}

TEST(WidePatternTest, FoldsThePatternItself) {
    // These literals skip folded() on purpose: the capitals have to reach the compiler, which must
    // fold both the plain letters and the ends of the range.
    const WidePattern upper(U"ПРОДАЮ [А-Я]");
    const WidePattern lower(U"продаю [а-я]");
    ASSERT_EQ(upper.elementCount(), lower.elementCount());
    for (size_t i = 0; i < upper.elements().size(); ++i) EXPECT_EQ(upper.elements()[i].literal, lower.elements()[i].literal);
    EXPECT_EQ(upper.sets()[0].ranges, lower.sets()[0].ranges);
    EXPECT_EQ(matchWidePattern(folded("ПРОДАЮ Ж"), upper), 0u);
}

TEST(WidePatternTest, EachPieceBetweenNulsOnItsOwn) {
    const WidePattern endsLine(U"ab$");
    std::u32string text = U"xab";
    // The NUL is appended by itself because a literal holding it would be cut there when converted
    // to a string. The text is then x, a, b, NUL, c, d at offsets 0 to 5.
    text += U'\0';
    text += U"cd";
    EXPECT_EQ(matchWidePatternInPieces(text, endsLine), 1u);
    EXPECT_EQ(matchWidePattern(text, endsLine), NOT_FOUND);  // the NUL is no line end
    const WidePattern second(U"^cd");
    // "^cd" matches since a piece's start counts as a line start. The result counts from the start
    // of the whole text, hence 4 and not 0.
    EXPECT_EQ(matchWidePatternInPieces(text, second), 4u);
    EXPECT_EQ(matchWidePatternInPieces(U"", second), NOT_FOUND);
    EXPECT_EQ(matchWidePattern(text, WidePattern(U"[abc")), NOT_FOUND);  // did not compile
}

TEST(WideKeywordTest, FindsFoldedKeywords) {
    const struct {
        const char* keyword;
        const char* text;
        size_t at;  // characters; NOT_FOUND when absent
    } cases[] = {
        {"модем", "Продаю МОДЕМ 56k", 7},
        {"модем", "Продаю МОДЕ", NOT_FOUND},
        {"aab", "aaab", 1},
        {"grüße", "viele GRÜßE", 6},
        {"grüße", "viele GRÜSSE", NOT_FOUND},
        {"σοφος", "ΣΟΦΟΣ", 0},
        {"世界", "你好世界", 2},
        {"x", "", NOT_FOUND},
    };
    // Unlike the pattern search, which is expected to miss "aab" in "aaab", the keyword search has
    // to find it at 1.
    for (const auto& c : cases) {
        const std::u32string keyword = folded(c.keyword);
        const std::u32string text = folded(c.text);
        EXPECT_EQ(findFoldedKeyword(text, keyword), c.at) << c.keyword << " in " << c.text;
        const std::string keywordUtf8 = encodeUtf8(keyword);
        const std::string textUtf8 = encodeUtf8(text);
        const size_t offset = findFoldedUtf8Keyword(textUtf8, keywordUtf8);
        // The UTF-8 search returns a byte offset, which is turned into a character index: "модем"
        // in the first row starts at byte 13, after six two-byte letters and a blank, so at
        // character 7. NOT_FOUND is no offset and bypasses the conversion.
        EXPECT_EQ(offset == NOT_FOUND ? NOT_FOUND : utf8CharacterIndex(textUtf8, offset), c.at) << c.keyword;
    }
    // An empty keyword is never found, whereas std::string::find would report it at 0.
    EXPECT_EQ(findFoldedKeyword(U"abc", U""), NOT_FOUND);
    EXPECT_EQ(findFoldedUtf8Keyword("abc", ""), NOT_FOUND);
}

}  // namespace
}  // namespace sorvan::charset
