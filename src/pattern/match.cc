// The keyword search and the pattern search.
// Tested by tests/pattern/match_test.cc.
#include <cstring>

#include "pattern/search.h"
#include "support/text.h"

namespace sorvan {

namespace {

inline unsigned char fold(unsigned char c) { return lowerAscii(c); }

inline bool isLineBreak(unsigned char c) { return c == 0x0D || c == 0x0A || c == 0x8D; }

}  // namespace

bool isDoubleByte(const char* p) {
    const auto lead = static_cast<unsigned char>(p[0]);
    if (lead < 0x81 || lead > 0xFE) return false;
    const auto trail = static_cast<unsigned char>(p[1]);
    return (trail >= 0x40 && trail <= 0x7E) || (trail >= 0xA1 && trail <= 0xFE);
}

const char* findKeyword(const char* text, const char* keyword) {
    if (text == nullptr) return nullptr;
    const size_t k = std::strlen(keyword);
    if (k == 0) return nullptr;
    size_t m = 0;  // keyword bytes matched by the current attempt
    const char* p = text;
    while (*p != '\0') {
        const size_t tw = isDoubleByte(p) ? 2 : 1;
        const size_t kw = isDoubleByte(keyword + m) ? 2 : 1;
        bool match;
        if (tw == 1 && kw == 1) {
            match = fold(static_cast<unsigned char>(*p)) == fold(static_cast<unsigned char>(keyword[m]));
        } else if (tw == 2 && kw == 2) {
            // Both bytes folded: the keyword was lower-cased as a whole when
            // it was prepared, trail bytes in 'A'-'Z' included, so an exact
            // comparison would never find such a character.
            match = fold(static_cast<unsigned char>(p[0])) == fold(static_cast<unsigned char>(keyword[m])) &&
                    fold(static_cast<unsigned char>(p[1])) == fold(static_cast<unsigned char>(keyword[m + 1]));
        } else {
            match = false;  // a single-byte character never matches a double-byte one
        }
        if (match) {
            m += tw;
            p += tw;
            if (m == k) return p - m;
        } else if (m == 0) {
            p += tw;  // a double-byte character of the text is stepped over whole
        } else {
            p = p - m + 1;  // restart one byte after the failed attempt's start
            m = 0;
        }
    }
    return nullptr;
}

namespace {

// One pattern search. No backtracking: a repetition takes all it can, and a
// failed attempt goes on at the byte where its failing element was tried.
//
// Zero-width matches: an anchor satisfied at position 0 consumes nothing.
// Two rules keep the search finite:
//  - an attempt that fails without having consumed a byte goes on at the
//    byte after its start (else '^john' would retry position 0 forever);
//  - a repetition ends at the first test that consumes nothing (an anchor
//    repeated at position 0 or at the end of an empty text); that test
//    still counts, so the repetition is satisfied with what it has.
// Every attempt thus starts further right than the one before, and the
// bytes consumed by successive attempts do not overlap: the work is
// bounded by about (length + 1) * (elementCount + 2) element tests.
class PatternSearch {
public:
    PatternSearch(const char* text, const PatternElements& pattern, PatternSearchStats* stats)
        : text_(reinterpret_cast<const unsigned char*>(text)),
          length_(std::strlen(text)),
          pattern_(pattern),
          stats_(stats) {}

    const char* run() {
        int n = pattern_.elementCount;
        if (n <= 0) return nullptr;
        if (n > PATTERN_MAX_ELEMENTS) n = PATTERN_MAX_ELEMENTS;
        size_t pos = 0;
        size_t attemptStart = 0;
        int idx = 0;
        countAttempt();
        for (;;) {
            const uint8_t code = pattern_.elementCode[idx];
            if (pos >= length_) {
                // Only an anchor counts as satisfied at the end of the text.
                if (code & (PE_BOL | PE_EOL)) {
                    if (++idx == n) return found(attemptStart);
                }
                return nullptr;
            }
            bool satisfied;
            size_t next = pos;
            if (!(code & (PE_STAR | PE_PLUS))) {
                satisfied = test(idx, pos, next);
                if (satisfied) pos = next;
            } else {
                size_t cur = pos;
                satisfied = true;
                if (code & PE_PLUS) {
                    satisfied = test(idx, pos, next);
                    if (satisfied) cur = next;
                }
                if (satisfied) {
                    cur = repeat(idx, cur);
                    if (idx > 0) {
                        pos = cur;
                    } else {
                        // The byte that ended the run of a first element is skipped.
                        pos = cur < length_ ? cur + 1 : length_;
                    }
                }
            }
            if (satisfied) {
                if (++idx == n) return found(attemptStart);
                continue;
            }
            if (idx == 0) {
                ++pos;
            } else {
                idx = 0;
                if (pos == attemptStart) ++pos;  // nothing consumed: move on
            }
            attemptStart = pos;
            countAttempt();
        }
    }

private:
    // Element test of element `idx` at `q`; on success `next` is the
    // position after what it consumed.
    bool test(int idx, size_t q, size_t& next) {
        if (stats_) ++stats_->elementTests;
        const uint8_t code = pattern_.elementCode[idx];
        if (code & (PE_BOL | PE_EOL)) {
            if (q < length_ && isLineBreak(text_[q])) {
                size_t r = q;
                while (r < length_ && isLineBreak(text_[r])) ++r;
                next = r;
                return true;
            }
            if (q == 0) {
                next = 0;
                return true;
            }
        }
        if (q >= length_) return false;
        const unsigned char c = fold(text_[q]);
        bool ok = false;
        if (code & PE_ANY) {
            ok = true;
        } else if (code & PE_LITERAL) {
            ok = c == pattern_.literal[idx];
        } else if (code & PE_SET) {
            const SetTable* table = pattern_.setTable[idx].get();
            ok = table != nullptr && c < PATTERN_SET_SIZE && (*table)[c] == 1;
        }
        if (ok) next = q + 1;
        return ok;
    }

    size_t repeat(int idx, size_t cur) {
        size_t next = cur;
        while (test(idx, cur, next)) {
            if (next == cur) break;  // zero-width: the repetition ends here
            cur = next;
        }
        return cur;
    }

    const char* found(size_t start) const { return reinterpret_cast<const char*>(text_ + start); }

    void countAttempt() {
        if (stats_) ++stats_->attempts;
    }

    const unsigned char* text_;
    size_t length_;
    const PatternElements& pattern_;
    PatternSearchStats* stats_;
};

}  // namespace

const char* matchPattern(const char* text, const Pattern& pattern, PatternSearchStats* stats) {
    if (text == nullptr || !pattern.ok()) return nullptr;
    return PatternSearch(text, pattern.elements(), stats).run();
}

const char* matchPattern(const char* text, const Pattern& pattern) {
    if (text == nullptr || !pattern.ok()) return nullptr;
    return pattern.scanner().find(text);
}

}  // namespace sorvan
