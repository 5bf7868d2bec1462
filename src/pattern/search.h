// The two search operations over NUL-terminated text. Both return the
// position of a match or null; callers only test against null.
#pragma once

#include <cstdint>

#include "pattern/pattern.h"

namespace sorvan {

// True when the byte at p and the byte after it form a double-byte (Big5)
// character: lead 0x81-0xFE, trail 0x40-0x7E or 0xA1-0xFE. Reads p[1] only
// when p[0] is a lead byte (p[1] is then at most the terminating NUL).
bool isDoubleByte(const char* p);

// Plain keyword search, ignoring the case of A-Z (also in double-byte
// characters, because keywords are lower-cased whole). `text` may be null;
// `keyword` is the prepared, non-empty keyword.
const char* findKeyword(const char* text, const char* keyword);

// Work done by one pattern search; for tests that bound it.
struct PatternSearchStats {
    uint64_t elementTests = 0;  // single element tests made
    uint64_t attempts = 0;      // start positions tried
};

// Search with a compiled pattern (elementCount at least 1; an empty pattern,
// or one that did not compile, finds nothing). Always ends: see match.cc for
// the zero-width rules. The two-argument form runs the pattern's byte
// tables (scanner.h); the form with stats runs the element-by-element
// reference search and counts its work. Both return the same position.
const char* matchPattern(const char* text, const Pattern& pattern);
const char* matchPattern(const char* text, const Pattern& pattern, PatternSearchStats* stats);

// The search of one term: its prepared keyword or its compiled pattern,
// whichever the topic line asks for. Refers to the keyword or the pattern,
// which must outlive it.
class TermSearcher {
public:
    static TermSearcher keyword(const char* keyword) { return TermSearcher(Kind::Keyword, keyword, nullptr); }
    static TermSearcher pattern(const Pattern& pattern) { return TermSearcher(Kind::Pattern, nullptr, &pattern); }

    // findKeyword or matchPattern over `text`.
    const char* find(const char* text) const {
        return kind_ == Kind::Keyword ? findKeyword(text, keyword_) : matchPattern(text, *pattern_);
    }

private:
    enum class Kind : uint8_t { Keyword, Pattern };
    TermSearcher(Kind kind, const char* keyword, const Pattern* pattern)
        : kind_(kind), keyword_(keyword), pattern_(pattern) {}

    Kind kind_;
    const char* keyword_;
    const Pattern* pattern_;
};

}  // namespace sorvan
