// The configuration reader: turns the configuration file into the model of
// config/model.h, one pass at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <string>

#include "config/model.h"
#include "support/console.h"
#include "support/environment.h"
#include "support/report.h"

namespace sorvan {

// Nonzero when an area of the type (1 *.MSG, 2 JAM) exists at the path
// (given without '$').
using AreaExistsCheck = std::function<int(int, const std::string&)>;

// Reports "Error!  Message area `%s' does not exist!" when the area at
// `path` (a leading '$' selects JAM) is missing, and returns whether it
// did. Reading or loading goes on either way.
// A path with date conversions is not checked (false): it names its area
// only once expanded, and the per-pass preparation checks it then. A
// missing *.MSG path that names a JAM base says so in a second line.
bool reportMissingArea(const std::string& path, const AreaExistsCheck& areaExists, Console& console);

// The default existence check: the message-base library's.
int defaultAreaExists(int type, const std::string& path);

// True when `text` holds a date conversion ('%').
inline bool hasDateConversion(const std::string& text) { return text.find('%') != std::string::npos; }

// The multipass stop, shared by the reader and the compiled-file loader:
// with `available` bytes free (availableMemory) a pass stops before its
// next area when that is at most PLANNED_MEMORY_CAP and at most
// `multipassMemory` + `reserve`. The reader keeps no reserve; the loader
// keeps 1000 bytes more for the scan.
bool multipassMemoryShort(uint32_t available, uint16_t multipassMemory, uint32_t reserve);

// The first area of a pass does not fit: "Not enough memory to compile area
// %s with given MultiPass value! ..." with `area` on the console, status 3.
[[noreturn]] void failAreaDoesNotFit(Console& console, const std::string& area);

// "Ran out of memory while parsing configuration file!" (status 3).
[[noreturn]] void readerOutOfMemory(Console& console);

// What the reader needs from its surroundings.
struct ReaderEnv {
    Console& console;    // all reader messages go here
    MemoryProbe memory;  // for the multipass stop (availableMemory(memory))
    // Defaults to vellum::areaExists when empty.
    AreaExistsCheck areaExists;
    // Where a configuration name that is no regular file is reported
    // ("!`%s' is not a regular file"); the console when null.
    Reporter* reporter = nullptr;
};

// Reads the configuration for one pass: from the start, or from
// configResumeOffset when morePassesPending is set. The file name is
// settings.configPath; when it cannot be opened, ".CFG" is appended and the
// open retried. Only a regular file is read: a FIFO or a device of that name
// is refused (status 1), never waited on. Errors print their message and end the run through
// fatalExit(status).
void readConfiguration(Settings& settings, ParserState& parser, ReaderEnv& env);

// The same over an already opened stream (binary; CR LF or LF line ends),
// positioned anywhere: it seeks to the start, or to configResumeOffset when
// resuming.
void readConfigurationStream(std::istream& in, Settings& settings, ParserState& parser, ReaderEnv& env);

// The same over the file's contents given as a string; for tests.
void readConfigurationText(const std::string& text, Settings& settings, ParserState& parser, ReaderEnv& env);

}  // namespace sorvan
