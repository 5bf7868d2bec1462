// State shared by the parts of the configuration reader, and the messages
// they print. Internal to src/config.
#pragma once

#include <functional>
#include <string>

#include "config/model.h"
#include "config/reader.h"
#include "support/console.h"
#include "support/exit_status.h"
#include "support/environment.h"

namespace sorvan {

struct ReaderContext {
    Settings& settings;
    ParserState& parser;
    Console& console;
    const MemoryProbe& memory;
    AreaExistsCheck areaExists;
    std::string line;  // the current line, cleaned and expanded

    int lineNumber() const { return parser.lineNumber; }

    // "Error!  %s is too long ..." (status 2).
    [[noreturn]] void tooLong(const char* what);
    // "Error!  Invalid %s ..."; reading goes on.
    void invalid(const char* what);
    // "Too many %s ... (Max %d)" (status 2).
    [[noreturn]] void tooMany(const char* what, int max);
    // Prints `text` with the line number and ends with `status`.
    [[noreturn]] void fail(const char* format, ExitStatus status = ExitConfigError);
};

// The existence check that a reader uses when none is injected: the
// message-base library's.
int defaultAreaExists(int type, const std::string& path);

// Statements and lines handled outside reader.cc.
enum class AreaVerb { Area, NetArea, EchoArea, Other };
// Returns false when the pass stops before this area line (memory short).
bool readAreaLine(ReaderContext& ctx, AreaVerb verb);
void readAllLine(ReaderContext& ctx);
void copyAllTopics(ReaderContext& ctx, AreaEntry& area);
void parseTopicLine(ReaderContext& ctx, AreaEntry& block);
void parseFlagGroup(ReaderContext& ctx, const std::string& group, TopicLine& topic, AreaEntry& block);
void defineMacro(ReaderContext& ctx);
// Replaces ctx.line by its macro expansion.
void expandMacros(ReaderContext& ctx);

}  // namespace sorvan
