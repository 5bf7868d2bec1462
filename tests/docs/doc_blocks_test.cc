// The reader of marked documentation blocks, on small documents.
#include "docs/doc_blocks.h"

#include <gtest/gtest.h>

namespace sorvan::docs {
namespace {

// Parses one small document that holds a case for each path through the reader, then checks the
// blocks, strays, lookups and table it yields. It covers a CR LF line, a blank line between marker
// and fence, arguments with a blank inside, and a marker followed by plain text.
TEST(DocBlocks, MarkersTakeTheBlockOrTableThatFollows) {
    const Document doc = parseDocument(
        "Intro\n"
        "<!-- example: one -->\n"
        "```ini\n"
        "echoarea x\r\n"
        "S \"a\" out.txt\n"
        "```\n"
        "<!-- file: one out dir/out.txt -->\n"
        "\n"
        "```\n"
        "line\n"
        "```\n"
        "<!-- example: none -->\n"
        "Text instead of a block.\n"
        "<!-- table: t -->\n"
        "| A | B |\n"
        "|---|:-:|\n"
        "| `x\\|y` | ` b ` |\n"
        "| plain |  |\n"
        "\n"
        "<!-- not a marker -->\n");
    ASSERT_EQ(doc.blocks.size(), 2u);
    EXPECT_EQ(doc.blocks[0].kind, "example");
    EXPECT_EQ(doc.blocks[0].name, "one");
    EXPECT_EQ(doc.blocks[0].text, "echoarea x\nS \"a\" out.txt\n");
    EXPECT_EQ(doc.blocks[1].kind, "file");
    EXPECT_EQ(doc.blocks[1].args, "out dir/out.txt");
    EXPECT_EQ(doc.blocks[1].text, "line\n");
    EXPECT_FALSE(doc.find("example", "none"));
    // The last comment of the text has no colon, so it is no marker and must not appear here.
    EXPECT_EQ(doc.strays, (std::vector<std::string>{"<!-- example: none -->"}));
    EXPECT_TRUE(doc.find("file", "one", std::string("out dir/out.txt")));
    EXPECT_FALSE(doc.find("file", "one", std::string("other")));

    auto table = doc.table("t");
    ASSERT_TRUE(table);
    ASSERT_EQ(table->rows.size(), 2u);
    // The escaped bar stays inside its cell, and the blanks between backticks are kept.
    EXPECT_EQ(table->rows[0], (std::vector<std::string>{"x|y", " b "}));
    EXPECT_EQ(table->rows[1], (std::vector<std::string>{"plain", ""}));
}

}  // namespace
}  // namespace sorvan::docs
