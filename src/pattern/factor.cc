// The required factor of a pattern: a run of byte classes every match
// holds. Tested by tests/pattern/literals_test.cc.
#include "pattern/factor.h"

#include <algorithm>
#include <array>

#include "pattern/literals.h"

namespace sorvan {

namespace {

// The bytes a folded text byte can be that element `i`'s kind part takes
// (as elementAccepts decides it): never a NUL (it ends the text) and never
// A-Z.
ByteClass kindClass(const PatternElements& e, int i) {
    const uint8_t code = e.elementCode[i];
    ByteClass bytes;
    if (code & PE_ANY) {
        bytes.set();
    } else if (code & PE_LITERAL) {
        bytes.set(e.literal[i]);
    } else if ((code & PE_SET) && e.setTable[i]) {
        const SetTable& table = *e.setTable[i];
        for (unsigned c = 0; c < PATTERN_SET_SIZE; ++c)
            if (table[c] == 1) bytes.set(c);
    }
    bytes.reset(0);
    for (unsigned c = 'A'; c <= 'Z'; ++c) bytes.reset(c);
    return bytes;
}

ByteClass lineBreakClass() {
    ByteClass bytes;
    bytes.set(0x0A);
    bytes.set(0x0D);
    bytes.set(0x8D);
    return bytes;
}

bool anchored(uint8_t code) { return (code & (PE_BOL | PE_EOL)) != 0; }
bool repeated(uint8_t code) { return (code & (PE_STAR | PE_PLUS)) != 0; }

// An element every match takes at least one byte with, right after the
// bytes of the element before it: no anchor (which takes nothing at the
// start of the text or at its end), no '*', and not a repeated first
// element (whose run ends with a skipped byte).
bool takesBytes(uint8_t code, int i) {
    return !anchored(code) && !(code & PE_STAR) && !(i == 0 && repeated(code));
}

// What every match does from the start of its first element that surely
// takes bytes (`first`) to the end of its last one (`last`), as a small
// automaton over byte classes: state s(i) is the start of element i, r(i)
// is inside its run. Elements between the two see neither the start nor
// the end of the text, so an anchor there takes a run of line breaks or,
// with a set, one byte of it.
class SpanAutomaton {
public:
    static constexpr size_t MAX_REACH = 16;  // classes followed each way

    SpanAutomaton(const PatternElements& e, int first, int last)
        : first_(first), stateCount_(2 * (last - first + 1) + 1) {
        const ByteClass breaks = lineBreakClass();
        for (int i = first; i <= last; ++i) {
            const uint8_t code = e.elementCode[i];
            const ByteClass kind = kindClass(e, i);
            const int s = start(i), r = s + 1, next = start(i + 1);
            if (!repeated(code)) {
                add(s, next, kind);
                if (anchored(code)) {
                    add(s, r, breaks);
                    add(r, r, breaks);
                    addEpsilon(r, next);
                }
                continue;
            }
            const ByteClass run = anchored(code) ? kind | breaks : kind;
            if (!(code & PE_PLUS)) addEpsilon(s, next);
            add(s, r, run);
            add(r, r, run);
            addEpsilon(r, next);
        }
    }

    int start(int element) const { return 2 * (element - first_); }
    int end() const { return stateCount_ - 1; }

    // The classes of the bytes every match holds from state `state` on
    // (forward) or before it, nearest first (backward), as far as they
    // stay within the span and small enough for a factor.
    std::vector<ByteClass> reach(int state, bool forward) const {
        std::vector<ByteClass> classes;
        States at{};
        at[static_cast<size_t>(state)] = true;
        close(at, forward);
        const auto stop = static_cast<size_t>(forward ? end() : start(first_));
        while (classes.size() < MAX_REACH && !at[stop]) {
            ByteClass bytes;
            States next{};
            for (const Edge& edge : edges_) {
                const int from = forward ? edge.from : edge.to, to = forward ? edge.to : edge.from;
                if (edge.epsilon || edge.bytes.none() || !at[static_cast<size_t>(from)]) continue;
                bytes |= edge.bytes;
                next[static_cast<size_t>(to)] = true;
            }
            // No factor holds a class of more bytes than it may have strings.
            if (bytes.none() || bytes.count() > PATTERN_FACTOR_MAX) break;
            classes.push_back(bytes);
            at = next;
            close(at, forward);
        }
        return classes;
    }

private:
    // By state: whether it is in the set (two per element, and the end).
    using States = std::array<bool, 2 * PATTERN_MAX_ELEMENTS + 1>;

    struct Edge {
        int from, to;
        bool epsilon;
        ByteClass bytes;
    };

    void add(int from, int to, const ByteClass& bytes) { edges_.push_back({from, to, false, bytes}); }
    void addEpsilon(int from, int to) { edges_.push_back({from, to, true, {}}); }

    // Adds the states the empty moves lead to (forward) or come from. They
    // all lead to a later state and were added in order, so one pass over
    // the moves, forward or backward, takes every chain of them.
    void close(States& at, bool forward) const {
        const size_t count = edges_.size();
        for (size_t k = 0; k < count; ++k) {
            const Edge& edge = edges_[forward ? k : count - 1 - k];
            if (!edge.epsilon) continue;
            const int from = forward ? edge.from : edge.to, to = forward ? edge.to : edge.from;
            if (at[static_cast<size_t>(from)]) at[static_cast<size_t>(to)] = true;
        }
    }

    int first_;
    int stateCount_;
    std::vector<Edge> edges_;
};

// A rough share of message text bytes that are `c` (folded): what makes
// one factor more telling than another. Only the choice depends on it.
double byteShare(unsigned c) {
    static constexpr double LETTER[26] = {.065, .012, .022, .034, .100, .018, .016, .048, .057, .001, .006, .033, .020,
                                          .057, .062, .015, .001, .049, .052, .075, .023, .008, .018, .002, .016, .001};
    if (c >= 'a' && c <= 'z') return LETTER[c - 'a'];
    if (c == ' ') return .16;
    if (c == 0x0A || c == 0x0D) return .02;
    if (c >= '0' && c <= '9') return .004;
    if (c == '.' || c == ',') return .01;
    return c < 0x80 ? .002 : .001;
}


// A candidate factor: consecutive byte classes.
struct Window {
    std::vector<ByteClass> classes;
    double share = 1;         // how often a text position starts it, roughly
    size_t alternatives = 0;  // strings it stands for; 0: no window yet
};

// The rarer window wins; of equally rare ones, the one of fewer strings,
// then the longer.
bool better(double share, size_t alternatives, size_t length, const Window& than) {
    if (than.alternatives == 0 || share != than.share) return than.alternatives == 0 || share < than.share;
    if (alternatives != than.alternatives) return alternatives < than.alternatives;
    return length > than.classes.size();
}

// The classes seen so far with their shares and sizes: the classes
// reached from one element start are mostly those reached from the next.
struct ClassFacts {
    std::vector<ByteClass> classes;
    std::vector<double> shares;
    std::vector<size_t> counts;

    size_t indexOf(const ByteClass& bytes) {
        for (size_t i = 0; i < classes.size(); ++i)
            if (classes[i] == bytes) return i;
        classes.push_back(bytes);
        shares.push_back(textShare(bytes));
        counts.push_back(bytes.count());
        return classes.size() - 1;
    }
};

// The best window of `classes` with at most PATTERN_FACTOR_MAX strings.
void bestWindowOf(const std::vector<ByteClass>& classes, ClassFacts& facts, Window& best) {
    std::vector<double> shares;
    std::vector<size_t> counts;
    for (const ByteClass& bytes : classes) {
        const size_t i = facts.indexOf(bytes);
        shares.push_back(facts.shares[i]);
        counts.push_back(facts.counts[i]);
    }
    for (size_t x = 0; x < classes.size(); ++x) {
        double share = 1;
        size_t alternatives = 1;
        for (size_t y = x; y < classes.size(); ++y) {
            alternatives *= counts[y];
            if (alternatives == 0 || alternatives > PATTERN_FACTOR_MAX) break;
            share *= shares[y];
            if (!better(share, alternatives, y - x + 1, best)) continue;
            best.classes.assign(classes.begin() + static_cast<ptrdiff_t>(x), classes.begin() + static_cast<ptrdiff_t>(y + 1));
            best.share = share;
            best.alternatives = alternatives;
        }
    }
}

}  // namespace

double textShare(const ByteClass& bytes) {
    double share = 0;
    for (unsigned c = bytes.next(1); c < 256; c = bytes.next(c + 1)) share += byteShare(c);
    return std::min(share, 1.0);
}

std::string classesKey(const std::vector<ByteClass>& classes) {
    std::string key;
    for (const ByteClass& bytes : classes) {
        key += static_cast<char>(bytes.count());
        for (unsigned c = bytes.next(0); c < 256; c = bytes.next(c + 1)) key += static_cast<char>(c);
    }
    return key;
}

ByteClass textBytesOf(const ByteClass& folded) {
    ByteClass bytes = folded;
    for (unsigned c = folded.next('a'); c <= 'z'; c = folded.next(c + 1)) bytes.set(c - 32);
    bytes.reset(0);
    return bytes;
}

double textByteShare(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return byteShare(c + 32) / 10;
    return c >= 'a' && c <= 'z' ? byteShare(c) * 9 / 10 : byteShare(c);
}

std::vector<ByteClass> requiredWindow(const PatternElements& e) {
    const int n = std::clamp<int>(e.elementCount, 0, PATTERN_MAX_ELEMENTS);
    int first = -1, last = -1;
    for (int i = 0; i < n; ++i) {
        if (!takesBytes(e.elementCode[i], i)) continue;
        if (first < 0) first = i;
        last = i;
    }
    if (first < 0) return {};
    // Every match passes each element start of the span; the bytes around
    // one lie in the classes reached from it both ways.
    const SpanAutomaton span(e, first, last);
    Window best;
    ClassFacts facts;
    for (int i = first; i <= last + 1; ++i) {
        const int state = i <= last ? span.start(i) : span.end();
        std::vector<ByteClass> classes = span.reach(state, false);
        std::reverse(classes.begin(), classes.end());
        const std::vector<ByteClass> after = span.reach(state, true);
        classes.insert(classes.end(), after.begin(), after.end());
        bestWindowOf(classes, facts, best);
    }
    return best.classes;
}

std::vector<std::string> requiredFactor(const Pattern& pattern) {
    const std::vector<ByteClass>& window = pattern.scanner().factor();
    if (window.empty()) return {};
    return needleStrings(window);
}

}  // namespace sorvan
