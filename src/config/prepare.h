// Per-pass preparation: what turns the parsed areas of a pass into the
// pass model the scan works on (date expansion of names and keywords,
// keyword search texts, output groups). The parsed areas stay as read.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>

#include "config/model.h"
#include "config/pass.h"
#include "support/console.h"

namespace sorvan {

// Longest text a date expansion may produce. Far beyond anything a 252
// character configuration line can expand to; only a guard against runaway
// formats.
inline constexpr size_t DATE_EXPANSION_MAX = 65535;

// Prepares the areas of this pass: expands the date conversions of area
// paths, output paths and archive paths, makes every plain keyword's search
// text from its text as read, records each line's All-block origin, and
// links the topic lines that share an output file. Paths keep the case the
// user wrote. An All block's line that areas share (the reader's copies)
// is prepared once, and its prepared line is shared by those areas.
// Allocation failure: "Ran out of memory while parsing configuration
// file!\n" on the console, status 3. An expansion longer than
// DATE_EXPANSION_MAX: an error on the console, status 2. An area path with
// date conversions is checked for existence once expanded; the pass counts
// the missing areas reported.
Pass preparePass(const Settings& settings, const std::tm& startLocalTime, Console& console);

// The pass model of one parsed area (preparePass without the existence
// check of the expanded area path). Fails as preparePass does.
PassArea prepareArea(const Settings& settings, const AreaEntry& area, const std::tm& startLocalTime, Console& console);

// Expands `format` with strftime in the C locale against `time`. A text
// without '%' comes back unchanged. False when the result would be longer
// than DATE_EXPANSION_MAX; a format that legitimately expands to nothing
// gives true and an empty `out`.
bool expandDateText(const std::string& format, const std::tm& time, std::string& out);

// Removes backslash escapes (a backslash and the byte after it become that
// byte; a backslash at the very end stays) and lower-cases A-Z.
std::string unescapeKeyword(const std::string& expanded);

// Sets the output groups of `area`: lines whose output paths are equal byte
// for byte form one group, named by its lowest line. Lines without an
// output path stay alone.
void linkOutputGroups(PassArea& area);

}  // namespace sorvan
