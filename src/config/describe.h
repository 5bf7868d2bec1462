// The parsed configuration in words: what --check prints, and the pieces
// an explanation of a hit shares with it (flags, keywords, attribute tests,
// patterns).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/model.h"
#include "config/pass.h"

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
// text `keyword` (empty when not prepared) differs from what was written
// with `(searched as "...")` after it, a pattern with its parsed elements.
std::string describeTerm(const TopicLine& line, const TopicTerm& term, const std::string& keyword = {});

// One keyword as the configuration writes it: `"for sale"`, or for a
// pattern `pattern "sio [0-9]+"`.
std::string describeTermText(const TopicLine& line, const TopicTerm& term);

// The keywords with their structure: chains of '&' in parentheses when
// '|' joins them, e.g. `"fixpack" | ("warp" & "sio")`. `keywords` are the
// terms' search texts for the pass (PassLine::keywords); none when the line
// was not prepared.
std::string describeKeywords(const TopicLine& line, const std::vector<std::string>& keywords = {});

// The elements of a compiled pattern: literal runs in double quotes, sets
// in brackets, "." any byte, "^" and "$" line start and end, "*" and "+"
// after a repeated element.
std::string describePattern(const Pattern& pattern);

// The global statements' values, one "  name: value" line each, after a
// "settings" heading.
std::string describeSettings(const Settings& settings);

// One area of the pass: its path, line, kind, type, description, minimum
// and maximum, whether it exists, and each topic line in words.
std::string describeArea(const Settings& settings, const PassArea& area, bool exists);

// "area", "netarea" or "echoarea" for an area's kind.
const char* areaKindName(uint8_t kind);

}  // namespace sorvan
