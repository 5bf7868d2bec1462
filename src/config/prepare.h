// Per-pass preparation: what turns the parsed areas of a pass into the
// areas the scan works on (date expansion of names and keywords, keyword
// search texts, output groups).
#pragma once

#include <cstddef>
#include <ctime>
#include <string>

#include "config/model.h"
#include "support/console.h"

namespace sorvan {

// Longest text a date expansion may produce. Far beyond anything a 252
// character configuration line can expand to; only a guard against runaway
// formats.
inline constexpr size_t DATE_EXPANSION_MAX = 65535;

// Prepares the areas of this pass: expands the date conversions of output
// paths, archive paths and area paths in place (the areas are fresh each
// pass), sets every plain keyword's search text `keyword` from its `text`
// (which stays as read), and links the topic lines that share an output
// file. Paths keep the case the user wrote.
// Allocation failure: "Ran out of memory while parsing configuration
// file!\n" on the console, status 3. An expansion longer than
// DATE_EXPANSION_MAX: an error on the console, status 2. An area path with
// date conversions is checked for existence once expanded; returns the
// number of missing areas reported.
uint32_t preparePass(Settings& settings, const std::tm& startLocalTime, Console& console);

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
void linkOutputGroups(AreaEntry& area);

}  // namespace sorvan
