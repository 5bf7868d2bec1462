// The parsed configuration: global settings, the areas of the current pass,
// the All blocks, their topic lines and terms, and the macros.
//
// Texts are std::string; an empty string stands for "none". Ownership:
// a topic line owns its paths and its terms, by value; an AreaEntry holds
// its topic lines through shared pointers. A topic line never changes once
// it is read, so an area's copy of an All block's line is the block's own
// record, shared by every area that receives it; the compiled file's
// loader restores the same sharing.
//
// Who writes what: the reader and the compiled-file loader build the
// records, and nothing changes them after. What holds for one pass only
// (dates expanded in the paths, the keywords' search texts, the output
// groups) is the pass model the preparation builds beside them
// (config/pass.h). The run-time state of a pass lives with the code that
// owns it: output file slots and the lines that copied a message in the
// output table, archive jobs in the archiving step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "charset/charset.h"
#include "charset/wide_search.h"
#include "pattern/pattern.h"
#include "support/paths.h"
#include "vellum/vellum.h"

namespace sorvan {

// Limits of the configuration language.
inline constexpr int MAX_AREAS = 512;
inline constexpr int MAX_ALL_BLOCKS = 10;
inline constexpr int MAX_TOPICS = 100;
inline constexpr int MAX_KEYWORDS = 20;
inline constexpr int MAX_MACROS = 64;
// The `dupes` statement: the days a copy is remembered by default and at most.
inline constexpr uint16_t DEFAULT_DUPES_DAYS = 30;
inline constexpr uint16_t MAX_DUPES_DAYS = 36500;
inline constexpr int MAX_MACRO_NAME = 59;
inline constexpr int MAX_NAME_FIELD = 119;  // log, archiver, arcbatch, arcerror
inline constexpr int MAX_DIVIDER = 79;

// In an archiver line, the macro references @archive@ and @extract@ become
// '@' and one of these bytes; archiving puts the archive path and the
// output path in their place.
inline constexpr char ARCHIVE_PATH_MARK = '\xFD';
inline constexpr char OUTPUT_PATH_MARK = '\xFE';

// Topic line flag bits.
inline constexpr uint16_t FLAG_S = 1u << 0;  // search the subject
inline constexpr uint16_t FLAG_T = 1u << 1;  // search To and From names
inline constexpr uint16_t FLAG_M = 1u << 2;  // search the message text
inline constexpr uint16_t FLAG_F = 1u << 3;  // no keywords: attributes decide
inline constexpr uint16_t FLAG_N = 1u << 4;  // no output file
inline constexpr uint16_t FLAG_D = 1u << 5;  // delete hits
inline constexpr uint16_t FLAG_L = 1u << 6;  // log hits
inline constexpr uint16_t FLAG_A = 1u << 7;  // archive the output file
inline constexpr uint16_t FLAG_X = 1u << 8;  // stop testing further lines
inline constexpr uint16_t FLAG_R = 1u << 9;  // keywords are patterns

// Area kinds (an All block holds a mask of them).
inline constexpr uint8_t KIND_AREA = 1;
inline constexpr uint8_t KIND_NETAREA = 2;
inline constexpr uint8_t KIND_ECHOAREA = 4;

// Term joiners.
inline constexpr uint8_t JOIN_OR = 0;
inline constexpr uint8_t JOIN_AND = 1;
inline constexpr uint8_t JOIN_LAST = 255;

// New: messages no earlier --new run has considered (the new-mail state).
enum class DateWindow { All, Today, Yesterday, New };
enum class ExplainMode { Off, Hits, All };

struct TopicTerm {
    std::string text;                        // as read; lower-cased with flag R; empty for flag F
    std::shared_ptr<const Pattern> pattern;  // flag R only
    uint8_t joiner = JOIN_LAST;
};

struct TopicLine {
    std::string outputPath;   // empty with flag N
    std::string archivePath;  // flag A only
    uint16_t flags = 0;
    uint16_t attrAllSet = 0;
    uint16_t attrAllClear = 0;
    uint16_t attrAnySet = 0;
    uint16_t attrAnyClear = 0;
    // Its terms, joined by their joiners; the last one's is JOIN_LAST. A
    // flag-F line holds one term without text.
    std::vector<TopicTerm> terms;
    // The configuration line the topic line was read from (for a copy, the
    // All block's line); 0 when it was loaded from the compiled file.
    uint16_t lineNumber = 0;
};

struct AreaEntry {
    std::string path;         // absolute, with a leading '$' for JAM; empty in an All block
    std::string description;  // empty when none
    uint8_t kind = 0;
    int16_t maxMessages = -1;
    int16_t minMessages = -1;
    std::vector<std::shared_ptr<const TopicLine>> topics;  // size is the topic count
    // The configuration line of the area or All statement; 0 when loaded
    // from the compiled file.
    uint16_t lineNumber = 0;
    // The set of a message of the area that names none (charset mode): the
    // `defaultcharset` in force when the area line was read.
    charset::Charset defaultCharset = charset::Charset::CP437;
};

// The message-base format of an area.
enum class AreaType : uint8_t { Msg, Jam };

inline int libraryType(AreaType type) { return type == AreaType::Jam ? vellum::TYPE_JAM : vellum::TYPE_MSG; }

// Where an area's messages are: a configured path that starts with '$'
// names a JAM base, whose path is the rest; any other a *.MSG directory.
struct AreaLocation {
    AreaType type;
    std::string base;
};

inline AreaLocation locateArea(const std::string& path) {
    return hasJamMark(path) ? AreaLocation{AreaType::Jam, withoutJamMark(path)} : AreaLocation{AreaType::Msg, path};
}

struct Macro {
    std::string name;  // title case
    std::string text;
};

// What the command line sets; nothing in the configuration changes it.
struct CommandLineSettings {
    std::string configPath = "SORVAN.CFG";
    std::string compiledPath;
    DateWindow dateWindow = DateWindow::All;
    bool dateDebug = false;
    bool useCompiled = false;
    bool switchF = false;
    // --check: read and describe the configuration, nothing else.
    bool checkOnly = false;
    // --dry-run: the whole run, but nothing on disk changes.
    bool dryRun = false;
    // --explain: why each hit hit; with --explain=all also why each line
    // did not.
    ExplainMode explain = ExplainMode::Off;
    // --new-from: arrivals before this DOS date count as considered; 0 for none.
    uint16_t newFromDate = 0;
    bool quiet = false;  // the console shows errors only
    // --wait: a run whose lock another run holds waits for it, for
    // lockWaitSeconds or, when that is negative, as long as it takes.
    bool lockWait = false;
    int32_t lockWaitSeconds = -1;
    // --jobs: threads that read and search messages ahead of the walk; 0
    // for the available cores (at most 8), 1 for none.
    uint32_t jobs = 0;
};

// What the global statements of the configuration set, and where the
// reader stands in the file across passes.
struct GlobalSettings {
    std::string logPath;
    std::string archiverCommand;
    std::string archiverBatchPath;
    std::string archiverErrorCommand;
    std::string divider = std::string(MAX_DIVIDER, '-');
    uint8_t localMode = 2;
    bool originNoScan = false;
    bool originNoPrint = false;
    bool skipBlank = false;
    uint16_t multipassMemory = 0;
    bool morePassesPending = false;
    bool runSplit = false;
    // Set once a `multipass` statement has been read. Unlike
    // morePassesPending it stays set at the end of the file, so the compiled
    // configuration can record that the run splits into passes.
    bool holdsMultipass = false;
    // `dupes`: a message is copied into a topic file at most once within
    // this many days; 0 when the statement is not there.
    uint16_t dupesDays = 0;
    // `charset`: the set of the configuration's keywords and of everything
    // the run writes. Set, the run matches and copies characters (charset
    // mode); not set, it works on bytes.
    std::optional<charset::Charset> charset;
    // `defaultcharset`: the one in force, given to each area line read
    // after it.
    charset::Charset defaultCharset = charset::Charset::CP437;

    // Reader state kept across passes.
    int32_t configResumeOffset = 0;
};

// The tables hold their entries in configuration order. An entry is added
// when its area or All line is read, so while a block is open
// (ParserState::block Area or All) it is the last entry of its table;
// areas.size() doubles as the area count (the "an area verb has been read
// in this pass" test), topics.size() as a block's topic count.
struct ConfigurationTables {
    std::vector<std::unique_ptr<AreaEntry>> areas;      // this pass (at most MAX_AREAS)
    std::vector<std::unique_ptr<AreaEntry>> allBlocks;  // whole run (at most MAX_ALL_BLOCKS)
    std::vector<Macro> macros;                          // whole run (at most MAX_MACROS)
};

// The settings of a run: the command line, and what the configuration (the
// text or the compiled file) added to it.
struct Settings : CommandLineSettings, GlobalSettings, ConfigurationTables {
    // Forgets everything the configuration set (after a compiled file was
    // found damaged, before the text is read instead): the command line's
    // part stays as it is.
    void forgetConfiguration() {
        static_cast<GlobalSettings&>(*this) = GlobalSettings{};
        static_cast<ConfigurationTables&>(*this) = ConfigurationTables{};
    }
};

// The block the reader is in: global statements, an area's topic lines or
// an All block's.
enum class Block : uint8_t { Global, Area, All };

// Where the reader stands in a topic line: before a keyword, after one (an
// operator or the paths follow), before the paths of a flag-F line (no
// keywords), or at the end of the line.
enum class TopicStep : uint8_t { Keyword, AfterKeyword, PathsOnly, Done };

struct ParserState {
    uint16_t lineNumber = 1;
    Block block = Block::Global;
    uint8_t topicIndex = 0;
    uint8_t keywordIndex = 0;
    TopicStep topicStep = TopicStep::Keyword;
    int32_t passStartOffset = 0;
    // Invalid values and missing areas reported so far; reading went on.
    uint16_t warnings = 0;
};

// The All-block lines an area of kind `kind` receives, in the order it
// receives them: the blocks in configuration order, each block's lines in
// order. Calls visit(block index, line index in the block, line).
template <typename Visit>
void forEachAllBlockLine(const Settings& settings, uint8_t kind, Visit&& visit) {
    for (size_t b = 0; b < settings.allBlocks.size(); ++b) {
        const AreaEntry& block = *settings.allBlocks[b];
        if ((block.kind & kind) == 0) continue;
        for (size_t i = 0; i < block.topics.size(); ++i) visit(b, i, *block.topics[i]);
    }
}

// True when every message of `area` that is tested has its text read: some
// line searches it (M) or copies whatever passes its attributes (F).
inline bool areaNeedsText(const AreaEntry& area) {
    for (const auto& line : area.topics)
        if (line && (line->flags & (FLAG_M | FLAG_F))) return true;
    return false;
}

// Releases the areas of a pass, last to first, each area's lines last to
// first. Lines shared with All blocks survive: the All block still holds them.
inline void releaseAreas(Settings& settings) {
    while (!settings.areas.empty()) {
        auto& topics = settings.areas.back()->topics;
        while (!topics.empty()) topics.pop_back();
        settings.areas.pop_back();
    }
}

// Releases the macros and All blocks at the end of the run.
inline void releaseRunTables(Settings& settings) {
    settings.macros.clear();
    while (!settings.allBlocks.empty()) settings.allBlocks.pop_back();
}

}  // namespace sorvan
