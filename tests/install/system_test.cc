// The system glue: `make install`'s installer and its uninstall, the systemd
// units, the bash completion and the licence the program names.
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <regex>
#include <set>
#include <vector>

#include "shell.h"

namespace sorvan::doctest {
namespace {

// Every path below `root`, relative to it, directories marked with a '/'.
std::set<std::string> treeOf(const fs::path& root) {
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        paths.insert(fs::relative(entry.path(), root).string() + (entry.is_directory() ? "/" : ""));
    return paths;
}

std::string installTree() {
    return kDirsUnderPrefix + shellQuote(std::string(SORVAN_SOURCE_DIR) + "/tools/install-tree");
}

class InstallTree : public ScratchTest {};

TEST_F(InstallTree, UninstallLeavesOnlyWhatWasThereBefore) {
    // Part of the tree exists before: a bin directory with a program of
    // its own and an empty man directory.
    const fs::path stage = dir_ / "stage";
    const std::string prefix = "/opt/sorvan-test";
    const fs::path root = stage / prefix.substr(1);
    fs::create_directories(root / "share/man/man1");
    writeFile(root / "bin/other", "#!/bin/sh\n");
    const std::set<std::string> before = treeOf(stage);

    const std::string args = shellQuote(stage.string()) + " " + shellQuote(prefix);
    CommandResult in = runShell(installTree() + " install " + shellQuote(SORVAN_BUILD_DIR) + " " + args, dir_);
    ASSERT_EQ(in.status, 0) << in.out << in.err;
    // Stripped: far smaller than the build's program with its symbols.
    ASSERT_TRUE(fs::is_regular_file(root / "bin/sorvan"));
    EXPECT_LT(fs::file_size(root / "bin/sorvan"), fs::file_size(SORVAN_BINARY));
    EXPECT_LT(fs::file_size(root / "bin/sorvan-mkareas"), fs::file_size(MKAREAS_BINARY));
    EXPECT_EQ(runShell(shellQuote((root / "bin/sorvan").string()) + " --version", dir_).out, "sorvan 1.11\n");
    EXPECT_TRUE(fs::is_regular_file(root / "share/man/man1/sorvan-mkareas.1"));

    // A second install over the first changes nothing the uninstall needs.
    in = runShell(installTree() + " install " + shellQuote(SORVAN_BUILD_DIR) + " " + args, dir_);
    ASSERT_EQ(in.status, 0) << in.out << in.err;

    CommandResult out = runShell(installTree() + " uninstall " + args, dir_);
    ASSERT_EQ(out.status, 0) << out.out << out.err;
    EXPECT_EQ(treeOf(stage), before);

    // Nothing recorded any more: said, and status 1.
    CommandResult again = runShell(installTree() + " uninstall " + args, dir_);
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("no record of an install under " + root.string()), std::string::npos) << again.err;
    EXPECT_EQ(treeOf(stage), before);
}

class Units : public ScratchTest {};

TEST_F(Units, SystemdAcceptsTheInstalledUnits) {
    if (!haveProgram("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed; the units are not verified";
    // Installed without DESTDIR, so the service names a program that is
    // there, and man finds the page its Documentation= names.
    const fs::path prefix = dir_ / "usr";
    CommandResult in = runShell(kDirsUnderPrefix + shellQuote(SORVAN_CMAKE) + " --install " +
                                    shellQuote(SORVAN_BUILD_DIR) + " --prefix " + shellQuote(prefix.string()),
                                dir_);
    ASSERT_EQ(in.status, 0) << in.out << in.err;
    const fs::path units = prefix / "lib/systemd/system";
    CommandResult r = runShell("MANPATH=" + shellQuote((prefix / "share/man").string()) + " systemd-analyze verify " +
                                   shellQuote((units / "sorvan.service").string()) + " " +
                                   shellQuote((units / "sorvan.timer").string()),
                               dir_);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
}

// The completion script, sourced by a plain bash (no bash-completion
// package), asked to complete `words` (the last is the word completed);
// the candidates, one a line.
class Completion : public ScratchTest {
protected:
    std::string complete(const std::vector<std::string>& words) {
        std::string array;
        for (const std::string& w : words) array += " " + shellQuote(w);
        const std::string script = ". " + shellQuote(std::string(SORVAN_SOURCE_DIR) + "/dist/sorvan.bash-completion") +
                                   "\nCOMP_WORDS=(" + array + ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) +
                                   "\n_sorvan\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
        writeFile(dir_ / "complete.sh", script);
        CommandResult r = runShell("bash complete.sh", dir_);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return r.out == "\n" ? "" : r.out;
    }
};

TEST_F(Completion, OffersEveryOptionOfTheCommandLine) {
    if (!haveProgram("bash")) GTEST_SKIP() << "bash is not installed";
    const std::string source = sourceFile("src/run/command_line.cc");
    static const std::regex entry(R"re(\{('(.)'|0), (nullptr|"([a-z-]+)"), (nullptr|"[A-Z]+"))re");
    std::string offered = "\n" + complete({"sorvan", "-"});
    int options = 0;
    for (std::sregex_iterator it(source.begin(), source.end(), entry), stop; it != stop; ++it, ++options) {
        const bool takesValue = (*it)[5].str() != "nullptr";
        if ((*it)[4].matched) {
            const std::string name = "--" + (*it)[4].str() + (takesValue ? "=" : "");
            EXPECT_NE(offered.find("\n" + name + "\n"), std::string::npos) << name << "\n" << offered;
        }
        // '?' would be a glob; "/?" and "-?" show only the usage.
        if ((*it)[2].matched && (*it)[2].str() != "?") {
            const char letter = (*it)[2].str()[0];
            const std::string lower = std::string("-") + static_cast<char>(letter - 'A' + 'a');
            const std::string upper = std::string("-") + letter;
            EXPECT_TRUE(offered.find("\n" + lower + "\n") != std::string::npos ||
                        offered.find("\n" + upper + "\n") != std::string::npos)
                << letter << "\n"
                << offered;
        }
    }
    EXPECT_GE(options, 15) << "the option table was not found in src/run/command_line.cc";
}

TEST_F(Completion, CompletesTheValuesOfOptions) {
    if (!haveProgram("bash")) GTEST_SKIP() << "bash is not installed";
    writeFile(dir_ / "sorvan.cfg", "");
    writeFile(dir_ / "sorvan.new", "");
    writeFile(dir_ / "other.txt", "");
    char today[16];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(today, sizeof today, "%Y-%m-%d", &local);
    struct Case {
        std::vector<std::string> words;
        std::string want;  // the sorted candidates, one a line
    };
    const Case cases[] = {
        {{"sorvan", "--con"}, "--config=\n"},
        {{"sorvan", "--expl"}, "--explain\n--explain=\n"},
        // "=" breaks words by default: the value is completed alone.
        {{"sorvan", "--config", "=", "sorvan."}, "sorvan.cfg\nsorvan.new\n"},
        {{"sorvan", "--config=sorvan.c"}, "--config=sorvan.cfg\n"},
        {{"sorvan", "-c", "oth"}, "other.txt\n"},
        {{"sorvan", "--config", "oth"}, "other.txt\n"},
        {{"sorvan", "--explain", "=", ""}, "all\n"},
        {{"sorvan", "--explain", "="}, "all\n"},
        {{"sorvan", "--new-from", "=", ""}, std::string(today) + "\n"},
        {{"sorvan", "--new-from=2"}, "--new-from=" + std::string(today) + "\n"},
        {{"sorvan", "--wait", "=", ""}, ""},
        {{"sorvan", "-q", "oth"}, "other.txt\n"},  // the configuration named alone
        {{"sorvan", "--dry"}, "--dry-run\n"},
    };
    for (const Case& c : cases) {
        std::string got = complete(c.words);
        std::vector<std::string> lines;
        for (size_t at = 0, end; (end = got.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(got.substr(at, end - at));
        std::sort(lines.begin(), lines.end());
        std::string sorted;
        for (const std::string& l : lines) sorted += l + "\n";
        EXPECT_EQ(sorted, c.want) << c.words.back();
    }
}

// The licence: MIT in LICENSE, the same text in the package's copyright
// file, and named by the banner as the messages reference shows it.
TEST(Licence, IsMitAndNamedByTheBanner) {
    const std::string licence = sourceFile("LICENSE");
    EXPECT_EQ(
        licence.rfind("MIT License\n\nCopyright (c) 2026 the Sorvan developers\n\nPermission is hereby granted", 0),
        0u);
    // debian/copyright holds the permission text, each line indented by a
    // space and empty lines as " .".
    const std::string copyright = sourceFile("debian/copyright");
    const std::string body = licence.substr(licence.find("Permission is hereby granted"));
    std::string indented;
    for (size_t at = 0, end; (end = body.find('\n', at)) != std::string::npos; at = end + 1)
        indented += end == at ? " .\n" : " " + body.substr(at, end - at) + "\n";
    EXPECT_NE(copyright.find("License: Expat\n" + indented), std::string::npos);

    const std::string messages = sourceFile("docs/messages.md");
    const std::string title = "SORVAN %s  Topical message searching and extraction system\n";
    const size_t at = messages.find(title);
    ASSERT_NE(at, std::string::npos);
    std::string shown = messages.substr(at, messages.find("```", at) - at);
    shown.replace(shown.find("%s"), 2, "1.11");
    EXPECT_NE(shown.find("MIT licence"), std::string::npos) << shown;
    CommandResult r = runShell(shellQuote(SORVAN_BINARY) + " '/?'", fs::temp_directory_path());
    EXPECT_EQ(r.out.rfind("\n" + shown + "\n", 0), 0u) << r.out;
}

}  // namespace
}  // namespace sorvan::doctest
