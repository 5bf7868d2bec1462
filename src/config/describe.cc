// The configuration in words. Tested by tests/config/describe_test.cc.
#include "config/describe.h"

#include <algorithm>
#include <cstdio>

#include "support/paths.h"
#include "vellum/vellum.h"

namespace sorvan {

namespace {

// The attribute bits of `mask` named, each followed by `state`.
void appendBits(std::string& out, uint16_t mask, const char* state) {
    // The names come out in the order of the ATTRIBUTE_BITS table, whatever order the
    // configuration gave the letters in.
    for (const vellum::AttributeBit& bit : vellum::ATTRIBUTE_BITS) {
        if (!(mask & bit.mask)) continue;
        // `out` may already hold an earlier call's text, so the comma also joins one mask to the
        // next: "private set" and then "received clear" give "private set, received clear". Text
        // that ends in a space counts as a lead-in and gets no comma.
        if (!out.empty() && out.back() != ' ') out += ", ";
        out += bit.words;
        out += state;
    }
}

// A set member as written inside brackets.
std::string setMember(unsigned c) {
    // These characters would read as syntax inside brackets, so a backslash marks them as members.
    // describeSet writes a bare '^' or '$' for line start and end, and the escape keeps the two
    // apart.
    if (c == ']' || c == '\\' || c == '-' || c == '^' || c == '$') return std::string("\\") + static_cast<char>(c);
    return showControls(std::string(1, static_cast<char>(c)));
}

// Walks the table once and writes each stretch of entries to be listed as single characters or a
// range. The line-start and line-end bits come from `code`, not from the table.
std::string describeSet(const SetTable& table, uint8_t code) {
    int members = 0;
    for (uint8_t entry : table) members += entry ? 1 : 0;
    // A set of mostly everything reads better as what it leaves out.
    const bool negated = members > PATTERN_SET_SIZE / 2;
    std::string out = negated ? "[^" : "[";
    for (int c = 0; c < PATTERN_SET_SIZE;) {
        // Skips what is not to be listed: non-members in a plain set, members in a negated one.
        if ((table[c] != 0) == negated) {
            ++c;
            continue;
        }
        // `end` becomes the last entry of the stretch that starts at `c`; both are inclusive, so a
        // lone character has end == c.
        int end = c;
        while (end + 1 < PATTERN_SET_SIZE && (table[end + 1] != 0) != negated) ++end;
        out += setMember(static_cast<unsigned>(c));
        // A dash pays off from three characters on: '0' to '2' is written "0-2", while '0' and '1'
        // are written "01".
        if (end - c >= 2) {
            out += '-';
            out += setMember(static_cast<unsigned>(end));
        } else if (end > c) {
            out += setMember(static_cast<unsigned>(end));
        }
        c = end + 1;
    }
    if (code & PE_BOL) out += '^';
    if (code & PE_EOL) out += '$';
    return out + "]";
}

// Keywords are shown as the configuration writes them, escapes included.
std::string quoted(std::string_view text) { return "\"" + showControls(text) + "\""; }

// An archiver command with its two markers written as in the configuration.
std::string showCommand(const std::string& command) {
    std::string out;
    for (size_t i = 0; i < command.size(); ++i) {
        // An '@' as the last character has no byte after it to test and is copied as it is.
        if (command[i] == '@' && i + 1 < command.size()) {
            const char code = command[i + 1];
            if (code == ARCHIVE_PATH_MARK || code == OUTPUT_PATH_MARK) {
                out += code == ARCHIVE_PATH_MARK ? "@archive@" : "@extract@";
                // Steps over the mark byte; the loop's own increment steps over the '@'.
                ++i;
                continue;
            }
        }
        out += command[i];
    }
    // Control bytes are shown only after the marks are replaced. The marks lie above 0x7F, so
    // showControls would pass them through as raw bytes.
    return showControls(out);
}

std::string valueOrNone(const std::string& value) { return value.empty() ? "none" : showControls(value); }

// Negative means no limit was given (the fields start at -1); 0 is a real value and prints as "0".
std::string countOrNone(int16_t count) { return count < 0 ? "none" : std::to_string(count); }

const char* areaTypeName(AreaType type) { return type == AreaType::Jam ? "JAM" : "*.MSG"; }

}  // namespace

std::string showControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for
        // control bytes; the unsigned value keeps them out of it.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) {
            out += '^';
            // Adding '@' (0x40) maps 0x00 to '@', 0x01 to 'A' and 0x1B to '['.
            out += static_cast<char>('@' + byte);
        } else if (byte == 0x7F) {
            out += "^?";
        } else {
            out += c;
        }
    }
    return out;
}

std::string describeFlags(uint16_t flags) {
    std::string out;
    auto add = [&out](const char* words) {
        if (!out.empty()) out += "; ";
        out += words;
    };
    // S, T and M share one phrase with commas inside it, while the other flags are separated by
    // semicolons: S, T and N give "search subject, to and from names; no copy".
    if (flags & (FLAG_S | FLAG_T | FLAG_M)) {
        std::string search = "search ";
        std::string fields;
        auto field = [&fields](const char* name) {
            if (!fields.empty()) fields += ", ";
            fields += name;
        };
        if (flags & FLAG_S) field("subject");
        if (flags & FLAG_T) field("to and from names");
        if (flags & FLAG_M) field("message text");
        // The joined string is a temporary that lives until the end of this statement, which is
        // long enough because `add` copies the characters.
        add((search + fields).c_str());
    }
    if (flags & FLAG_F) add("no keywords: the attribute tests decide");
    if (flags & FLAG_R) add("keywords are patterns");
    if (flags & FLAG_L) add("log hits");
    if (flags & FLAG_N) add("no copy");
    if (flags & FLAG_A) add("archive the output file");
    if (flags & FLAG_D) add("delete");
    if (flags & FLAG_X) add("test no further lines after a hit");
    return out;
}

std::string describeAttributes(const TopicLine& line) {
    std::string all;
    appendBits(all, line.attrAllSet, " set");
    appendBits(all, line.attrAllClear, " clear");
    std::string any;
    appendBits(any, line.attrAnySet, " set");
    appendBits(any, line.attrAnyClear, " clear");
    // Tested before "one of " is put in front; otherwise a line without such tests would never
    // give the empty text that describeArea relies on to leave out the attributes.
    if (any.empty()) return all;
    any = "one of " + any;
    return all.empty() ? any : all + "; and " + any;
}

std::string describePattern(const Pattern& compiled) {
    const PatternElements& pattern = compiled.elements();
    std::string out;
    std::string run;  // literals not yet written
    // Writes the collected literals as one quoted string and empties `run`. It must be called
    // before any other element is written, or the literals would appear after it.
    auto flush = [&]() {
        if (run.empty()) return;
        if (!out.empty()) out += ' ';
        out += quoted(run);
        run.clear();
    };
    // Keeps the index inside the fixed element arrays whatever the count says; a negative count
    // gives an empty description.
    const int count = std::clamp<int>(pattern.elementCount, 0, PATTERN_MAX_ELEMENTS);
    for (int i = 0; i < count; ++i) {
        const uint8_t code = pattern.elementCode[i];
        const char* repeat = (code & PE_STAR) ? "*" : (code & PE_PLUS) ? "+" : "";
        // A repeat applies to one character only, so a repeated literal cannot join the run: the
        // elements a, b+, c are written "a" "b"+ "c".
        if ((code & PE_LITERAL) && !*repeat) {
            run += static_cast<char>(pattern.literal[i]);
            continue;
        }
        flush();
        std::string element;
        // The set test comes before those for line start and end because a set's code can carry
        // these bits too, and describeSet writes them inside the brackets. A set without a table
        // falls through to the later tests, down to "?".
        if (code & PE_LITERAL) element = quoted(std::string(1, static_cast<char>(pattern.literal[i])));
        else if ((code & PE_SET) && pattern.setTable[i]) element = describeSet(*pattern.setTable[i], code);
        else if (code & PE_ANY) element = ".";
        else if (code & PE_BOL) element = "^";
        else if (code & PE_EOL) element = "$";
        else element = "?";
        if (!out.empty()) out += ' ';
        out += element + repeat;
    }
    // A pattern that ends in plain literals still has them in `run`.
    flush();
    return out;
}

std::string describeTermText(const TopicLine& line, const TopicTerm& term) {
    return (line.flags & FLAG_R) ? "pattern " + quoted(term.text) : quoted(term.text);
}

std::string describeTerm(const TopicLine& line, const TopicTerm& term, const std::string& keyword) {
    if (line.flags & FLAG_R) {
        std::string out = describeTermText(line, term);
        // The text as written comes first, then the elements it was compiled to; without a
        // compiled pattern only the text is shown. `keyword` plays no part for patterns.
        if (term.pattern) out += " = " + describePattern(*term.pattern);
        return out;
    }
    std::string out = quoted(term.text);
    // With the text "For Sale" and the search text "for sale" this adds (searched as "for sale").
    // Equal texts add nothing.
    if (!keyword.empty() && keyword != term.text) out += " (searched as " + quoted(keyword) + ")";
    return out;
}

std::string describeKeywords(const TopicLine& line, const std::vector<std::string>& keywords) {
    // A flag-F line still holds one term without text, which would otherwise show as an empty pair
    // of quotes.
    if (line.flags & FLAG_F) return std::string();
    // The size is made signed before the subtraction, so a line without terms gives -1 and neither
    // loop runs.
    const int last = static_cast<int>(line.terms.size()) - 1;
    bool anyOr = false;
    for (int i = 0; i < last; ++i)
        if (line.terms[i].joiner == JOIN_OR) anyOr = true;
    std::string out;
    bool inChain = false;
    for (int i = 0; i <= last; ++i) {
        const TopicTerm& term = line.terms[i];
        // True when '&' ties this term to the next. The last term's joiner is never consulted.
        const bool andNext = i < last && term.joiner == JOIN_AND;
        // Parentheses appear only if some '|' is present. For a & b | c, the first term opens one,
        // the second closes it as its joiner is '|', and the result is ("a" & "b") | "c".
        if (andNext && !inChain && anyOr) out += '(';
        if (andNext) inChain = true;
        // `keywords` may be shorter than the terms, or empty; a missing entry becomes an empty
        // text, which describeTerm takes as not prepared.
        const std::string keyword = static_cast<size_t>(i) < keywords.size() ? keywords[i] : std::string();
        out += describeTerm(line, term, keyword);
        if (!andNext && inChain) {
            if (anyOr) out += ')';
            inChain = false;
        }
        if (i < last) out += andNext ? " & " : " | ";
    }
    return out;
}

const char* areaKindName(uint8_t kind) {
    // Expects a single kind bit. An All block's mask of several kinds would give "?", so
    // describeSettings asks for one bit at a time.
    switch (kind) {
    case KIND_AREA: return "area";
    case KIND_NETAREA: return "netarea";
    case KIND_ECHOAREA: return "echoarea";
    default: return "?";
    }
}

std::string describeSettings(const Settings& s) {
    std::string out = "settings\n";
    auto item = [&out](const char* name, const std::string& value) {
        out += "  ";
        out += name;
        out += ": ";
        out += value;
        out += '\n';
    };
    item("log", valueOrNone(s.logPath));
    // The command may hold the two path marks, so it goes through showCommand and not valueOrNone.
    item("archiver", s.archiverCommand.empty() ? "none" : showCommand(s.archiverCommand));
    item("arcbatch", valueOrNone(s.archiverBatchPath));
    item("arcerror", s.archiverErrorCommand.empty() ? "none" : showCommand(s.archiverErrorCommand));
    item("divider", quoted(s.divider));
    static constexpr const char* LOCAL_MODES[3] = {"none", "redate", "import"};
    // The range test guards the array index; a mode of 3 or more prints "?".
    item("local", s.localMode < 3 ? LOCAL_MODES[s.localMode] : "?");
    const char* origin = s.originNoScan && s.originNoPrint ? "none"
                         : s.originNoScan                  ? "noscan"
                         : s.originNoPrint                 ? "noprint"
                                                           : "all";
    item("origin", origin);
    item("skipblank", s.skipBlank ? "yes" : "no");
    // Decided by holdsMultipass, which stays set at the end of the file, unlike morePassesPending.
    item("multipass", s.holdsMultipass ? std::to_string(s.multipassMemory) : "none");
    if (s.dupesDays) item("dupes", std::to_string(s.dupesDays) + (s.dupesDays == 1 ? " day" : " days"));
    // Shown only in charset mode: a configuration without it lists as before.
    if (s.charset) item("charset", charset::charsetName(*s.charset));
    for (const Macro& m : s.macros) item(("macro " + m.name).c_str(), showControls(m.text));
    for (const auto& block : s.allBlocks) {
        std::string kinds;
        // The kinds are listed in this fixed order: a mask of 5 gives "area echoarea".
        for (uint8_t kind : {KIND_AREA, KIND_NETAREA, KIND_ECHOAREA}) {
            if (!(block->kind & kind)) continue;
            if (!kinds.empty()) kinds += ' ';
            kinds += areaKindName(kind);
        }
        std::string value = kinds + ", " + std::to_string(block->topics.size()) +
                            (block->topics.size() == 1 ? " topic line" : " topic lines");
        // The line number is 0 for a block loaded from the compiled file, and is then left out.
        if (block->lineNumber) value += ", line " + std::to_string(block->lineNumber);
        item("all", value);
    }
    return out;
}

std::string describeArea(const Settings& settings, const PassArea& pass, bool exists) {
    const AreaEntry& area = pass.parsed;
    std::string out = "area " + showControls(pass.path) + "\n";
    auto item = [&out](const std::string& name, const std::string& value) { out += "  " + name + ": " + value + "\n"; };
    if (area.lineNumber) item("line", std::to_string(area.lineNumber));
    item("kind", areaKindName(area.kind));
    item("type", areaTypeName(pass.type));
    item("description", area.description.empty() ? "none" : showControls(area.description));
    item("minimum messages", countOrNone(area.minMessages));
    item("maximum messages", countOrNone(area.maxMessages));
    item("exists", exists ? "yes" : "no");
    if (settings.charset) item("default charset", charset::charsetName(area.defaultCharset));
    for (size_t i = 0; i < pass.lines.size(); ++i) {
        const PassLine& passLine = pass.lines[i];
        const TopicLine& line = passLine.parsed;
        std::string heading = "topic " + std::to_string(i + 1);
        std::string where;
        if (line.lineNumber) where = "line " + std::to_string(line.lineNumber);
        const LineOrigin& origin = passLine.origin;
        // A negative index marks a line of the area's own. Otherwise it indexes
        // settings.allBlocks, so `settings` must be the one the pass was built from, with its All
        // blocks not yet released.
        if (origin.allBlock >= 0) {
            if (!where.empty()) where += ", ";
            const AreaEntry& block = *settings.allBlocks[static_cast<size_t>(origin.allBlock)];
            where += "from the All block";
            where += block.lineNumber ? " of line " + std::to_string(block.lineNumber)
                                      : " " + std::to_string(origin.allBlock + 1);
        }
        if (!where.empty()) heading += " (" + where + ")";
        item(heading, describeFlags(line.flags));
        const std::string keywords = describeKeywords(line, passLine.keywords);
        if (!keywords.empty()) out += "    keywords: " + keywords + "\n";
        const std::string attributes = describeAttributes(line);
        if (!attributes.empty()) out += "    attributes: " + attributes + "\n";
        if (!passLine.outputPath.empty()) out += "    output: " + showControls(passLine.outputPath) + "\n";
        if (!passLine.archivePath.empty()) out += "    archive: " + showControls(passLine.archivePath) + "\n";
    }
    return out;
}

}  // namespace sorvan
