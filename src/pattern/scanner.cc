// The table-driven pattern search. Tested against the reference search by
// tests/pattern/scanner_test.cc.
#include "pattern/scanner.h"

#include <cstring>

#include "pattern/pattern.h"
#include "support/text.h"

namespace sorvan {

namespace {

using Byte = unsigned char;

inline bool isLineBreak(Byte c) { return c == 0x0D || c == 0x0A || c == 0x8D; }

}  // namespace

bool elementAccepts(const PatternElements& pattern, int idx, unsigned char c) {
    const uint8_t code = pattern.elementCode[idx];
    const auto folded = static_cast<Byte>(lowerAscii(static_cast<char>(c)));
    if (code & PE_ANY) return true;
    if (code & PE_LITERAL) return folded == pattern.literal[idx];
    if (code & PE_SET) {
        const SetTable* table = pattern.setTable[idx].get();
        return table != nullptr && folded < PATTERN_SET_SIZE && (*table)[folded] == 1;
    }
    return false;
}

PatternScanner::PatternScanner(const PatternElements& pattern) {
    int n = pattern.elementCount;
    if (n > PATTERN_MAX_ELEMENTS) n = PATTERN_MAX_ELEMENTS;
    if (n <= 0) return;
    elements_.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        Element& e = elements_[static_cast<size_t>(i)];
        const uint8_t code = pattern.elementCode[i];
        for (unsigned c = 1; c < 256; ++c) e.accepts[c] = elementAccepts(pattern, i, static_cast<Byte>(c)) ? 1 : 0;
        e.anchor = (code & (PE_BOL | PE_EOL)) != 0;
        e.repeat = (code & PE_PLUS) ? kPlus : (code & PE_STAR) ? kStar : kNone;
    }
    planSkips(pattern);
    const auto plain = [](const Element& e) { return !e.anchor && e.repeat == kNone; };
    plainFirst_ = plain(elements_[0]);
    plainSecond_ = n > 1 && plain(elements_[1]);
    const Element& first = elements_[0];
    if (!plainFirst_) return;
    int count = 0;
    for (unsigned c = 1; c < 256; ++c) count += first.accepts[c];
    if (count == 0 || count > kFewBytes) return;
    for (unsigned c = 1; c < 256; ++c)
        if (first.accepts[c]) firstBytes_[static_cast<size_t>(firstByteCount_++)] = static_cast<Byte>(c);
}

// The factor and its search; the bytes no element takes, when a first
// element without repeat lets the search start again after one of them.
void PatternScanner::planSkips(const PatternElements& pattern) {
    factor_ = requiredWindow(pattern);
    factorKey_ = classesKey(factor_);
    window_ = WindowSearch(factor_);
    if (factor_.empty() || (pattern.elementCode[0] & (PE_STAR | PE_PLUS))) return;
    bool anchors = false;
    for (const Element& e : elements_) anchors = anchors || e.anchor;
    for (unsigned c = 1; c < 256; ++c) {
        bool taken = anchors && isLineBreak(static_cast<Byte>(c));
        for (const Element& e : elements_) taken = taken || e.accepts[c];
        refused_[c] = !taken;
        resyncs_ = resyncs_ || !taken;
    }
}

// Where the search can go on, with no attempt under way at `pos`, given the
// first factor occurrence from there: after the last byte before it that
// no element takes (never the first byte of the text, where an anchor is
// satisfied without taking it). An attempt that reaches such a byte fails
// there, so the next starts after it; one that ends before it holds no
// occurrence, so none from `pos` to there matches.
const unsigned char* PatternScanner::resynchronize(const Byte* text, const Byte* pos, const Byte* occurrence) const {
    const Byte* lowest = pos > text ? pos : text + 1;
    for (const Byte* q = occurrence; q > lowest;)
        if (refused_[*--q]) return q + 1;
    return pos;
}

// The first byte at or after `pos` that the first element accepts, or `end`.
// `next` keeps, per first byte, one past where memchr last found it (0: not
// searched yet), so no stretch of the text is searched twice.
const Byte* PatternScanner::skipToFirst(const Byte* text, const Byte* pos, const Byte* end, size_t* next) const {
    const Byte* best = end;
    for (int k = 0; k < firstByteCount_; ++k) {
        if (next[k] == 0 || text + next[k] - 1 < pos) {
            const void* at = std::memchr(pos, firstBytes_[static_cast<size_t>(k)], static_cast<size_t>(end - pos));
            next[k] = at ? static_cast<size_t>(static_cast<const Byte*>(at) - text) + 1 : static_cast<size_t>(end - text) + 1;
        }
        const Byte* found = text + next[k] - 1;
        if (found < best) best = found;
    }
    return best;
}

// One element test at `q`; on success `q` is moved past what it consumed.
// An anchor takes a run of line breaks, or nothing at the text's start.
bool PatternScanner::test(const Element& e, const Byte* text, const Byte*& q) const {
    if (e.anchor) {
        if (isLineBreak(*q)) {
            while (isLineBreak(*q)) ++q;
            return true;
        }
        if (q == text) return true;
    }
    if (!e.accepts[*q]) return false;
    ++q;
    return true;
}

// A repetition from `q`: it takes all it can and ends at the first test
// that fails or consumes nothing.
const Byte* PatternScanner::repeat(const Element& e, const Byte* text, const Byte* q) const {
    if (!e.anchor) {
        while (e.accepts[*q]) ++q;
        return q;
    }
    for (;;) {
        const Byte* next = q;
        if (!test(e, text, next) || next == q) return q;
        q = next;
    }
}

// Where the next attempt that gets past a plain first element starts, from
// `pos` on; null at the end of the text. Each byte the first element refuses
// ends an attempt and the next starts a byte on; so does a second plain
// element that refuses the byte after the first's (it fails where it was
// tried, one byte on).
const Byte* PatternScanner::skipToAttempt(const Byte* text, const Byte* pos, const Byte* end, size_t* next) const {
    const Element& first = elements_[0];
    const Element* second = plainSecond_ ? &elements_[1] : nullptr;
    for (;;) {
        if (end != nullptr) {
            pos = skipToFirst(text, pos, end, next);
            if (pos == end) return nullptr;
        } else {
            while (!first.accepts[*pos]) {
                if (*pos == 0) return nullptr;
                ++pos;
            }
        }
        if (second == nullptr || second->accepts[pos[1]]) return pos;
        ++pos;
    }
}

const char* PatternScanner::find(const char* chars) const {
    const int n = static_cast<int>(elements_.size());
    if (n == 0) return nullptr;
    const auto* text = reinterpret_cast<const Byte*>(chars);
    const Byte* pos = text;
    const Byte* start = text;  // where the current attempt began
    int idx = 0;
    size_t next[kFewBytes] = {};
    const Byte* end = firstByteCount_ > 0 || !window_.empty() ? text + std::strlen(chars) : nullptr;
    const Byte* memchrEnd = firstByteCount_ > 0 ? end : nullptr;
    const Byte* again = text;  // an attempt starting here or later looks for the factor again
    for (;;) {
        if (idx == 0 && pos >= again && !window_.empty()) {
            const Byte* occurrence = window_.find(pos, end);
            if (occurrence == nullptr) return nullptr;
            if (resyncs_) start = pos = resynchronize(text, pos, occurrence);
            again = occurrence + 1;
        }
        const Element& e = elements_[static_cast<size_t>(idx)];
        if (idx == 0 && plainFirst_) {
            pos = skipToAttempt(text, pos, memchrEnd, next);
            if (pos == nullptr) return nullptr;
            start = pos++;
            if (n == 1) return chars + (start - text);
            idx = 1;
            continue;
        }
        if (*pos == 0) {
            // Only an anchor counts as satisfied at the end of the text.
            return e.anchor && idx + 1 == n ? chars + (start - text) : nullptr;
        }
        bool satisfied = true;
        if (e.repeat == kNone && !e.anchor) {
            satisfied = e.accepts[*pos] != 0;
            pos += satisfied;
        } else if (e.repeat == kNone) {
            satisfied = test(e, text, pos);
        } else {
            const Byte* cur = pos;
            if (e.repeat == kPlus) satisfied = test(e, text, cur);
            if (satisfied) {
                cur = repeat(e, text, cur);
                // The byte that ended the run of a first element is skipped.
                pos = (idx > 0 || *cur == 0) ? cur : cur + 1;
            }
        }
        if (satisfied) {
            if (++idx == n) return chars + (start - text);
            continue;
        }
        if (idx != 0 && pos != start) {
            idx = 0;  // go on at the byte the failing element was tried on
        } else {
            idx = 0;
            ++pos;  // nothing consumed: move on
        }
        start = pos;
    }
}

}  // namespace sorvan
