// The line loop and the global statements of the configuration reader.
// Tested by tests/config/reader_test.cc and the other tests in tests/config.
#include "config/reader.h"

#include <algorithm>
#include <cstdio>
#include <array>
#include <fstream>
#include <new>
#include <optional>
#include <sstream>
#include <string_view>

#include "config/reader_context.h"
#include "config/usage.h"
#include "config/words.h"
#include "support/fatal.h"
#include "support/paths.h"
#include "support/text.h"

namespace sorvan {

void ReaderContext::printLine(const char* format, va_list args) {
    // The line number goes in place of the first %d; the rest of the
    // format is left to vsnprintf.
    std::string withLine = format;
    const size_t at = withLine.find("%d");
    if (at != std::string::npos) withLine.replace(at, 2, std::to_string(lineNumber()));
    va_list copy;
    va_copy(copy, args);
    char small[512];
    const int n = std::vsnprintf(small, sizeof small, withLine.c_str(), args);
    if (n < 0) {
        va_end(copy);
        return;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        console.write(std::string_view(small, static_cast<size_t>(n)));
    } else {
        std::string big(static_cast<size_t>(n) + 1, '\0');
        std::vsnprintf(big.data(), big.size(), withLine.c_str(), copy);
        big.pop_back();
        console.write(big);
    }
    va_end(copy);
}

void ReaderContext::print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    printLine(format, args);
    va_end(args);
}

void ReaderContext::fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    printLine(format, args);
    va_end(args);
    fatalExit(ExitConfigError);
}

void ReaderContext::tooLong(const char* what) {
    fail("Error!  %s is too long in line %d of configuration file!\n", what);
}

void ReaderContext::invalid(const char* what) {
    print("Error!  Invalid %s in line %d of configuration file!\n", what);
    ++parser.warnings;
}

void ReaderContext::tooMany(const char* what, int max) {
    fail("Too many %s in line %d of configuration file!  (Max %d)\n", what, max);
}

void readerOutOfMemory(Console& console) {
    console.write("Ran out of memory while parsing configuration file!\n");
    fatalExit(ExitOutOfMemory);
}

namespace {

// A line is read with room for 253 characters including its line feed.
constexpr size_t LINE_LIMIT = 253;

enum class Verb {
    All,
    ArcBatch,
    ArcError,
    Archiver,
    Area,
    Charset,
    DefaultCharset,
    Divider,
    Dupes,
    EchoArea,
    Local,
    Log,
    Macro,
    MultiPass,
    NetArea,
    Origin,
    SkipBlank,
    None
};

struct VerbEntry {
    std::string_view name;
    Verb verb;
};

// Sorted by name; looked up by bisection.
constexpr std::array<VerbEntry, 17> VERBS{{
    {"all", Verb::All},
    {"arcbatch", Verb::ArcBatch},
    {"arcerror", Verb::ArcError},
    {"archiver", Verb::Archiver},
    {"area", Verb::Area},
    {"charset", Verb::Charset},
    {"defaultcharset", Verb::DefaultCharset},
    {"divider", Verb::Divider},
    {"dupes", Verb::Dupes},
    {"echoarea", Verb::EchoArea},
    {"local", Verb::Local},
    {"log", Verb::Log},
    {"macro", Verb::Macro},
    {"multipass", Verb::MultiPass},
    {"netarea", Verb::NetArea},
    {"origin", Verb::Origin},
    {"skipblank", Verb::SkipBlank},
}};

Verb lookupVerb(std::string_view word) {
    auto it = std::lower_bound(VERBS.begin(), VERBS.end(), word,
                               [](const VerbEntry& e, std::string_view w) { return e.name < w; });
    return (it != VERBS.end() && it->name == word) ? it->verb : Verb::None;
}

enum class LineRead { Line, End, Unterminated };

// Reads one line into `line`, line feed included, dropping a carriage return
// that comes before the line feed. `offset` advances by the bytes consumed.
// A last line cut short by the end of the file is read as a line. A NUL byte ends
// the line's text there, so such a line counts as not terminated.
LineRead readLine(std::streambuf& in, std::string& line, int64_t& offset) {
    line.clear();
    while (line.size() < LINE_LIMIT) {
        int c = in.sbumpc();
        // A last line without a line end is a line like any other.
        if (c == std::char_traits<char>::eof()) return line.empty() ? LineRead::End : LineRead::Line;
        ++offset;
        if (c == '\r' && in.sgetc() == '\n') continue;
        if (c == '\0') return LineRead::Unterminated;
        line.push_back(static_cast<char>(c));
        if (c == '\n') return LineRead::Line;
    }
    return LineRead::Unterminated;
}

// Removes a comment, the spaces before it and the line feed.
void cleanLine(std::string& line) {
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == ';' && (i == 0 || line[i - 1] != '\\')) {
            line.erase(i);
            break;
        }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (!line.empty() && line.back() == '\n') line.pop_back();
}

// A statement whose value is the rest of the line from word 2 on.
void setValue(ReaderContext& ctx, std::string& field, size_t longFrom, const char* longName, const char* invalidName) {
    std::string value(wordsFrom(2, BLANK_SET, ctx.line));
    if (value.size() >= longFrom) ctx.tooLong(longName);
    field = value;
    if (value.empty()) ctx.invalid(invalidName);
}

void readLocal(ReaderContext& ctx) {
    std::string word = extractWord(2, BLANK_SET, ctx.line);
    if (equalsIgnoreCase(word, "import")) ctx.settings.localMode = 2;
    else if (equalsIgnoreCase(word, "redate")) ctx.settings.localMode = 1;
    else if (equalsIgnoreCase(word, "none")) ctx.settings.localMode = 0;
    else ctx.invalid("verb");
}

void readOrigin(ReaderContext& ctx) {
    std::string word = extractWord(2, BLANK_SET, ctx.line);
    Settings& s = ctx.settings;
    if (equalsIgnoreCase(word, "none")) {
        s.originNoScan = true;
        s.originNoPrint = true;
    } else if (equalsIgnoreCase(word, "noscan")) {
        s.originNoScan = true;
    } else if (equalsIgnoreCase(word, "noprint")) {
        s.originNoPrint = true;
    } else if (equalsIgnoreCase(word, "all")) {
        s.originNoScan = false;
        s.originNoPrint = false;
    } else {
        ctx.invalid("verb");
    }
}

void readMultipass(ReaderContext& ctx) {
    ctx.settings.multipassMemory = static_cast<uint16_t>(parseNumber16(wordsFrom(2, BLANK_SET, ctx.line)));
    ctx.settings.morePassesPending = true;
    ctx.settings.holdsMultipass = true;
    if (ctx.settings.multipassMemory == 0) ctx.invalid("MultiPass memory value");
}

// "dupes [DAYS]": DAYS from 1 to MAX_DUPES_DAYS, 30 when not given.
void readDupes(ReaderContext& ctx) {
    const std::string word = extractWord(2, BLANK_SET, ctx.line);
    if (word.empty()) {
        ctx.settings.dupesDays = DEFAULT_DUPES_DAYS;
        return;
    }
    unsigned days = 0;
    bool ok = word.size() <= 5 && wordsFrom(3, BLANK_SET, ctx.line).empty();
    for (char c : word) {
        if (c < '0' || c > '9') ok = false;
        else days = days * 10 + static_cast<unsigned>(c - '0');
    }
    if (!ok || days < 1 || days > MAX_DUPES_DAYS) {
        ctx.invalid("dupes days value");
        return;
    }
    ctx.settings.dupesDays = static_cast<uint16_t>(days);
}

// The set word 2 names; nothing (reported, reading goes on) when it names
// none Sorvan knows.
std::optional<charset::Charset> charsetWord(ReaderContext& ctx) {
    const std::optional<charset::Charset> set = charset::charsetByName(extractWord(2, BLANK_SET, ctx.line));
    if (!set) ctx.invalid("character set");
    return set;
}

// `charset NAME`. It decides how every area is scanned, so it comes before
// the first area or All line (a later pass of a multipass run would
// otherwise scan in another mode than the first).
void readCharset(ReaderContext& ctx) {
    const Settings& s = ctx.settings;
    if (!s.areas.empty() || !s.allBlocks.empty() || ctx.parser.passStartOffset > 0)
        ctx.fail("Error!  The charset statement in line %d of configuration file must come before every area\n"
                 "and All line!\n");
    if (const auto set = charsetWord(ctx)) ctx.settings.charset = set;
}

// `defaultcharset NAME`: the set of messages that name none, for the area
// lines that follow.
void readDefaultCharset(ReaderContext& ctx) {
    if (const auto set = charsetWord(ctx)) ctx.settings.defaultCharset = *set;
}

// Carries out a line read outside any block. Returns false when the pass
// stops before this line.
bool readStatement(ReaderContext& ctx) {
    std::string word = extractWord(1, BLANK_SET, ctx.line);
    if (word.empty()) return true;
    lowerInPlace(word);
    Settings& s = ctx.settings;
    switch (lookupVerb(word)) {
    case Verb::All: readAllLine(ctx); break;
    case Verb::ArcBatch:
        setValue(ctx, s.archiverBatchPath, MAX_NAME_FIELD + 1, "Archiver batchfile", "archiver batchfile");
        break;
    case Verb::ArcError:
        setValue(ctx, s.archiverErrorCommand, MAX_NAME_FIELD + 1, "Archiver error command", "archiver error command");
        break;
    case Verb::Archiver: setValue(ctx, s.archiverCommand, MAX_NAME_FIELD + 1, "Archiver name", "archiver"); break;
    case Verb::Area: return readAreaLine(ctx, AreaVerb::Area);
    case Verb::Charset: readCharset(ctx); break;
    case Verb::DefaultCharset: readDefaultCharset(ctx); break;
    case Verb::NetArea: return readAreaLine(ctx, AreaVerb::NetArea);
    case Verb::EchoArea: return readAreaLine(ctx, AreaVerb::EchoArea);
    case Verb::Divider: setValue(ctx, s.divider, MAX_DIVIDER + 1, "Message divider", "message divider"); break;
    case Verb::Dupes: readDupes(ctx); break;
    case Verb::Local: readLocal(ctx); break;
    case Verb::Log: setValue(ctx, s.logPath, MAX_NAME_FIELD + 1, "Logfile name", "logfile"); break;
    case Verb::Macro: defineMacro(ctx); break;
    case Verb::MultiPass: readMultipass(ctx); break;
    case Verb::Origin: readOrigin(ctx); break;
    case Verb::SkipBlank: s.skipBlank = true; break;
    case Verb::None: ctx.invalid("verb"); break;
    }
    return true;
}

void readLines(std::istream& in, ReaderContext& ctx) {
    Settings& s = ctx.settings;
    ParserState& p = ctx.parser;

    // A resumed pass starts at the area line where the previous pass
    // stopped, any other read at the start; offsets count from the start.
    // A stream that cannot seek (a pipe) is read from where it stands.
    if (s.morePassesPending) {
        in.clear();
        in.seekg(s.configResumeOffset);
        // An offset the file no longer reaches reads as its end.
        if (!in) in.setstate(std::ios::eofbit);
    } else {
        s.configResumeOffset = 0;
        if (in.tellg() > 0) in.seekg(0);
    }
    p.passStartOffset = s.configResumeOffset;
    releaseAreas(s);
    p.block = Block::Global;

    std::streambuf* buffer = in.good() ? in.rdbuf() : nullptr;
    int64_t offset = s.configResumeOffset;
    std::string raw;
    for (;;) {
        s.configResumeOffset = static_cast<int32_t>(offset);
        LineRead got = buffer ? readLine(*buffer, raw, offset) : LineRead::End;
        if (got == LineRead::End) break;
        if (got == LineRead::Unterminated) {
            ctx.fail(
                "Error!  Either configuration file line %d isn't terminated with a CR/LF\n"
                "pair, or the line was longer than %d characters!\n",
                255);
        }
        cleanLine(raw);
        ctx.line = raw;
        expandMacros(ctx);
        switch (p.block) {
        case Block::Global:
            if (!readStatement(ctx)) return;  // pass ends before this area line
            break;
        case Block::Area: parseTopicLine(ctx, *s.areas.back()); break;
        case Block::All: parseTopicLine(ctx, *s.allBlocks.back()); break;
        }
        ++p.lineNumber;
    }
    // The open block, if any, ends with the file; its entry is already in
    // its table.
    p.block = Block::Global;
    ++p.lineNumber;
    s.morePassesPending = false;
}

void runReader(std::istream& in, Settings& settings, ParserState& parser, ReaderEnv& env) {
    try {
        ReaderContext ctx{settings,
                          parser,
                          env.console,
                          env.memory,
                          env.areaExists ? env.areaExists : std::function(defaultAreaExists),
                          {}};
        readLines(in, ctx);
    } catch (const std::bad_alloc&) {
        readerOutOfMemory(env.console);
    }
}

// Opens `name` for reading; a directory does not count as opened.
bool openFile(std::ifstream& file, const std::string& name) {
    if (directoryExists(name)) return false;
    file.open(name, std::ios::binary);
    return file.is_open();
}

}  // namespace

void readConfigurationStream(std::istream& in, Settings& settings, ParserState& parser, ReaderEnv& env) {
    runReader(in, settings, parser, env);
}

void readConfigurationText(const std::string& text, Settings& settings, ParserState& parser, ReaderEnv& env) {
    std::istringstream in(text, std::ios::in | std::ios::binary);
    runReader(in, settings, parser, env);
}

void readConfiguration(Settings& settings, ParserState& parser, ReaderEnv& env) {
    std::ifstream file;
    const std::string& name = settings.configPath;
    if (!openFile(file, name) && !openFile(file, name + ".CFG")) {
        env.console.print("Error opening configuration file `%s' for read!\n\n", name.c_str());
        printUsage(env.console);
        fatalExit(ExitUsage);
    }
    runReader(file, settings, parser, env);
}

}  // namespace sorvan
