// Tested by tests/config/words_test.cc.
#include "config/words.h"

namespace sorvan {

namespace {

// Locates word n; returns false when there is none. `isDelimiter(i)` decides
// whether position i delimits.
template <typename IsDelimiter>
bool locateWord(int n, std::string_view text, IsDelimiter isDelimiter, size_t& begin, size_t& end) {
    // The count below starts at 1 and could not match such an n, so the scan is skipped.
    if (n <= 0) return false;
    size_t i = 0;
    for (int count = 1;; ++count) {
        while (i < text.size() && isDelimiter(i)) ++i;
        // Delimiters at the end of the text lead here rather than to an empty last word: "a b "
        // has two words, and n = 3 fails.
        if (i >= text.size()) return false;
        size_t start = i;
        while (i < text.size() && !isDelimiter(i)) ++i;
        if (count == n) {
            begin = start;
            end = i;
            return true;
        }
    }
}

}  // namespace

std::string extractWord(int n, const Delimiters& delims, std::string_view text) {
    size_t begin = 0, end = 0;
    if (!locateWord(
            n, text, [&](size_t i) { return delims.contains(text[i]); }, begin, end))
        return {};
    return std::string(text.substr(begin, end - begin));
}

std::string extractWordEscaped(int n, const Delimiters& delims, std::string_view text, char escape) {
    // Looks one character back and no further, so a doubled escape still shields the delimiter
    // after it. At position 0 there is nothing to look back at.
    auto isDelimiter = [&](size_t i) { return delims.contains(text[i]) && !(i > 0 && text[i - 1] == escape); };
    size_t begin = 0, end = 0;
    if (!locateWord(n, text, isDelimiter, begin, end)) return {};
    return std::string(text.substr(begin, end - begin));
}

// The result is a view into the caller's text, so it must not outlive that text.
std::string_view wordsFrom(int n, const Delimiters& delims, std::string_view text) {
    size_t begin = 0, end = 0;
    if (!locateWord(
            n, text, [&](size_t i) { return delims.contains(text[i]); }, begin, end))
        return {};
    return text.substr(begin);
}

int16_t parseNumber16(std::string_view word) {
    size_t i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == '-' || word[i] == '+')) {
        negative = word[i] == '-';
        ++i;
    }
    uint32_t value = 0;
    // Masking at each digit keeps the next product within 32 bits however long the number is;
    // "70000" gives 4464.
    for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i)
        value = (value * 10 + static_cast<uint32_t>(word[i] - '0')) & 0xFFFFu;
    // Two's complement in 16 bits: "-1" becomes 0xFFFF, and the mask brings the 0x10000 of "-0"
    // back to 0.
    if (negative) value = (0x10000u - value) & 0xFFFFu;
    // Values from 32768 up come out negative: "40000" gives -25536.
    return static_cast<int16_t>(static_cast<uint16_t>(value));
}

}  // namespace sorvan
