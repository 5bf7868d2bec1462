// Reads the marked blocks and tables of a Markdown document, so tests can
// run the configurations the user documentation shows and compare what the
// program does with what the documentation says.
//
// A marker is an HTML comment on a line of its own, `<!-- KIND: NAME ARGS -->`,
// and applies to what follows it:
//   - a fenced block (``` ... ```) for the kinds example, console and file;
//   - a Markdown table for the kind table.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sorvan::docs {

struct Block {
    std::string kind;
    std::string name;
    std::string args;  // the rest of the marker after the name, trimmed
    std::string text;  // the block's lines, each ended by "\n"
};

struct Table {
    std::string name;
    std::vector<std::vector<std::string>> rows;  // body rows, header left out
};

struct Document {
    std::vector<Block> blocks;
    std::vector<Table> tables;
    // Markers followed by no block or table of their kind, as written: a
    // test can check that no marked example goes unread.
    std::vector<std::string> strays;

    // The first block of this kind and name (and args, when given).
    std::optional<Block> find(const std::string& kind, const std::string& name,
                              const std::optional<std::string>& args = std::nullopt) const;
    std::vector<Block> all(const std::string& kind, const std::string& name) const;
    std::optional<Table> table(const std::string& name) const;
};

// Parses Markdown text. A marker that is followed by no block or table of
// its kind is kept in `strays` only.
Document parseDocument(const std::string& markdown);

// A table cell as the reader sees it: surrounding blanks and one pair of
// enclosing backticks removed, and "\|" read as "|".
std::string cellText(const std::string& raw);

// docs/configuration.md and README.md of this checkout.
const Document& configurationDocs();
const Document& readmeDocs();

}  // namespace sorvan::docs
