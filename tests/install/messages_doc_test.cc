// docs/messages.md documents every message the program prints. The message
// texts are collected from the sources: the string literals given to the
// run record (reportMessage), to console output (print, write, consoleText),
// to the configuration reader's error helpers (fail, invalid, tooLong,
// tooMany, setValue) and named message constants. A message added to the
// code without docs fails this test.
#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <vector>

#include "shell.h"

namespace sorvan::doctest {
namespace {

struct Token {
    enum Kind { Word, String, Punct } kind;
    std::string text;  // a string literal decoded
    int line;
};

// C++ tokens of `source` without comments; adjacent string literals are
// kept as separate tokens.
std::vector<Token> tokenize(const std::string& source) {
    std::vector<Token> tokens;
    int line = 1;
    size_t i = 0;
    const size_t n = source.size();
    auto decodeEscape = [&](size_t& at) {
        char c = source[at++];
        switch (c) {
        case 'n': return '\n';
        case 't': return '\t';
        case 'r': return '\r';
        case 'b': return '\b';
        case '0': return '\0';
        case 'x': {
            int value = 0;
            while (at < n && std::isxdigit(static_cast<unsigned char>(source[at])))
                value = value * 16 + std::stoi(std::string(1, source[at++]), nullptr, 16);
            return static_cast<char>(value);
        }
        default: return c;  // \\ \' \" \?
        }
    };
    while (i < n) {
        char c = source[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (source.compare(i, 2, "//") == 0) {
            while (i < n && source[i] != '\n') ++i;
        } else if (source.compare(i, 2, "/*") == 0) {
            size_t end = source.find("*/", i + 2);
            end = end == std::string::npos ? n : end + 2;
            line += static_cast<int>(std::count(source.begin() + i, source.begin() + end, '\n'));
            i = end;
        } else if (c == '"' || c == '\'') {
            Token t{c == '"' ? Token::String : Token::Punct, "", line};
            ++i;
            while (i < n && source[i] != c) t.text += source[i] == '\\' ? (++i, decodeEscape(i)) : source[i++];
            ++i;
            tokens.push_back(t);
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            size_t start = i;
            while (i < n && (std::isalnum(static_cast<unsigned char>(source[i])) || source[i] == '_')) ++i;
            tokens.push_back({Token::Word, source.substr(start, i - start), line});
        } else {
            tokens.push_back({Token::Punct, std::string(1, c), line});
            ++i;
        }
    }
    return tokens;
}

struct Message {
    std::string text;  // as printed, the run-record mark removed
    char mark = 0;     // the run-record mark; 0 for console text
    std::string where;
};

// The concatenated string literals starting at tokens[at], when they are a
// whole argument (followed by ',' or ')'). `at` moves past them.
bool literalArgument(const std::vector<Token>& tokens, size_t& at, std::string& text) {
    text.clear();
    size_t i = at;
    while (i < tokens.size() && tokens[i].kind == Token::String) text += tokens[i++].text;
    if (i == at || i >= tokens.size() || tokens[i].kind != Token::Punct) return false;
    if (tokens[i].text != "," && tokens[i].text != ")") return false;
    at = i;
    return true;
}

bool isPunct(const Token& t, const char* text) { return t.kind == Token::Punct && t.text == text; }

// The reader's error helpers print their argument inside a fixed text.
const std::map<std::string, std::string> kHelperTemplates = {
    {"invalid", "Error!  Invalid %s in line %d of configuration file!\n"},
    {"tooLong", "Error!  %s is too long in line %d of configuration file!\n"},
    {"tooMany", "Too many %s in line %d of configuration file!  (Max %d)\n"},
};

std::string fillTemplate(const std::string& templ, const std::string& what) {
    std::string out = templ;
    out.replace(out.find("%s"), 2, what);
    return out;
}

// A printf format as it shows: "%%" prints one '%'.
std::string printed(const std::string& format) {
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        out += format[i];
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') ++i;
    }
    return out;
}

void collect(const std::vector<Token>& tokens, const std::string& file, std::vector<Message>& out) {
    auto add = [&](const std::string& text, char mark, int line) {
        out.push_back({text, mark, file + ":" + std::to_string(line)});
    };
    for (size_t i = 0; i + 2 < tokens.size(); ++i) {
        const Token& name = tokens[i];
        if (name.kind != Token::Word || !isPunct(tokens[i + 1], "(")) {
            // constexpr const char* NAME = "...";
            if (name.kind == Token::Word && name.text == "constexpr" && i + 6 < tokens.size() &&
                tokens[i + 1].text == "const" && tokens[i + 2].text == "char" && isPunct(tokens[i + 3], "*") &&
                isPunct(tokens[i + 5], "=")) {
                size_t at = i + 6;
                std::string text;
                while (at < tokens.size() && tokens[at].kind == Token::String) text += tokens[at++].text;
                // Words make a message; a version number or a separator does not.
                if (text.find(' ') != std::string::npos) add(text, 0, name.line);
            }
            continue;
        }
        size_t at = i + 2;
        std::string text;
        const std::string& f = name.text;
        if (f == "reportMessage" || f == "reportNumbered") {
            if (literalArgument(tokens, at, text) && !text.empty())
                add(printed(text.substr(1)), text[0], name.line);
        } else if (f == "print" || f == "fail") {
            if (literalArgument(tokens, at, text)) add(printed(text), 0, name.line);
        } else if (f == "write" || f == "consoleText") {
            if (literalArgument(tokens, at, text)) add(text, 0, name.line);
        } else if (kHelperTemplates.count(f)) {
            if (literalArgument(tokens, at, text)) add(fillTemplate(kHelperTemplates.at(f), text), 0, name.line);
        } else if (f == "setValue") {
            // setValue(ctx, field, limit, "too long name", "invalid name")
            std::vector<std::string> literals;
            int depth = 1;
            for (size_t k = at; k < tokens.size() && depth > 0; ++k) {
                if (isPunct(tokens[k], "(")) ++depth;
                if (isPunct(tokens[k], ")")) --depth;
                if (tokens[k].kind == Token::String) literals.push_back(tokens[k].text);
            }
            if (literals.size() == 2) {
                add(fillTemplate(kHelperTemplates.at("tooLong"), literals[0]), 0, name.line);
                add(fillTemplate(kHelperTemplates.at("invalid"), literals[1]), 0, name.line);
            }
        }
    }
}

std::vector<Message> programMessages() {
    std::vector<Message> messages;
    const fs::path src = fs::path(SORVAN_SOURCE_DIR) / "src";
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const auto ext = entry.path().extension();
        if (entry.is_regular_file() && (ext == ".cc" || ext == ".h")) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files)
        collect(tokenize(readFile(file)), fs::relative(file, SORVAN_SOURCE_DIR).string(), messages);
    return messages;
}

// The lines a message shows; blank ones carry nothing to look up.
std::vector<std::string> visibleLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.find_first_not_of(" \b") != std::string::npos) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The heading of level 3 that `pos` of the document lies under.
std::string sectionAt(const std::string& doc, size_t pos) {
    size_t at = doc.rfind("\n### ", pos);
    if (at == std::string::npos) return "";
    size_t end = doc.find('\n', at + 1);
    return doc.substr(at + 1, end - at - 1);
}

// Where the run record's lines of a mark are documented.
bool sectionIsForMark(const std::string& heading, char mark) {
    if (mark == ' ') return heading.find("Blank mark") != std::string::npos;
    return heading.find(std::string("Mark `") + mark + "`") != std::string::npos;
}

// Where the ```text blocks of the document lie: the message list proper.
std::vector<std::pair<size_t, size_t>> textBlocks(const std::string& doc) {
    std::vector<std::pair<size_t, size_t>> blocks;
    for (size_t at = doc.find("```text\n"); at != std::string::npos; at = doc.find("```text\n", at)) {
        const size_t start = at + 8;
        const size_t end = doc.find("```", start);
        if (end == std::string::npos) break;
        blocks.emplace_back(start, end);
        at = end + 3;
    }
    return blocks;
}

bool insideBlock(const std::vector<std::pair<size_t, size_t>>& blocks, size_t pos, size_t length) {
    for (const auto& [start, end] : blocks)
        if (pos >= start && pos + length <= end) return true;
    return false;
}

TEST(MessagesDoc, EveryMessageOfTheProgramIsDocumented) {
    const std::string doc = sourceFile("docs/messages.md");
    const std::vector<Message> messages = programMessages();

    // The collection itself works: enough messages, and known ones of each
    // kind among them.
    EXPECT_GE(messages.size(), 70u);
    std::set<std::string> texts;
    size_t reports = 0;
    for (const Message& m : messages) {
        texts.insert(m.text);
        if (m.mark) ++reports;
    }
    EXPECT_GE(reports, 25u);
    for (const char* known :
         {"Disk full?", "begin, Sorvan v%s", "Invalid command-line option: `%s'!\n\n",
          "Error opening configuration file `%s' for read!\n\n",
          "Error!  Invalid verb in line %d of configuration file!\n",
          "Error!  Logfile name is too long in line %d of configuration file!\n",
          "Too many topics in line %d of configuration file!  (Max %d)\n",
          "Invalid attribute type `%c' on line %d of configuration file!\n", "Bizarre error in sw_vn!\n"})
        EXPECT_EQ(texts.count(known), 1u) << "not collected from the sources: " << known;
    // The reader's helpers still print the texts this test fills in.
    for (const auto& [helper, text] : kHelperTemplates)
        EXPECT_EQ(texts.count(text), 1u) << helper << " no longer prints: " << text;

    // Each line is shown in one of the ```text blocks (prose that merely
    // quotes a message does not count), a run-record line under its mark.
    const auto blocks = textBlocks(doc);
    for (const Message& m : messages) {
        for (const std::string& line : visibleLines(m.text)) {
            size_t pos = doc.find(line);
            while (pos != std::string::npos && !insideBlock(blocks, pos, line.size())) pos = doc.find(line, pos + 1);
            if (pos == std::string::npos) {
                ADD_FAILURE() << m.where << ": not in a message block of docs/messages.md: \"" << line << "\"";
                continue;
            }
            if (!m.mark) continue;
            bool underMark = false;
            for (; pos != std::string::npos && !underMark; pos = doc.find(line, pos + 1))
                underMark = insideBlock(blocks, pos, line.size()) && sectionIsForMark(sectionAt(doc, pos), m.mark);
            EXPECT_TRUE(underMark) << m.where << ": \"" << line << "\" is not documented under its mark '" << m.mark
                                   << "'";
        }
    }
}

TEST(MessagesDoc, DocumentsNoMessageTheProgramDoesNotPrint) {
    // Every line of a ```text block is a line of some message of the code,
    // so a message reworded or removed in the code cannot linger in the docs.
    const std::string doc = sourceFile("docs/messages.md");
    std::set<std::string> lines;
    for (const Message& m : programMessages())
        for (const std::string& line : visibleLines(m.text)) lines.insert(line);
    size_t blocks = 0;
    for (size_t at = doc.find("```text\n"); at != std::string::npos; at = doc.find("```text\n", at)) {
        const size_t start = at + 8;
        const size_t end = doc.find("```", start);
        ASSERT_NE(end, std::string::npos) << "unterminated block in docs/messages.md";
        ++blocks;
        for (const std::string& line : visibleLines(doc.substr(start, end - start)))
            EXPECT_EQ(lines.count(line), 1u)
                << "docs/messages.md shows a line the program does not print: \"" << line << "\"";
        at = end + 3;
    }
    EXPECT_GE(blocks, 50u);

    // Fences pair up: each block opens with ```text and closes with a bare
    // fence, so no stray fence turns prose into a block or a block into prose.
    int fence = 0;
    for (size_t at = 0; at < doc.size();) {
        size_t end = doc.find('\n', at);
        if (end == std::string::npos) end = doc.size();
        const std::string line = doc.substr(at, end - at);
        if (line.rfind("```", 0) == 0) {
            EXPECT_EQ(line, fence % 2 ? "```" : "```text") << "fence " << fence + 1 << " of docs/messages.md";
            ++fence;
        }
        at = end + 1;
    }
    EXPECT_EQ(fence % 2, 0) << "docs/messages.md ends inside a block";
}

// The code spans of the first cell of each table row in `text`.
std::vector<std::string> firstCellSpans(const std::string& text) {
    std::vector<std::string> spans;
    static const std::regex span("(`+) ?(.*?) ?\\1");
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.rfind("| `", 0) != 0) continue;
        std::string cell;
        for (size_t i = 2; i < line.size() && !(line[i] == '|' && line[i - 1] != '\\'); ++i) cell += line[i];
        for (std::sregex_iterator it(cell.begin(), cell.end(), span), none; it != none; ++it) {
            std::string code = std::regex_replace((*it)[2].str(), std::regex("\\\\\\|"), "|");
            spans.push_back(code);
        }
    }
    return spans;
}

// `text` with every printf conversion and every number as "%": the
// reference may show a message with its numbers filled in.
std::string withValuesOpen(const std::string& text) {
    static const std::regex value("%[-0-9.]*(l|z|h)*[a-z]|[0-9][0-9.]*");
    return std::regex_replace(text, value, "%");
}

TEST(MessagesDoc, TheConfigurationReferenceQuotesMessagesAsPrinted) {
    // The message tables of docs/configuration.md quote each message, or
    // the lines of one, as the program prints them (numbers aside).
    const std::string doc = sourceFile("docs/configuration.md");
    const size_t start = doc.find("\n## Messages\n"), end = doc.find("\n## ", start + 1);
    ASSERT_NE(start, std::string::npos);
    std::vector<std::string> lines;
    for (const Message& m : programMessages())
        for (const std::string& line : visibleLines(m.text)) lines.push_back(withValuesOpen(line));
    const std::vector<std::string> spans = firstCellSpans(doc.substr(start, end - start));
    EXPECT_GE(spans.size(), 50u);
    for (std::string span : spans) {
        if (!span.empty() && std::string("!:#+").find(span[0]) != std::string::npos) span.erase(0, 1);
        while (!span.empty() && span.front() == ' ') span.erase(0, 1);
        span = withValuesOpen(span);
        const bool printed = std::any_of(lines.begin(), lines.end(),
                                         [&](const std::string& line) { return line.find(span) != std::string::npos; });
        EXPECT_TRUE(printed) << "docs/configuration.md quotes a message the program does not print: \"" << span << "\"";
    }
}

TEST(MessagesDoc, CollectorFindsMessagesAsTheCodeWritesThem) {
    // One row per way a message is written; the last rows are not messages.
    struct Case {
        const char* code;
        const char* text;  // the collected text, mark removed; "" for none
        char mark;
    };
    const Case cases[] = {
        {"r.reportMessage(\"!Error opening `%s'!\", p.c_str());", "Error opening `%s'!", '!'},
        {"reportMessage(\" Area skipped\");", "Area skipped", ' '},
        {"c.print(\"Line one\\n\"\n  \"line two %d\\n\", n);", "Line one\nline two %d\n", 0},
        {"ctx.fail(\"Error on line %d!\\n\");", "Error on line %d!\n", 0},
        {"ctx.invalid(\"verb\");", "Error!  Invalid verb in line %d of configuration file!\n", 0},
        {"setValue(ctx, s.x, 120, \"Thing name\", \"thing\");",
         "Error!  Thing name is too long in line %d of configuration file!\n", 0},
        {"constexpr const char* BAD = \"Bad `%c'!\\n\";", "Bad `%c'!\n", 0},
        {"// console.print(\"commented out\");", "", 0},
        {"sink.write(\"From: \" + name);", "", 0},
        {"std::fwrite(\"raw\", 1, 3, f);", "", 0},
    };
    for (const Case& c : cases) {
        std::vector<Message> found;
        collect(tokenize(c.code), "row", found);
        if (!*c.text) {
            EXPECT_TRUE(found.empty()) << c.code;
            continue;
        }
        ASSERT_FALSE(found.empty()) << c.code;
        EXPECT_EQ(found[0].text, c.text) << c.code;
        EXPECT_EQ(found[0].mark, c.mark) << c.code;
    }
}

TEST(MessagesDoc, ListsEveryExitStatusTheProgramUses) {
    const std::string doc = sourceFile("docs/messages.md");
    // Every status the program names (the ExitStatus enum), and 0.
    std::set<std::string> statuses{"0"};
    const std::vector<Token> tokens =
        tokenize(readFile(fs::path(SORVAN_SOURCE_DIR) / "src" / "support" / "exit_status.h"));
    for (size_t i = 0; i + 2 < tokens.size(); ++i)
        if (tokens[i].kind == Token::Word && tokens[i].text.rfind("Exit", 0) == 0 && isPunct(tokens[i + 1], "=") &&
            tokens[i + 2].kind == Token::Word && std::isdigit(static_cast<unsigned char>(tokens[i + 2].text[0])))
            statuses.insert(tokens[i + 2].text);
    EXPECT_GE(statuses.size(), 6u);
    for (const std::string& status : statuses)
        EXPECT_NE(doc.find("\n| " + status + " |"), std::string::npos) << "exit status " << status;
}

}  // namespace
}  // namespace sorvan::doctest
