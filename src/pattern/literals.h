// The literal side of a search: the literal every match of a pattern
// holds, and a matcher that tells at once which of a set of literals occur
// in a string. A caller finds candidates with them and confirms each with
// findKeyword or matchPattern, which alone decide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pattern/fingerprint_search.h"
#include "pattern/pattern.h"

namespace sorvan {

// The longest run of plain literal elements (no repeat, anchor, set or any
// character) of `pattern`, as bytes; empty when it has none. Every match of
// the pattern holds it as a substring, A-Z folded to a-z.
std::string requiredLiteral(const Pattern& pattern);

// The alternatives of the most telling factor of `pattern`: every match of
// the pattern holds one of them as a substring, A-Z folded to a-z. A factor
// is a run of consecutive bytes each of which every match takes from a few
// (a literal, a small set, or the bytes on either side of a repeat: the
// byte before 'b' in 'a-*b' is '-' or 'a'). Of those with at most
// PATTERN_FACTOR_MAX alternatives, the one that a rough model of message
// text expects least often wins; among those rare enough, the one with the
// fewest alternatives, then the longest. Empty when the pattern has none.
inline constexpr size_t PATTERN_FACTOR_MAX = 32;
std::vector<std::string> requiredFactor(const Pattern& pattern);

// The needle of a literal: one class a byte, of the byte folded.
Needle literalNeedle(std::string_view literal);

// The strings a needle stands for (folded), in byte order.
std::vector<std::string> needleStrings(const Needle& needle);

// A compiled set of literals: finds which of them occur in a string,
// ignoring the case of A-Z. Literals are non-empty and hold no NUL. A few
// needles (literals, or the byte classes of patterns' factors) are
// searched by their fingerprints (FingerprintSearch), where the machine
// can. A set of many literals that are none of them short is searched by
// a window filter of this library (faster there than Vectorscan: one
// hashed window every few bytes instead of a scan that confirms each near
// miss); any other set by Vectorscan.
class LiteralMatcher {
public:
    enum class Kind : uint8_t { None, Vectorscan, WindowFilter, Fingerprint };

    LiteralMatcher();
    ~LiteralMatcher();
    LiteralMatcher(const LiteralMatcher&) = delete;
    LiteralMatcher& operator=(const LiteralMatcher&) = delete;

    // Compiles `literals`; literal i reports bit ids[i] of the set given to
    // find. False when no matcher could be built (then find marks every id).
    // `everyMatch` builds it for findEach.
    bool compile(const std::vector<std::string>& literals, const std::vector<unsigned>& ids,
                 bool everyMatch = false);

    // Compiles `needles` (none empty); needle i reports bit i. A set the
    // fingerprint search does not take is compiled as the strings of its
    // needles.
    bool compile(const std::vector<Needle>& needles, bool everyMatch = false);

    // Calls report(context, ids[i], end) for every occurrence of literal i
    // in [text, text + length), `end` just past it (an occurrence may be
    // reported more than once). Needs a matcher compiled with everyMatch;
    // false when the search could not be made (nothing is known then).
    using Report = void (*)(void* context, unsigned id, size_t end);
    bool findEach(const char* text, size_t length, Report report, void* context);

    // Sets bit id of `found` (id / 64, id % 64) for every literal present
    // in [text, text + length). False when the search could not be made and
    // every id was set instead.
    bool find(const char* text, size_t length, std::vector<uint64_t>& found);

    // Which search compile built (None before, or when it failed).
    Kind kind() const;

    // The memory the compiled search takes, in bytes.
    size_t memoryBytes() const;

private:
    struct Engine;
    class WindowFilter;
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<WindowFilter> filter_;
    std::unique_ptr<FingerprintSearch> fingerprint_;
    std::vector<unsigned> ids_;
};

}  // namespace sorvan
