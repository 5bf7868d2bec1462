// State shared by the parts of the configuration reader, and the messages
// they print. Internal to src/config.
#pragma once

#include <cstdarg>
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

    // Every message about the current line is built here. `format` is
    // printf-style; its first %d stands for the line number, which is filled
    // in here, and its other conversions take the arguments in order.
    void print(const char* format, ...);
    // The same, then the run ends with status 2.
    [[noreturn]] void fail(const char* format, ...);

    // "Error!  %s is too long ..." (status 2).
    [[noreturn]] void tooLong(const char* what);
    // "Error!  Invalid %s ..."; reading goes on.
    void invalid(const char* what);
    // "Too many %s ... (Max %d)" (status 2).
    [[noreturn]] void tooMany(const char* what, int max);

private:
    void printLine(const char* format, va_list args);
};

// Statements and lines handled outside reader.cc.
enum class AreaVerb { Area, NetArea, EchoArea, Other };
// Returns false when the pass stops before this area line (memory short).
bool readAreaLine(ReaderContext& ctx, AreaVerb verb);
void readAllLine(ReaderContext& ctx);
void copyAllTopics(ReaderContext& ctx, AreaEntry& area);
void parseTopicLine(ReaderContext& ctx, AreaEntry& block);
void parseFlagGroup(ReaderContext& ctx, const std::string& group, TopicLine& topic);
void defineMacro(ReaderContext& ctx);
// Replaces ctx.line by its macro expansion.
void expandMacros(ReaderContext& ctx);

}  // namespace sorvan
