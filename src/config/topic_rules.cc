// Tested by tests/config/topic_test.cc and tests/compiled/damage_test.cc.
#include "config/topic_rules.h"

namespace sorvan {

namespace {

// Checks one TopicLine against what the reader can build and names the first rule it breaks.
// checkTopicLine runs lineFault first, for the flags, paths, attribute masks and number of terms,
// then termFault on the terms in order. On an R line termFault compiles the keyword again, and
// samePattern compares the result with the pattern the term holds. The helpers return a fixed text
// or null, which checkTopicLine turns into a Status.
constexpr uint16_t KNOWN_FLAGS =
    FLAG_S | FLAG_T | FLAG_M | FLAG_F | FLAG_N | FLAG_D | FLAG_L | FLAG_A | FLAG_X | FLAG_R;
constexpr uint16_t SEARCH_FLAGS = FLAG_S | FLAG_T | FLAG_M;

bool samePattern(const PatternElements& a, const PatternElements& b) {
    if (a.elementCount != b.elementCount) return false;
    for (int i = 0; i < a.elementCount; ++i) {
        if (a.elementCode[i] != b.elementCode[i] || a.literal[i] != b.literal[i]) return false;
        const SetTable* x = a.setTable[i].get();
        const SetTable* y = b.setTable[i].get();
        // Set tables are compared by content, since two compilations of one text can hold separate
        // tables. A table on one side only is a mismatch.
        if ((x == nullptr) != (y == nullptr) || (x && *x != *y)) return false;
    }
    return true;
}

// The first rule a term breaks, or null.
const char* termFault(uint16_t f, const TopicTerm& term, bool last) {
    // JOIN_LAST marks the end of the list: the joiners of a | b & c must be JOIN_OR, JOIN_AND,
    // JOIN_LAST.
    if (last ? term.joiner != JOIN_LAST : (term.joiner != JOIN_OR && term.joiner != JOIN_AND))
        return "a bad term joiner";
    // parseTopicLine leaves one empty term on an F line, so that term passes with neither text nor
    // pattern.
    if (f & FLAG_F) return term.text.empty() && !term.pattern ? nullptr : "an F line with keywords";
    if (!(f & FLAG_R)) {
        if (term.text.empty()) return "an empty keyword";
        return term.pattern ? "a pattern on a line without R" : nullptr;
    }
    if (!term.pattern) return "an R line term without its pattern";
    // The pattern must be the one the reader compiles from the text.
    if (term.text.empty()) return "a pattern without its text";
    for (char c : term.text)
        if (c >= 'A' && c <= 'Z') return "a pattern text not in lower case";
    const Pattern compiledAgain(term.text);
    if (!compiledAgain.ok()) return "a pattern the reader would refuse";
    if (!samePattern(term.pattern->elements(), compiledAgain.elements())) return "a pattern that does not fit its text";
    return nullptr;
}

// The first rule the line's flags, paths and masks break, or null.
const char* lineFault(const TopicLine& line) {
    const uint16_t f = line.flags;
    if ((f & ~KNOWN_FLAGS) != 0) return "unknown topic line flags";
    if ((f & (SEARCH_FLAGS | FLAG_F)) == 0) return "a topic line that searches nothing";
    if ((f & FLAG_F) && (f & SEARCH_FLAGS)) return "a topic line with F and a search flag";
    if ((f & FLAG_N) && (f & FLAG_A)) return "a topic line with N and A";
    // N must be set exactly when the output path is empty: N with a path gives true != false, a
    // fault, and N without one gives true != true, which passes.
    if (((f & FLAG_N) != 0) != line.outputPath.empty())
        return (f & FLAG_N) ? "a topic line with N and an output path" : "a topic line without its output path";
    if (!line.outputPath.empty() && line.outputPath[0] != '/') return "an output path that is not absolute";
    if (((f & FLAG_A) != 0) == line.archivePath.empty())
        return (f & FLAG_A) ? "a topic line with A and no archive path" : "a topic line with an archive path but no A";
    // readPaths keeps the archive path of an F line as written, so a relative one is accepted
    // there.
    if (!(f & FLAG_F) && !line.archivePath.empty() && line.archivePath[0] != '/')
        return "an archive path that is not absolute";
    for (uint16_t mask : {line.attrAllSet, line.attrAllClear, line.attrAnySet, line.attrAnyClear})
        if (mask & vellum::attributesWithoutLetter()) return "an attribute bit no letter names";
    if ((f & FLAG_F) && line.terms.size() != 1) return "an F line with keywords";
    if (line.terms.empty() || line.terms.size() > static_cast<size_t>(MAX_KEYWORDS)) return "a bad term count";
    return nullptr;
}

}  // namespace

Status checkTopicLine(const TopicLine& line) {
    // The line goes first because one without terms would skip the loop below and pass.
    if (const char* fault = lineFault(line)) return Status::corruption(fault);
    for (size_t i = 0; i < line.terms.size(); ++i) {
        if (const char* fault = termFault(line.flags, line.terms[i], i + 1 == line.terms.size()))
            return Status::corruption(fault);
    }
    return Status();
}

}  // namespace sorvan
