/*
 * Turns the documentation's marked blocks into test input and expected results. An example block
 * becomes the configuration file, the test runs the program, and console and file blocks are then
 * compared with what it produced. Output passes through asDocumented first, because the scratch
 * directory differs from the one the documentation names.
 */
#include "docs/docs_support.h"

#include <regex>

namespace sorvan::docs {

namespace {

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    // The search resumes behind the inserted text, so a replacement that contains `from` cannot
    // loop forever.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string trimEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

void DocsExample::useExample(const std::string& name) {
    auto block = configurationDocs().find("example", name);
    ASSERT_TRUE(block) << "docs/configuration.md has no example " << name;
    e2e::writeFile(path("SORVAN.CFG"), block->text);
}

std::string DocsExample::asDocumented(const std::string& text) const {
    // "\b" is the backspace character here, not a word boundary: one spinner character and the
    // backspace that erases it.
    static const std::regex spinner("[|/\\\\-]\b");
    return replaceAll(std::regex_replace(text, spinner, ""), dir_.string(), kDocsHome);
}

void DocsExample::expectConsole(const std::string& name, const e2e::RunResult& run) {
    auto block = configurationDocs().find("console", name);
    ASSERT_TRUE(block) << "docs/configuration.md has no console output for " << name;
    int status = 0;
    std::smatch m;
    if (std::regex_search(block->args, m, std::regex("status=([0-9]+)"))) status = std::stoi(m[1]);
    EXPECT_EQ(run.status, status) << name;
    EXPECT_EQ(trimEnd(asDocumented(run.output)), trimEnd(e2e::normalise(block->text))) << name;
}

// A name without file blocks returns 0 and fails nothing, so callers check the count.
int DocsExample::expectFiles(const std::string& name) {
    int compared = 0;
    for (const Block& block : configurationDocs().all("file", name)) {
        EXPECT_TRUE(fs::exists(path(block.args))) << name << ": " << block.args;
        EXPECT_EQ(asDocumented(e2e::readFile(path(block.args))), block.text) << name << ": " << block.args;
        ++compared;
    }
    return compared;
}

}  // namespace sorvan::docs
