// The parsed configuration in words: what --check prints, and the pieces
// an explanation of a hit shares with it (flags, keywords, attribute tests,
// patterns, the All-block origin of a line).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/model.h"

namespace sorvan {

// `text` with every control byte (below 0x20, and 0x7F) shown as a caret
// and a letter: 0x01 as "^A", 0x7F as "^?". Other bytes stay as they are.
std::string showControls(std::string_view text);

// The flag letters in words, e.g. "search subject; log hits; delete".
std::string describeFlags(uint16_t flags);

// The four attribute masks in words, e.g. "private set, received clear";
// empty when the line tests no attribute.
std::string describeAttributes(const TopicLine& line);

// One keyword as it is searched: `"for sale"`, a plain keyword whose search
// text differs from what was written with `(searched as "...")` after it, a
// pattern with its parsed elements.
std::string describeTerm(const TopicLine& line, const TopicTerm& term);

// One keyword as the configuration writes it: `"for sale"`, or for a
// pattern `pattern "sio [0-9]+"`.
std::string describeTermText(const TopicLine& line, const TopicTerm& term);

// The keywords with their structure: chains of '&' in parentheses when
// '|' joins them, e.g. `"fixpack" | ("warp" & "sio")`.
std::string describeKeywords(const TopicLine& line);

// The elements of a compiled pattern: literal runs in double quotes, sets
// in brackets, "." any byte, "^" and "$" line start and end, "*" and "+"
// after a repeated element.
std::string describePattern(const Pattern& pattern);

// Where an area's topic line came from. Lines copied from All blocks come
// first in an area, in All-block order, for the blocks whose kinds include
// the area's kind; so the origin follows from the position alone and holds
// for a loaded compiled file as well.
struct LineOrigin {
    int allBlock = -1;  // index in settings.allBlocks; -1 for the area's own line
    int lineInBlock = -1;
};
LineOrigin topicLineOrigin(const Settings& settings, const AreaEntry& area, size_t index);

// The global statements' values, one "  name: value" line each, after a
// "settings" heading.
std::string describeSettings(const Settings& settings);

// One area: its path, line, kind, type, description, minimum and maximum,
// whether it exists, and each topic line in words.
std::string describeArea(const Settings& settings, const AreaEntry& area, bool exists);

// "area", "netarea" or "echoarea" for an area's kind.
const char* areaKindName(uint8_t kind);

}  // namespace sorvan
