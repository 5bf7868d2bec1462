// Runs the configuration reader over a snippet and renders what it built as
// compact strings, so tests compare whole results in one line.
#pragma once

#include <cstdio>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/describe.h"
#include "config/model.h"
#include "config/prepare.h"
#include "config/reader.h"
#include "support/console.h"
#include "support/fatal.h"

namespace sorvan::test {

constexpr int NO_EXIT = -1;
// A compiled-file write that failed, was reported and returned.
constexpr int WRITE_FAILED = -2;

struct Harness {
    Settings settings;
    ParserState parser;
    StringConsole console;
    uint64_t freeMemory = 1ull << 30;
    MemoryProbe memory;                     // when set, replaces freeMemory
    std::set<std::string> missingAreas;     // paths (without '$') reported absent
    std::set<std::string> jamBasesOnly;     // paths that exist as JAM bases only
    std::vector<std::string> checkedAreas;  // "type:path" in call order

    ReaderEnv env() {
        return ReaderEnv{console, memory ? memory : MemoryProbe([this] { return freeMemory; }),
                         [this](int type, const std::string& path) {
                             checkedAreas.push_back(std::to_string(type) + ":" + path);
                             if (jamBasesOnly.count(path)) return type == 2 ? 1 : 0;
                             return missingAreas.count(path) ? 0 : 1;
                         }};
    }

    // Reads `text` as one pass; returns the exit status, NO_EXIT when the
    // reader returned.
    int read(const std::string& text) {
        ReaderEnv e = env();
        try {
            readConfigurationText(text, settings, parser, e);
        } catch (const FatalExit& fatal) {
            return fatal.status;
        }
        return NO_EXIT;
    }

    int readFile() {
        ReaderEnv e = env();
        try {
            readConfiguration(settings, parser, e);
        } catch (const FatalExit& fatal) {
            return fatal.status;
        }
        return NO_EXIT;
    }
};

inline std::string flagLetters(uint16_t flags) {
    static const char letters[] = "STMFNDLAXR";
    std::string out;
    for (int bit = 0; bit < 10; ++bit)
        if (flags & (1u << bit)) out += letters[bit];
    return out;
}

inline std::string hex(unsigned value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%x", value);
    return buffer;
}

// FLAGS[ attr=allSet/allClear/anySet/anyClear][ o=out][ a=arc][ all=B]
// (`allBlock` >= 0: a copy of All block B's line) terms, each
// term its text and its joiner ('|', '&', '.' for the last); a pattern term
// is marked with a leading '~'.
inline std::string dumpTopic(const TopicLine& t, int allBlock = -1) {
    std::string out = flagLetters(t.flags);
    if (t.attrAllSet | t.attrAllClear | t.attrAnySet | t.attrAnyClear)
        out += " attr=" + hex(t.attrAllSet) + "/" + hex(t.attrAllClear) + "/" + hex(t.attrAnySet) + "/" +
               hex(t.attrAnyClear);
    if (!t.outputPath.empty()) out += " o=" + t.outputPath;
    if (!t.archivePath.empty()) out += " a=" + t.archivePath;
    if (allBlock >= 0) out += " all=" + std::to_string(allBlock);
    for (const auto& term : t.terms) {
        out += " ";
        if (term.pattern) out += "~";
        out += "\"" + term.text + "\"";
        out += term.joiner == JOIN_OR ? "|" : term.joiner == JOIN_AND ? "&" : term.joiner == JOIN_LAST ? "." : "?";
    }
    return out;
}

// The pass model of `area`, prepared as a run on 5 March 2026 prepares it.
inline PassArea preparedArea(const Settings& settings, const AreaEntry& area) {
    std::tm day{};
    day.tm_year = 2026 - 1900;
    day.tm_mon = 2;
    day.tm_mday = 5;
    StringConsole console;
    return prepareArea(settings, area, day, console);
}

// kind:path["desc"] min,max[ text]{topic}...; with `settings`, each line
// copied from an All block says which one.
inline std::string dumpArea(const AreaEntry& a, const Settings* settings = nullptr) {
    std::string out = std::to_string(a.kind) + ":" + a.path;
    if (!a.description.empty()) out += " \"" + a.description + "\"";
    out += " " + std::to_string(a.minMessages) + "," + std::to_string(a.maxMessages);
    if (areaNeedsText(a)) out += " text";
    const std::optional<PassArea> pass = settings ? std::optional<PassArea>(preparedArea(*settings, a)) : std::nullopt;
    for (size_t i = 0; i < a.topics.size(); ++i)
        out += " {" + dumpTopic(*a.topics[i], pass ? pass->lines[i].origin.allBlock : -1) + "}";
    return out;
}

inline std::string dumpAreas(const std::vector<std::unique_ptr<AreaEntry>>& areas,
                             const Settings* settings = nullptr) {
    std::string out;
    for (const auto& a : areas) {
        if (!out.empty()) out += "\n";
        out += dumpArea(*a, settings);
    }
    return out;
}

}  // namespace sorvan::test
