// The two search operations of charset mode, over decoded, case-folded
// text (code points): the keyword search and the pattern search. They
// behave as the byte searches of pattern/search.h do, with a character in
// place of a byte: the pattern language's '.', sets and ranges take one
// character, '^' and '$' match at the start of the text and consume a run
// of line breaks (CR, LF and U+008D, the soft CR of sets that leave 0x8D
// undefined), and there is no backtracking. Two things differ: there are
// no double-byte characters (a character is a code point), and a set may
// hold any code point (the byte tables stop at 254).
//
// The integration: a keyword is decoded from the configuration's set and
// folded once (foldInPlace); a text is decoded folded per message
// (Transcoder::decodeFolded) and searched with findFoldedKeyword(), or,
// for many keywords at once, decoded to folded UTF-8
// (Transcoder::decodeFoldedUtf8) and searched byte-wise for the keywords'
// folded UTF-8 forms (findFoldedUtf8Keyword() or a literal-set engine),
// with utf8CharacterIndex() to turn a byte offset into a character index.
// A pattern is compiled from its decoded text (WidePattern folds it).
// Tested by tests/charset/wide_search_test.cc.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sorvan::charset {

inline constexpr size_t NOT_FOUND = std::u32string_view::npos;

// The index in `text` where the folded `keyword` starts first; NOT_FOUND
// when it does not occur or is empty. Both are folded already.
size_t findFoldedKeyword(std::u32string_view text, std::u32string_view keyword);

// The same over folded UTF-8; the result is a byte offset.
size_t findFoldedUtf8Keyword(std::string_view text, std::string_view keyword);

// The character index of byte `offset` of a UTF-8 text (counted as
// decodeUtf8 counts characters; an offset past the end gives the count).
size_t utf8CharacterIndex(std::string_view text, size_t offset);

// A pattern compiled from code points: at most 64 elements, each a
// literal, a set, any character or an anchor, optionally repeated. The
// element codes are those of pattern/pattern.h (PE_LITERAL, ...), so the
// two compiled forms can be compared element by element.
class WidePattern {
public:
    static constexpr int MAX_ELEMENTS = 64;
    static constexpr uint8_t LITERAL = 0x01, SET = 0x02, BOL = 0x04, EOL = 0x08, ANY = 0x10, STAR = 0x20, PLUS = 0x40;

    // The error codes are the byte compiler's, reported the same way.
    enum ErrorCode : int16_t {
        NoError = 0,
        ErrorUnterminatedSet = 1,
        ErrorQuoteAtEnd = 2,
        ErrorRepeatFirst = 3,
        ErrorEmptySet = 4,
        ErrorDoubleRepeat = 5,
    };

    // A set: its ranges (a single character is a range of one), read
    // after folding; `negated` turns membership round.
    struct Set {
        std::vector<std::pair<char32_t, char32_t>> ranges;
        bool negated = false;
        bool contains(char32_t c) const;
    };

    struct Element {
        uint8_t code = 0;
        char32_t literal = 0;
        int set = -1;  // index into sets(), for SET elements
    };

    // Compiles `text` (read up to its first U+0000), folding it first, so
    // the pattern ignores case as the byte patterns do.
    explicit WidePattern(std::u32string_view text);

    bool ok() const { return error_ == NoError; }
    ErrorCode errorCode() const { return error_; }
    bool truncated() const { return truncated_; }

    const std::vector<Element>& elements() const { return elements_; }
    const std::vector<Set>& sets() const { return sets_; }
    int elementCount() const { return static_cast<int>(elements_.size()); }

private:
    ErrorCode compile(const std::u32string& text);
    ErrorCode compileSet(const std::u32string& text, size_t& cursor);

    std::vector<Element> elements_;
    std::vector<Set> sets_;
    ErrorCode error_ = NoError;
    bool truncated_ = false;
};

// The index in folded `text` where `pattern` matches; NOT_FOUND when it
// does not, when the pattern did not compile or is empty. Always ends.
size_t matchWidePattern(std::u32string_view text, const WidePattern& pattern);

// The pattern search of a message text that may hold U+0000: each piece
// between them is searched on its own, as the byte search does.
size_t matchWidePatternInPieces(std::u32string_view text, const WidePattern& pattern);

}  // namespace sorvan::charset
