// Tested by tests/scan/keyword_text_test.cc against findKeyword over each
// piece of the text.
#include "scan/keyword_text.h"

#include <algorithm>
#include <cstring>

#include "pattern/search.h"
#include "support/text.h"

namespace sorvan {

std::string_view FoldedText::of(const char* text, size_t length) const {
    if (!ready_) {
        folded_.resize(length);
        // Eight bytes at a time: in each byte below 0x80, bit 7 of a + 0x3F
        // is set from 'A' on and bit 7 of a + 0x25 from '[' on; their
        // difference marks A-Z, and the mark moved to bit 5 folds it.
        constexpr uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Full, HIGH = 0x8080808080808080ull;
        size_t i = 0;
        for (; i + 8 <= length; i += 8) {
            uint64_t w;
            std::memcpy(&w, text + i, 8);
            const uint64_t a = w & LOW7;
            const uint64_t upper = (a + 0x3F3F3F3F3F3F3F3Full) & ~(a + 0x2525252525252525ull) & ~w & HIGH;
            w |= upper >> 2;
            std::memcpy(folded_.data() + i, &w, 8);
        }
        for (; i < length; ++i) folded_[i] = lowerAscii(text[i]);
        ready_ = true;
    }
    return folded_;
}

namespace {

// findKeyword walks the text a character at a time and, after a failed
// attempt, from the byte after the attempt's start. A byte that cannot lead
// a double-byte character ends the character it is in, alone or as a
// trail: whatever came before, a walk that found nothing earlier comes to
// stand right after it with nothing matched, as a walk that starts there
// does. A NUL, which ends a piece, is one of them.
bool endsACharacter(unsigned char byte) { return byte < 0x81 || byte == 0xFF; }

size_t syncPointBefore(const char* text, size_t at) {
    while (at > 0 && !endsACharacter(static_cast<unsigned char>(text[at - 1]))) --at;
    return at;
}

}  // namespace

size_t findKeywordInText(const char* text, size_t length, std::string_view folded, const char* keyword) {
    const size_t k = std::strlen(keyword);
    if (k == 0 || k > length) return KEYWORD_NOT_FOUND;
    std::string window;
    // Every match starts where the folded keyword occurs: the candidates in
    // order. The first candidate confirmed is the match findKeyword finds
    // first, because every earlier match would be an earlier candidate.
    const std::string_view wanted(keyword, k);
    for (size_t at = folded.find(wanted); at != std::string_view::npos; at = folded.find(wanted, at + 1)) {
        const size_t from = syncPointBefore(text, at);
        // An attempt that starts at `at` or before reads no byte beyond
        // at + k (the second byte of a character that starts at its last).
        const size_t end = std::min(length, at + k + 1);
        window.assign(text + from, end - from);
        const char* found = findKeyword(window.c_str(), keyword);
        if (!found) continue;
        const size_t start = from + static_cast<size_t>(found - window.c_str());
        if (start <= at) return start;
    }
    return KEYWORD_NOT_FOUND;
}

}  // namespace sorvan
