// The keyword search and the pattern search over code points.
#include "charset/wide_search.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "charset/unicode.h"

namespace sorvan::charset {

namespace {

inline bool isLineBreak(char32_t c) { return c == 0x0D || c == 0x0A || c == 0x8D; }

}  // namespace

size_t findFoldedKeyword(std::u32string_view text, std::u32string_view keyword) {
    if (keyword.empty() || keyword.size() > text.size()) return NOT_FOUND;
    const auto found = std::search(text.begin(), text.end(),
                                   std::boyer_moore_horspool_searcher(keyword.begin(), keyword.end()));
    return found == text.end() ? NOT_FOUND : static_cast<size_t>(found - text.begin());
}

size_t findFoldedUtf8Keyword(std::string_view text, std::string_view keyword) {
    if (keyword.empty()) return NOT_FOUND;
    const void* found = memmem(text.data(), text.size(), keyword.data(), keyword.size());
    return found ? static_cast<size_t>(static_cast<const char*>(found) - text.data()) : NOT_FOUND;
}

size_t utf8CharacterIndex(std::string_view text, size_t offset) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t end = std::min(offset, text.size());
    size_t index = 0;
    for (size_t i = 0; i < end; ++index) {
        char32_t c;
        i += decodeUtf8Character(p + i, text.size() - i, c);
    }
    return index;
}

bool WidePattern::Set::contains(char32_t c) const {
    bool member = false;
    for (const auto& [first, last] : ranges)
        if (c >= first && c <= last) {
            member = true;
            break;
        }
    return member != negated;
}

WidePattern::WidePattern(std::u32string_view text) {
    std::u32string folded(text.substr(0, text.find(U'\0')));
    foldInPlace(folded);
    error_ = compile(folded);
    if (error_ != NoError) {
        elements_.clear();
        sets_.clear();
    }
}

// Compiles the set whose '[' is at `cursor`; on success leaves the cursor
// after the closing ']' and adds the element.
WidePattern::ErrorCode WidePattern::compileSet(const std::u32string& text, size_t& cursor) {
    const auto at = [&text](size_t i) { return i < text.size() ? text[i] : U'\0'; };
    size_t s = cursor + 1;
    Set set;
    if (at(s) == '^') {
        set.negated = true;
        ++s;
    }
    if (at(s) == ']') return ErrorEmptySet;
    if (at(s) == '\0') return ErrorUnterminatedSet;
    Element element{SET, 0, static_cast<int>(sets_.size())};
    for (;;) {
        char32_t c = at(s);
        if (c == '\0') return ErrorUnterminatedSet;
        // Judged on the raw text: "\]" is a member, "\\]" closes the set.
        // s is past the '[', so s - 1 exists; s - 2 is read only when s - 1
        // is a backslash, which the '[' is not.
        if (c == ']' && !(at(s - 1) == '\\' && at(s - 2) != '\\')) break;
        if (c == '^' || c == '$') {
            element.code |= c == '^' ? BOL : EOL;
            ++s;
            continue;
        }
        if (c == '\\') {
            c = at(++s);
            if (c == '\0') return ErrorUnterminatedSet;
        }
        if (at(s + 1) == '-') {
            const char32_t last = at(s + 2);
            if (last == '\0') return ErrorUnterminatedSet;
            if (c <= last) set.ranges.emplace_back(c, last);
            s += 3;
        } else {
            set.ranges.emplace_back(c, c);
            ++s;
        }
    }
    sets_.push_back(std::move(set));
    elements_.push_back(element);
    cursor = s + 1;
    return NoError;
}

WidePattern::ErrorCode WidePattern::compile(const std::u32string& text) {
    size_t s = 0;
    while (s < text.size() && elements_.size() < MAX_ELEMENTS) {
        const char32_t c = text[s];
        if (c == '*' || c == '+') {
            if (elements_.empty()) return ErrorRepeatFirst;
            uint8_t& code = elements_.back().code;
            if (code & (STAR | PLUS)) return ErrorDoubleRepeat;
            code |= c == '*' ? STAR : PLUS;
            ++s;
        } else if (c == '[') {
            const ErrorCode result = compileSet(text, s);
            if (result != NoError) return result;
        } else if (c == '\\') {
            if (s + 1 >= text.size()) return ErrorQuoteAtEnd;
            elements_.push_back({LITERAL, text[s + 1], -1});
            s += 2;
        } else {
            const uint8_t code = c == '$' ? EOL : c == '^' ? BOL : c == '.' ? ANY : LITERAL;
            elements_.push_back({code, code == LITERAL ? c : U'\0', -1});
            ++s;
        }
    }
    truncated_ = elements_.size() == MAX_ELEMENTS;
    return NoError;
}

namespace {

// One pattern search, as the byte search runs it: a repetition takes all
// it can, a failed attempt goes on at the character where its failing
// element was tried, an attempt that consumed nothing goes on one further,
// and a repetition ends at a test that consumes nothing. The work is
// bounded by about (length + 1) * (element count + 2) element tests.
class WideSearch {
public:
    WideSearch(std::u32string_view text, const WidePattern& pattern)
        : text_(text), elements_(pattern.elements()), sets_(pattern.sets()) {}

    size_t run() const {
        const size_t n = elements_.size();
        if (n == 0) return NOT_FOUND;
        const size_t length = text_.size();
        size_t pos = 0;
        size_t attemptStart = 0;
        size_t idx = 0;
        for (;;) {
            const uint8_t code = elements_[idx].code;
            if (pos >= length) {
                // Only an anchor counts as satisfied at the end of the text.
                if ((code & (WidePattern::BOL | WidePattern::EOL)) && ++idx == n) return attemptStart;
                return NOT_FOUND;
            }
            bool satisfied;
            size_t next = pos;
            if (!(code & (WidePattern::STAR | WidePattern::PLUS))) {
                satisfied = test(idx, pos, next);
                if (satisfied) pos = next;
            } else {
                size_t cur = pos;
                satisfied = !(code & WidePattern::PLUS) || test(idx, pos, cur);
                if (satisfied) {
                    cur = repeat(idx, cur);
                    // The character that ended the run of a first element is skipped.
                    pos = idx > 0 ? cur : std::min(cur + 1, length);
                }
            }
            if (satisfied) {
                if (++idx == n) return attemptStart;
                continue;
            }
            if (idx == 0) {
                ++pos;
            } else {
                idx = 0;
                if (pos == attemptStart) ++pos;  // nothing consumed: move on
            }
            attemptStart = pos;
        }
    }

private:
    // Element test of element `idx` at `q`; on success `next` is the
    // position after what it consumed.
    bool test(size_t idx, size_t q, size_t& next) const {
        const WidePattern::Element& element = elements_[idx];
        const size_t length = text_.size();
        if (element.code & (WidePattern::BOL | WidePattern::EOL)) {
            if (q < length && isLineBreak(text_[q])) {
                size_t r = q;
                while (r < length && isLineBreak(text_[r])) ++r;
                next = r;
                return true;
            }
            if (q == 0) {
                next = 0;
                return true;
            }
        }
        if (q >= length) return false;
        const char32_t c = text_[q];
        bool ok = false;
        if (element.code & WidePattern::ANY) {
            ok = true;
        } else if (element.code & WidePattern::LITERAL) {
            ok = c == element.literal;
        } else if (element.code & WidePattern::SET) {
            ok = sets_[static_cast<size_t>(element.set)].contains(c);
        }
        if (ok) next = q + 1;
        return ok;
    }

    size_t repeat(size_t idx, size_t cur) const {
        size_t next = cur;
        while (test(idx, cur, next)) {
            if (next == cur) break;  // zero-width: the repetition ends here
            cur = next;
        }
        return cur;
    }

    std::u32string_view text_;
    const std::vector<WidePattern::Element>& elements_;
    const std::vector<WidePattern::Set>& sets_;
};

}  // namespace

size_t matchWidePattern(std::u32string_view text, const WidePattern& pattern) {
    if (!pattern.ok()) return NOT_FOUND;
    return WideSearch(text, pattern).run();
}

size_t matchWidePatternInPieces(std::u32string_view text, const WidePattern& pattern) {
    size_t start = 0;
    for (;;) {
        const size_t end = std::min(text.find(U'\0', start), text.size());
        const size_t found = matchWidePattern(text.substr(start, end - start), pattern);
        if (found != NOT_FOUND) return start + found;
        if (end >= text.size()) return NOT_FOUND;
        start = end + 1;
    }
}

}  // namespace sorvan::charset
