// Tested by doc_blocks_test.cc.
#include "docs/doc_blocks.h"

#include <fstream>
#include <sstream>

namespace sorvan::docs {

namespace {

// Turns Markdown text into a Document in one forward pass over its lines. When a line is a marker,
// the next line that is not blank decides whether the block or table it announces is there; if so,
// it is read and the index jumps past it, otherwise the marker goes to the strays. Lookups scan
// the resulting vectors in document order and return copies. The two documents under
// SORVAN_DOCS_DIR are read on first use and then shared as const references.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        // getline cuts at "\n" only, so a CR LF line still ends in "\r" here. Left in place it
        // would keep a marker from ending in "-->" and would end up in the block text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// `<!-- KIND: NAME ARGS -->`; false for any other line.
bool parseMarker(const std::string& line, std::string& kind, std::string& name, std::string& args) {
    std::string t = trim(line);
    const std::string open = "<!--", close = "-->";
    // The size test keeps the two marks from sharing characters: "<!-->" begins with one and ends
    // with the other, but has 5 characters where both need 7.
    if (t.rfind(open, 0) != 0 || t.size() < open.size() + close.size() ||
        t.compare(t.size() - close.size(), close.size(), close) != 0)
        return false;
    std::string inner = trim(t.substr(open.size(), t.size() - open.size() - close.size()));
    size_t colon = inner.find(':');
    if (colon == std::string::npos) return false;
    kind = trim(inner.substr(0, colon));
    std::string rest = trim(inner.substr(colon + 1));
    // A blank inside the kind means prose, as in "<!-- see also: x -->". Such a comment is passed
    // over and does not count as a stray.
    if (kind.empty() || kind.find(' ') != std::string::npos || rest.empty()) return false;
    size_t blank = rest.find_first_of(" \t");
    name = rest.substr(0, blank);
    args = blank == std::string::npos ? std::string() : trim(rest.substr(blank));
    return true;
}

// The cells of a table row "| a | b |", split at '|' not preceded by '\'.
std::vector<std::string> splitRow(const std::string& line) {
    std::string t = trim(line);
    std::vector<std::string> cells;
    std::string cell;
    // Starts after the leading bar. A cell is stored only when its closing bar is reached, so text
    // after the last bar is dropped.
    for (size_t i = 1; i < t.size(); ++i) {
        if (t[i] == '|' && t[i - 1] != '\\') {
            cells.push_back(cell);
            cell.clear();
        } else {
            cell += t[i];
        }
    }
    return cells;
}

bool isSeparatorRow(const std::string& line) {
    std::string t = trim(line);
    return t.size() > 1 && t[0] == '|' && t.find_first_not_of("|-: ") == std::string::npos;
}

}  // namespace

std::string cellText(const std::string& raw) {
    std::string t = trim(raw);
    // Blanks are trimmed before the backticks go, so blanks within the backticks survive: "` b `"
    // gives " b ".
    if (t.size() >= 2 && t.front() == '`' && t.back() == '`') t = t.substr(1, t.size() - 2);
    std::string out;
    for (size_t i = 0; i < t.size(); ++i) {
        // Drops just the backslash; the next turn adds the bar. A backslash before anything else
        // stays.
        if (t[i] == '\\' && i + 1 < t.size() && t[i + 1] == '|') continue;
        out += t[i];
    }
    return out;
}

Document parseDocument(const std::string& markdown) {
    Document doc;
    const std::vector<std::string> lines = splitLines(markdown);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string kind, name, args;
        if (!parseMarker(lines[i], kind, name, args)) continue;
        size_t j = i + 1;
        while (j < lines.size() && trim(lines[j]).empty()) ++j;
        // A table marker needs a line starting with a bar; the other kinds need a fence in the
        // first column. For a stray, i stays put, so the line that did not fit is looked at next
        // and can itself be a marker.
        if (j >= lines.size() || (kind == "table") != (trim(lines[j]).rfind('|', 0) == 0) ||
            (kind != "table" && lines[j].rfind("```", 0) != 0)) {
            doc.strays.push_back(trim(lines[i]));
            continue;
        }
        if (kind == "table") {
            Table table{name, {}};
            ++j;  // the header row
            if (j < lines.size() && isSeparatorRow(lines[j])) ++j;
            for (; j < lines.size() && trim(lines[j]).rfind('|', 0) == 0; ++j) {
                std::vector<std::string> row;
                for (const std::string& cell : splitRow(lines[j])) row.push_back(cellText(cell));
                table.rows.push_back(row);
            }
            doc.tables.push_back(table);
            // The loop's ++i then lands on the first line after the table, which may be a marker.
            i = j - 1;
            continue;
        }
        Block block{kind, name, args, {}};
        // The first ++j skips the opening fence with its language word. Without a closing fence
        // the block runs to the end of the text.
        for (++j; j < lines.size() && lines[j].rfind("```", 0) != 0; ++j) block.text += lines[j] + "\n";
        doc.blocks.push_back(block);
        i = j;
    }
    return doc;
}

std::optional<Block> Document::find(const std::string& kind, const std::string& name,
                                    const std::optional<std::string>& args) const {
    // Leaving args out matches any arguments, while an empty string matches only a marker that has
    // none.
    for (const Block& b : blocks)
        if (b.kind == kind && b.name == name && (!args || b.args == *args)) return b;
    return std::nullopt;
}

std::vector<Block> Document::all(const std::string& kind, const std::string& name) const {
    std::vector<Block> found;
    for (const Block& b : blocks)
        if (b.kind == kind && b.name == name) found.push_back(b);
    return found;
}

std::optional<Table> Document::table(const std::string& name) const {
    for (const Table& t : tables)
        if (t.name == name) return t;
    return std::nullopt;
}

namespace {

Document loadDocument(const std::string& path) {
    // A file that cannot be opened gives empty text and thus an empty Document, which shows up as
    // missing examples.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return parseDocument(s.str());
}

}  // namespace

const Document& configurationDocs() {
    static const Document doc = loadDocument(std::string(SORVAN_DOCS_DIR) + "/configuration.md");
    return doc;
}

const Document& readmeDocs() {
    static const Document doc = loadDocument(std::string(SORVAN_DOCS_DIR) + "/../README.md");
    return doc;
}

}  // namespace sorvan::docs
