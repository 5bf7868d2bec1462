// All lines, area lines and the copy of All-block topic lines into areas.
// Tested by tests/config/area_test.cc and tests/config/multipass_test.cc.
#include <cstdint>
#include <memory>

#include "config/reader_context.h"
#include "config/words.h"
#include "support/fatal.h"
#include "support/paths.h"
#include "support/text.h"
#include "vellum/vellum.h"

namespace sorvan {

bool multipassMemoryShort(uint32_t available, uint16_t multipassMemory, uint32_t reserve) {
    return available <= PLANNED_MEMORY_CAP && available <= uint32_t{multipassMemory} + reserve;
}

void failAreaDoesNotFit(Console& console, const std::string& area) {
    console.print(
        "Not enough memory to compile area %s with given\n"
        "MultiPass value!  Either decrease MultiPass value, or\n"
        "reduce size of area.\n",
        area.c_str());
    fatalExit(ExitOutOfMemory);
}

namespace {

// Memory at or below the configured value leaves the rest of the file for
// the next pass.
bool memoryShort(const ReaderContext& ctx) {
    return multipassMemoryShort(availableMemory(ctx.memory), ctx.settings.multipassMemory, 0);
}

// A count as an area line writes it; 0 (also a missing number) means none.
// A count the 16-bit field cannot hold (40000 would wrap to a negative
// minimum that never skips) is an invalid value and means none.
int16_t areaNumber(ReaderContext& ctx, std::string_view word) {
    size_t i = (!word.empty() && (word[0] == '-' || word[0] == '+')) ? 1 : 0;
    int64_t magnitude = 0;
    for (; i < word.size() && word[i] >= '0' && word[i] <= '9' && magnitude <= INT16_MAX + 1; ++i)
        magnitude = magnitude * 10 + (word[i] - '0');
    const int64_t value = !word.empty() && word[0] == '-' ? -magnitude : magnitude;
    if (value < INT16_MIN || value > INT16_MAX) {
        ctx.invalid("message count");
        return -1;
    }
    return value == 0 ? int16_t(-1) : static_cast<int16_t>(value);
}

}  // namespace

int defaultAreaExists(int type, const std::string& path) { return vellum::areaExists(type, path); }

bool reportMissingArea(const std::string& path, const AreaExistsCheck& areaExists, Console& console) {
    if (hasDateConversion(path)) return false;
    const AreaLocation where = locateArea(path);
    if (areaExists(libraryType(where.type), where.base) != 0) return false;
    console.print("Error!  Message area `%s' does not exist!\n", path.c_str());
    if (where.type == AreaType::Msg && areaExists(libraryType(AreaType::Jam), path) != 0)
        console.print("(a JAM base: write `%c%s')\n", JAM_PATH_MARK, path.c_str());
    return true;
}

void readAllLine(ReaderContext& ctx) {
    Settings& s = ctx.settings;
    if (!s.areas.empty())
        ctx.fail(
            "Error on line %d of configuration file!  `All' statements must come\n"
            "before the first Area/NetArea/EchoArea verb!\n");
    if (s.allBlocks.size() >= static_cast<size_t>(MAX_ALL_BLOCKS)) ctx.tooMany("all statements", MAX_ALL_BLOCKS);

    auto block = std::make_unique<AreaEntry>();
    block->kind = 0;
    block->minMessages = 0;
    block->maxMessages = 0;
    block->lineNumber = ctx.parser.lineNumber;
    for (int n = 2;; ++n) {
        std::string word = extractWord(n, BLANK_SET, ctx.line);
        if (word.empty()) break;
        if (equalsIgnoreCase(word, "area")) block->kind |= KIND_AREA;
        else if (equalsIgnoreCase(word, "netarea")) block->kind |= KIND_NETAREA;
        else if (equalsIgnoreCase(word, "echoarea")) block->kind |= KIND_ECHOAREA;
        else ctx.invalid("area type");
    }
    if (block->kind == 0) block->kind = KIND_AREA | KIND_NETAREA | KIND_ECHOAREA;
    s.allBlocks.push_back(std::move(block));

    ctx.parser.block = Block::All;
    ctx.parser.topicIndex = 0;
    ctx.parser.keywordIndex = 0;
}

bool readAreaLine(ReaderContext& ctx, AreaVerb verb) {
    Settings& s = ctx.settings;
    ParserState& p = ctx.parser;
    std::string word = extractWord(2, BLANK_SET, ctx.line);

    if (s.morePassesPending && memoryShort(ctx)) {
        if (p.passStartOffset == s.configResumeOffset) failAreaDoesNotFit(ctx.console, word);
        // configResumeOffset still names this line: the next pass starts here.
        s.runSplit = true;
        return false;
    }
    if (s.areas.size() >= static_cast<size_t>(MAX_AREAS)) ctx.tooMany("areas", MAX_AREAS);

    auto area = std::make_unique<AreaEntry>();
    switch (verb) {
    case AreaVerb::Area: area->kind = KIND_AREA; break;
    case AreaVerb::NetArea: area->kind = KIND_NETAREA; break;
    case AreaVerb::EchoArea: area->kind = KIND_ECHOAREA; break;
    default: ctx.console.write("Bizarre error in sw_vn!\n"); fatalExit(ExitInternalError);
    }

    // A leading '$' selects the JAM format; it is kept in front of the
    // absolute form. makeAbsolutePath leaves no trailing '/' except for "/"
    // itself.
    area->path = hasJamMark(word) ? JAM_PATH_MARK + makeAbsolutePath(withoutJamMark(word)) : makeAbsolutePath(word);
    area->lineNumber = p.lineNumber;
    area->defaultCharset = s.defaultCharset;
    if (reportMissingArea(area->path, ctx.areaExists, ctx.console)) ++p.warnings;

    // The description is the text between the double quote that opens
    // word 3 and the next double quote (a tab ends it early); the counts are
    // the first two words after the closing quote.
    std::string_view rest = wordsFrom(3, BLANK_SET, ctx.line);
    std::string first, second;
    if (!rest.empty() && rest[0] == '"') {
        size_t close = rest.find('"', 1);
        std::string_view inside = rest.substr(1, close == std::string_view::npos ? close : close - 1);
        area->description = std::string(inside.substr(0, inside.find_first_of("\t\n")));
        std::string_view after = close == std::string_view::npos ? std::string_view() : rest.substr(close + 1);
        first = extractWord(1, BLANK_SET, after);
        second = extractWord(2, BLANK_SET, after);
    } else {
        first = extractWord(3, BLANK_SET, ctx.line);
        second = extractWord(4, BLANK_SET, ctx.line);
    }
    area->minMessages = areaNumber(ctx, first);
    area->maxMessages = areaNumber(ctx, second);
    s.areas.push_back(std::move(area));

    p.block = Block::Area;
    p.topicIndex = 0;
    p.keywordIndex = 0;
    copyAllTopics(ctx, *s.areas.back());
    return true;
}

void copyAllTopics(ReaderContext& ctx, AreaEntry& area) {
    forEachAllBlockLine(ctx.settings, area.kind, [&](size_t block, size_t line, const TopicLine&) {
        if (area.topics.size() >= static_cast<size_t>(MAX_TOPICS)) ctx.tooMany("topics", MAX_TOPICS);
        // The All block's own record: no line changes once read.
        area.topics.push_back(ctx.settings.allBlocks[block]->topics[line]);
        ctx.parser.topicIndex = static_cast<uint8_t>(area.topics.size());
    });
}

}  // namespace sorvan
