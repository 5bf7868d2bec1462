// The literal side of a search: the literal every match of a pattern
// holds, and a matcher that tells at once which of a set of literals occur
// in a string. A caller finds candidates with them and confirms each with
// findKeyword or matchPattern, which alone decide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pattern/pattern.h"

namespace sorvan {

// The longest run of plain literal elements (no repeat, anchor, set or any
// character) of `pattern`, as bytes; empty when it has none. Every match of
// the pattern holds it as a substring, A-Z folded to a-z.
std::string requiredLiteral(const Pattern& pattern);

// The alternatives of the most telling run of `pattern`'s elements that
// each take exactly one byte from a few (a literal, or a set of at most a
// few members that a folded byte can be): every match of the pattern holds
// one of them as a substring, A-Z folded to a-z. The longest such run whose
// alternatives number at most PATTERN_FACTOR_MAX wins (ties: the fewer
// alternatives). Empty when the pattern has none.
inline constexpr size_t PATTERN_FACTOR_MAX = 32;
std::vector<std::string> requiredFactor(const Pattern& pattern);

// A compiled set of literals: finds which of them occur in a string,
// ignoring the case of A-Z. Literals are non-empty and hold no NUL. A set
// of many literals that are none of them short is searched by a window
// filter of this library (faster there than Vectorscan: one hashed window
// every few bytes instead of a scan that confirms each near miss); any
// other set by Vectorscan.
class LiteralMatcher {
public:
    enum class Kind : uint8_t { None, Vectorscan, WindowFilter };

    LiteralMatcher();
    ~LiteralMatcher();
    LiteralMatcher(const LiteralMatcher&) = delete;
    LiteralMatcher& operator=(const LiteralMatcher&) = delete;

    // Compiles `literals`; literal i reports bit ids[i] of the set given to
    // find. False when no matcher could be built (then find marks every id).
    // `everyMatch` builds it for findEach.
    bool compile(const std::vector<std::string>& literals, const std::vector<unsigned>& ids,
                 bool everyMatch = false);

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
    std::vector<unsigned> ids_;
};

}  // namespace sorvan
