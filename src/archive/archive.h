// Per-pass preparation of the areas (date expansion of names and keywords,
// keyword search texts, output groups) and the archiving of topic output
// files at the end of a pass, through a batch file or by running the
// archiver directly.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

#include "config/model.h"
#include "support/report.h"
#include "support/console.h"

namespace sorvan {

// Longest archiver command that is written to the batch file or run; a
// longer one is reported and skipped, never cut short.
inline constexpr size_t ARCHIVER_COMMAND_MAX = 255;
// Most words handed to a directly run archiver (its argument vector has one
// more slot for the terminator).
inline constexpr size_t ARCHIVER_MAX_WORDS = 63;
// Longest text a date expansion may produce. Far beyond anything a 252
// character configuration line can expand to; only a guard against runaway
// formats.
inline constexpr size_t DATE_EXPANSION_MAX = 65535;

// ---- Per-pass preparation -------------------------------------------------

// Prepares the areas of this pass: expands the date conversions of output
// paths, archive paths and area paths in place (the areas are fresh each
// pass), sets every plain keyword's search text `keyword` from its `text`
// (which stays as read), and links the topic lines that share an output
// file. Paths keep the case the user wrote.
// Allocation failure: "Ran out of memory while parsing configuration
// file!\n" on the console, status 3. An expansion longer than
// DATE_EXPANSION_MAX: an error on the console, status 2.
void preparePass(Settings& settings, const std::tm& startLocalTime, Console& console);

// Expands `format` with strftime in the C locale against `time`. A text
// without '%' comes back unchanged. False when the result would be longer
// than DATE_EXPANSION_MAX; a format that legitimately expands to nothing
// gives true and an empty `out`.
bool expandDateText(const std::string& format, const std::tm& time, std::string& out);

// Removes backslash escapes (a backslash and the byte after it become that
// byte; a backslash at the very end stays) and lower-cases A-Z.
std::string unescapeKeyword(const std::string& expanded);

// Links the topic lines of `area` whose output paths are equal byte for
// byte into output groups (nextSameOutput/prevSameOutput, in increasing
// position). Lines without an output path stay alone.
void linkOutputGroups(AreaEntry& area);

// ---- Archiving ------------------------------------------------------------

// The archiving step of a pass: every flag-A output file written in this
// pass is archived once per area, through the batch file when
// `archiverBatchPath` is set, else by running the archiver. Returns 0, or -1
// when it stopped early (batch file not opened or not written, flag A
// without an archiver).
int archivePass(Settings& settings, int passNumber, Reporter& reporter);

// Deletes the batch file a previous run left behind (pass 1, before any
// archiving). Nothing happens when `archiverBatchPath` is empty or names no
// regular file.
void deleteLeftoverBatchFile(const Settings& settings);

// Gives every output group of `area` one archive path (that of its first
// flag-A member, moved to the first member) and one written mark (on the
// first member); a further flag-A member is reported and loses flag A.
void normaliseOutputGroups(AreaEntry& area, Reporter& reporter);

// Expands an archiver template for `line`: '@' 0xFD gives the archive path,
// '@' 0xFE the output path, every other byte stands for itself. False when
// the command would be longer than ARCHIVER_COMMAND_MAX.
bool expandArchiverTemplate(const std::string& templ, const TopicLine& line, std::string& command);

// ---- Running the archiver -------------------------------------------------

// Splits a command into words at blanks, tabs and line feeds; no quoting,
// no empty words.
std::vector<std::string> splitCommandWords(const std::string& command);

// The file to run for program `name`: a name with a '/' is used unchanged;
// any other is looked up in the directories of PATH only (never in the
// current directory; empty PATH elements are skipped; an unset or empty PATH
// finds nothing). The first regular, executable file wins. Empty when
// nothing is found.
std::string findProgram(const std::string& name);

// Reports ":Executing `%s'", runs the command without a shell and waits for
// it; every outcome is reported and the run goes on. A word copy that
// cannot be allocated ends the run through fatalOutOfMemory.
void runArchiverCommand(const std::string& command, Reporter& reporter);

}  // namespace sorvan
