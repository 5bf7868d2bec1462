// The model of one pass: what the preparation makes of the parsed areas for
// the pass. The parsed records (config/model.h) stay as they were read; a
// pass refers to them and keeps beside them what holds for this pass only:
// the paths with their dates expanded, the keywords' search texts, the
// output groups, the area's message-base type and base, and whether its
// messages need their texts. The run owns a pass while it scans and
// archives it, and drops it before the parsed areas are released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "charset/wide_search.h"
#include "config/model.h"

namespace sorvan {

// Where an area's topic line came from: an All block's line copied into
// the area, or the area's own line.
struct LineOrigin {
    int allBlock = -1;  // index in settings.allBlocks; -1 for the area's own line
    int lineInBlock = -1;
};

// The lines of an area that write one output file form an output group;
// the preparation finds them (linkOutputGroups), from the paths as expanded
// for the pass. A group is named by its first (lowest) line.
struct OutputGroups {
    std::vector<uint8_t> first;  // per line, its group's first line; empty: every line alone

    size_t of(size_t line) const { return line < first.size() ? first[line] : line; }
};

// Charset mode only: a term read in the configuration's set and
// case-folded, a keyword in UTF-8, a pattern compiled over code points.
struct WideTerm {
    std::string folded;
    std::shared_ptr<const charset::WidePattern> pattern;
};

struct PassLine {
    const TopicLine& parsed;
    std::string outputPath;   // dates expanded; empty with flag N
    std::string archivePath;  // dates expanded; flag A only
    // Per term, the search text of a plain keyword (dates expanded, escapes
    // removed, lower-cased); empty for a pattern and for flag F.
    std::vector<std::string> keywords;
    // Per term in charset mode (a `charset` statement); empty otherwise.
    std::vector<WideTerm> wide;
    LineOrigin origin;
};

struct PassArea {
    const AreaEntry& parsed;
    std::string path;  // as configured ('$' for JAM), dates expanded
    AreaType type = AreaType::Msg;
    std::string base;  // what the message-base library opens
    std::vector<PassLine> lines;  // one per topic line of the parsed area, in order
    OutputGroups groups;
    bool needsText = false;  // areaNeedsText of the parsed area
};

struct Pass {
    std::vector<PassArea> areas;  // the areas of the pass, in configuration order
    uint32_t missingAreas = 0;    // areas reported missing once their paths were expanded
};

}  // namespace sorvan
