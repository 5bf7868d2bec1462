// The examples of the README and the man page are run: the tutorial from an
// empty directory to its first topic file, `make run` on the bundled example
// configuration, and the man page's configuration and commands. README
// examples are fenced blocks marked with an HTML comment
// "<!-- example: NAME -->" on the line before them; man page examples are
// .nf/.fi blocks after a roff comment ".\" example: NAME".
#include <algorithm>
#include <ctime>
#include <regex>
#include <set>
#include <vector>

#include "docs/doc_blocks.h"
#include "shell.h"

namespace sorvan::doctest {
namespace {

// The README's examples, each checked by a test below.
const std::set<std::string> kReadmeExamples = {
    "tutorial-areas", "tutorial-config", "tutorial-commands", "tutorial-record",
    "tutorial-output", "make-run-record", "make-run-os2",     "make-run-batch",
    "mkareas-help",
};

// The README block marked `name`; fails the test when missing.
std::string example(const std::string& name) {
    EXPECT_EQ(kReadmeExamples.count(name), 1u) << name << " is not in the list of checked examples";
    auto block = docs::readmeDocs().find("example", name);
    EXPECT_TRUE(block) << "README.md has no example " << name;
    return block ? block->text : "";
}

// The run-record lines of `text`, time stamps replaced by "TS" and the
// progress spinner (a character and a backspace) removed.
std::vector<std::string> recordLines(const std::string& shown) {
    std::string text;
    for (char c : shown) {
        if (c == '\b' && !text.empty()) text.pop_back();
        else text += c;
    }
    static const std::regex stamp("^(.) [0-9]{2} [A-Z][a-z]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} SRVN ");
    static const std::regex memory("Available memory: [0-9]+");
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (std::regex_search(line, stamp))
            lines.push_back(
                std::regex_replace(std::regex_replace(line, stamp, "$1 TS SRVN "), memory, "Available memory: N"));
        start = end + 1;
    }
    return lines;
}

// `text` with every `from` replaced by `to`: the README shows paths of a
// sample directory.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// Today's date in UTC as %y%m%d gives it.
std::string utcDate() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[16];
    std::strftime(text, sizeof text, "%y%m%d", &utc);
    return text;
}

// The run record the README shows is the run's record, line for line.
void expectRecordShows(const std::string& shown, const std::string& actual, const std::string& shownDir,
                       const fs::path& dir) {
    const std::vector<std::string> want = recordLines(replaceAll(shown, shownDir, dir.string()));
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(want, recordLines(actual)) << "record:\n" << actual;
}

// The .nf/.fi block marked `name` in the man page source `page`.
std::string manExample(const std::string& page, const std::string& name) {
    const std::string marker = ".\\\" example: " + name + "\n";
    size_t at = page.find(marker);
    EXPECT_NE(at, std::string::npos) << "no man page example " << name;
    if (at == std::string::npos) return "";
    size_t start = page.find(".nf\n", at);
    size_t end = page.find(".fi\n", at);
    EXPECT_TRUE(start != std::string::npos && end != std::string::npos && start < end) << name;
    if (start == std::string::npos || end == std::string::npos || start > end) return "";
    std::string text = page.substr(start + 4, end - start - 4);
    EXPECT_EQ(text.find('\\'), std::string::npos) << "roff escapes in example " << name;
    return text;
}

class Readme : public ScratchTest {
protected:
    // Runs `command` in the scratch directory with the built programs first
    // on PATH, in a fixed time zone.
    CommandResult run(const std::string& command) {
        const fs::path bin = dir_ / ".bin";
        fs::create_directories(bin);
        fs::create_symlink(SORVAN_BINARY, bin / "sorvan");
        fs::create_symlink(MKAREAS_BINARY, bin / "mkareas");
        CommandResult r = runShell(
            "PATH=" + shellQuote(bin.string()) + ":\"$PATH\" TZ=UTC; export PATH TZ; set -e\n" + command, dir_);
        fs::remove_all(bin);
        return r;
    }
};

// The README names the check .ci/run makes, as .ci/run makes it.
TEST(ReadmeText, QuotesTheCheckOfTheCiScript) {
    const std::string script = sourceFile(".ci/run");
    const size_t at = script.find("\nsh tools/deps ");
    ASSERT_NE(at, std::string::npos) << ".ci/run runs no tools/deps";
    const std::string check = script.substr(at + 4, script.find('\n', at + 1) - at - 4);
    // The README's text with its line breaks and indents as single blanks.
    const std::string readme = std::regex_replace(sourceFile("README.md"), std::regex("\\s+"), " ");
    EXPECT_NE(readme.find("`.ci/run` gets everything with the same check (`" + check + "`"), std::string::npos)
        << check;
}

TEST_F(Readme, TutorialGivesTheTopicFileItShows) {
    writeFile(dir_ / "areas.txt", example("tutorial-areas"));
    writeFile(dir_ / "SORVAN.CFG", example("tutorial-config"));

    CommandResult r = run(example("tutorial-commands"));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    expectRecordShows(example("tutorial-record"), r.out, "/home/you/tutorial", dir_);

    const std::string topic = readFile(dir_ / "modems.txt");
    // Byte for byte: topic files have LF line ends.
    EXPECT_EQ(topic, example("tutorial-output"));
    // The log holds the same record, from the begin line on.
    const std::vector<std::string> log = recordLines(readFile(dir_ / "sorvan.log"));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "+ TS SRVN begin, Sorvan v1.11");
}

TEST_F(Readme, MakeRunDoesWhatTheReadmeShows) {
    fs::copy(fs::path(SORVAN_SOURCE_DIR) / "examples", dir_, fs::copy_options::recursive);
    // The archived topic file is named by the date of the run (UTC); the
    // README shows 18 December 2026.
    const std::string date = utcDate();
    CommandResult r = run("mkareas areas.txt && sorvan /cSORVAN.CFG");
    if (utcDate() != date) GTEST_SKIP() << "the run straddled midnight";
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    expectRecordShows(replaceAll(example("make-run-record"), "261218", date), r.out, "/home/you/sorvan/build/run",
                      dir_);

    // The README shows the start of os2.txt.
    const std::string os2 = readFile(dir_ / "os2.txt");
    const std::string shown = example("make-run-os2");
    EXPECT_FALSE(shown.empty());
    EXPECT_EQ(os2.substr(0, shown.size()), shown);
    // And the batch file that received the archiver commands.
    EXPECT_EQ(readFile(dir_ / "archive.sh"),
              replaceAll(replaceAll(example("make-run-batch"), "261218", date), "/home/you/sorvan/build/run",
                         dir_.string()));
}

TEST_F(Readme, MkareasHelpIsWhatTheReadmeShows) {
    CommandResult r = run("mkareas --help");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, example("mkareas-help"));
    EXPECT_EQ(r.err, "");
}

TEST(ReadmeExamples, EveryMarkedBlockIsChecked) {
    const docs::Document& readme = docs::readmeDocs();
    EXPECT_EQ(readme.strays, std::vector<std::string>{}) << "markers without their block";
    EXPECT_TRUE(readme.tables.empty());
    std::set<std::string> marked;
    for (const docs::Block& block : readme.blocks) {
        EXPECT_EQ(block.kind, "example") << block.name;
        EXPECT_TRUE(marked.insert(block.name).second) << "two examples named " << block.name;
    }
    EXPECT_EQ(marked, kReadmeExamples);
}

TEST_F(Readme, ManPageExamplesDoWhatTheyDescribe) {
    const std::string page = sourceFile("docs/sorvan.1");
    // The man page's /etc/fido and /var/spool/fido live in the scratch
    // directory; the netmail area is the bundled example's.
    const fs::path etc = dir_ / "etc", spool = dir_ / "spool";
    fs::create_directories(etc);
    fs::create_directories(spool);
    fs::copy_file(fs::path(SORVAN_SOURCE_DIR) / "examples/areas.txt", spool / "areas.txt");
    ASSERT_EQ(run("cd spool && mkareas areas.txt >/dev/null").status, 0);
    auto local = [&](const std::string& text) {
        return replaceAll(replaceAll(text, "/etc/fido", etc.string()), "/var/spool/fido", spool.string());
    };
    writeFile(etc / "sorvan.cfg", local(manExample(page, "config")));

    // "copy every netmail message to the sysop into one file, and log each hit"
    CommandResult all = run(local(manExample(page, "all")));
    ASSERT_EQ(all.status, 0) << all.out;
    const std::vector<std::string> record = recordLines(all.out);
    const long hits = std::count_if(record.begin(), record.end(), [](const std::string& line) {
        return line.rfind("# TS SRVN Found in #", 0) == 0 && line.find(": To: Sysop") != std::string::npos;
    });
    EXPECT_EQ(hits, 3);
    const std::string copies = readFile(dir_ / "sysop.txt");
    std::vector<std::string> to;
    for (size_t at = copies.find("\nTo:      "); at != std::string::npos; at = copies.find("\nTo:      ", at + 1))
        to.push_back(copies.substr(at + 10, 5));
    EXPECT_EQ(to, std::vector<std::string>(3, "Sysop")) << copies;
    EXPECT_EQ(recordLines(readFile(dir_ / "sorvan.log")), record) << "the log holds the record, the end line included";

    // The nightly run keeps the configuration compiled beside it, and the
    // state of the new window: the first copies the three messages again
    // (no run with --new has seen them), the next copies nothing.
    for (int night = 1; night <= 2; ++night) {
        CommandResult nightly = run(local(manExample(page, "nightly")));
        EXPECT_EQ(nightly.status, 0) << nightly.out;
        EXPECT_EQ(readFile(dir_ / "sysop.txt"), copies + copies) << night;
    }
    EXPECT_TRUE(fs::is_regular_file(etc / "sorvan.DAT"));
    EXPECT_TRUE(fs::is_regular_file(etc / "sorvan.new"));
}

}  // namespace
}  // namespace sorvan::doctest
