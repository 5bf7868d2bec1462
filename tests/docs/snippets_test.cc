// The small tables of docs/configuration.md that state a result: which
// keywords and patterns find which message texts, and which flag groups
// take which messages. Every row is run through the program.
#include "docs/docs_support.h"

namespace sorvan::docs {
namespace {

using e2e::message;

// One area per row, each holding one message; returns for each row
// whether the program reported a hit in that row's area.
class Rows : public DocsExample {
public:
    struct Row {
        std::string topicLine;  // the topic line for the row's area
        vellum::WrittenMessage message;
        std::string expected;  // "yes" or "no", as the table says
        std::string label;
    };

protected:
    void runRows(const std::vector<Row>& rows) {
        std::string config;
        for (size_t i = 0; i < rows.size(); ++i) {
            const std::string area = "row" + std::to_string(i + 1);
            ASSERT_TRUE(vellum::writeMsgArea(path(area).string(), {rows[i].message}).ok());
            config += "echoarea " + area + "\n" + rows[i].topicLine + "\n\n";
        }
        e2e::writeFile(path("SORVAN.CFG"), config);
        e2e::RunResult r = run({});
        ASSERT_EQ(r.status, 0) << r.raw;
        const std::string out = asDocumented(r.output);
        for (size_t i = 0; i < rows.size(); ++i) {
            const std::string start =
                "Processing area " + std::string(kDocsHome) + "/row" + std::to_string(i + 1) + "\n";
            size_t begin = out.find(start);
            ASSERT_NE(begin, std::string::npos) << out;
            size_t end = out.find("Processing area", begin + start.size());
            bool hit = out.substr(begin, end == std::string::npos ? end : end - begin).find("Found in #1") !=
                       std::string::npos;
            EXPECT_EQ(hit ? "yes" : "no", rows[i].expected) << rows[i].label;
        }
    }
};

// "<CR>" in a table cell stands for a carriage return, a message's line end.
std::string messageText(std::string cell) {
    for (size_t at; (at = cell.find("<CR>")) != std::string::npos;) cell.replace(at, 4, "\r");
    return cell;
}

void searchRows(const std::string& name, const std::string& flags, std::vector<Rows::Row>& out) {
    auto table = configurationDocs().table(name);
    ASSERT_TRUE(table) << "docs/configuration.md has no table " << name;
    ASSERT_FALSE(table->rows.empty());
    for (const auto& cells : table->rows) {
        ASSERT_GE(cells.size(), 3u);
        out.push_back({flags + " \"" + cells[0] + "\"", message("A", "B", "s", messageText(cells[1])), cells[2],
                       name + ": " + cells[0] + " in " + cells[1]});
    }
}

TEST_F(Rows, KeywordTable) {
    std::vector<Row> rows;
    searchRows("keywords", "MLN", rows);
    runRows(rows);
}

TEST_F(Rows, PatternTable) {
    std::vector<Row> rows;
    searchRows("patterns", "MRLN", rows);
    runRows(rows);
}

// Attribute letters as the documentation's letter table names them.
uint32_t attributeBits(const std::string& letters) {
    const std::string order = "PCRSFWOKLH ZQTAU";
    uint32_t bits = 0;
    for (char c : letters) {
        size_t bit = order.find(c);
        if (c != ' ' && bit != std::string::npos) bits |= 1u << bit;
    }
    return bits;
}

TEST_F(Rows, AttributeTable) {
    auto table = configurationDocs().table("attributes");
    ASSERT_TRUE(table) << "docs/configuration.md has no table attributes";
    ASSERT_FALSE(table->rows.empty());
    std::vector<Row> rows;
    for (const auto& cells : table->rows) {
        ASSERT_GE(cells.size(), 3u);
        auto m = message("A", "B", "s", "text\r");
        m.attribute = attributeBits(cells[1] == "none" ? "" : cells[1]);
        // N and L in front of the group: hits are reported, not copied.
        rows.push_back({"NL" + cells[0], m, cells[2], "attributes: " + cells[0] + " on " + cells[1]});
    }
    runRows(rows);
}

}  // namespace
}  // namespace sorvan::docs
