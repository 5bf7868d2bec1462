/*
 * Runs real shell scripts as archivers and checks how a command is split into words, how its
 * program is found, and what is reported about its start, output and exit. The fixture points PATH
 * at a scratch `bin` directory, so a test first writes scripts there, then calls
 * `runArchiverCommand` or `findProgram`, and compares console text and `calls.txt`. PATH, the
 * working directory and signal state belong to the whole process, so they are put back after use.
 * The last test goes through `archivePass` to show that a failed archiver does not end the step.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "archive/archive.h"
#include "archive_test_util.h"
#include "support/report.h"

namespace sorvan {
namespace {

using namespace testing_util;

// A run of separators counts as one and gives no empty words, also at either end. Quotes are
// ordinary characters, so a path with a blank in it is split even when quoted.
TEST(SplitCommandWords, BlanksTabsAndLineFeeds) {
    struct Case {
        std::string command;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"packer -m a.arc a.txt", {"packer", "-m", "a.arc", "a.txt"}},
        {"  packer \t\t-m\n a.txt  ", {"packer", "-m", "a.txt"}},
        {"\"a b\"", {"\"a", "b\""}},  // no quoting
        {"", {}},
        {" \t\n ", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(splitCommandWords(c.command), c.words) << c.command;
}

// Runs each test with PATH naming only a scratch bin directory; restores
// PATH and the working directory afterwards.
class DirectModeTest : public ::testing::Test {
protected:
    DirectModeTest() : dir_("sorvan_spawn_test"), reporter_(console_, fixedTime) {
        // The value is copied into a string because the `setenv` below may invalidate the pointer
        // from `getenv`. The optional keeps an unset PATH apart from an empty one, so that the
        // destructor can restore either.
        if (const char* path = std::getenv("PATH")) savedPath_ = path;
        bin_ = dir_.file("bin");
        std::filesystem::create_directory(bin_);
        ::setenv("PATH", bin_.c_str(), 1);
        savedCwd_ = std::filesystem::current_path();
    }
    ~DirectModeTest() override {
        // The destructor body runs before the members are destroyed, so the process has left the
        // scratch directory by the time `dir_` removes it.
        std::filesystem::current_path(savedCwd_);
        if (savedPath_) ::setenv("PATH", savedPath_->c_str(), 1);
        else ::unsetenv("PATH");
    }

    // Writes a shell script; executable unless told otherwise.
    std::string script(const std::string& path, const std::string& body, bool executable = true) {
        // The interpreter is named by its full path, so scripts start although PATH leads only to
        // the scratch directory. Their bodies have to make do with shell builtins or other scripts
        // in `bin_`.
        writeFile(path, "#!/bin/sh\n" + body + "\n");
        ::chmod(path.c_str(), executable ? 0755 : 0644);
        return path;
    }
    // A script that appends its argument count and arguments, one a line,
    // to calls.txt, then exits with `status`.
    std::string recorder(const std::string& name, int status) {
        // `>>` lets several runs add up in one file, in the order they happened. The leading count
        // shows where a call begins and reveals empty or wrongly joined arguments.
        return script(bin_ + "/" + name, "printf '%s\\n' \"$#\" \"$@\" >> '" + dir_.file("calls.txt") + "'\nexit " +
                                             std::to_string(status));
    }
    std::string calls() const { return readFile(dir_.file("calls.txt")); }
    std::string executing(const std::string& command) const { return stamp(':') + "Executing `" + command + "'\n"; }

    ScratchDir dir_;
    std::string bin_;
    StringConsole console_;
    Reporter reporter_;
    std::optional<std::string> savedPath_;
    std::filesystem::path savedCwd_;
};

TEST_F(DirectModeTest, ProgramFoundAlongPathGetsTheWords) {
    recorder("packer", 0);
    // Runs of blanks and tabs and a trailing blank must not turn into arguments: the script sees
    // three. The console line shows the command as given, with its spacing.
    const std::string command = "packer   -m\t\t/t/x.arc  /t/x.txt ";
    runArchiverCommand(command, reporter_);
    EXPECT_EQ(calls(), "3\n-m\n/t/x.arc\n/t/x.txt\n");
    EXPECT_EQ(console_.text(), executing(command));
}

TEST_F(DirectModeTest, Outcomes) {
    recorder("fails", 1);
    // A death by signal is reported as 128 plus the signal number, as shells do, so signal 9 gives
    // 137.
    script(bin_ + "/killed", "kill -9 $$");
    script(bin_ + "/notexec", "exit 0", false);
    script(dir_.file("notexec2"), "exit 0", false);
    // The literal is split because a hex escape takes every hex digit that follows: in one piece,
    // the `E` of `ELF` would become part of the escape.
    writeFile(bin_ + "/garbage", std::string("\x7f") + "ELF, but not really\n");
    ::chmod((bin_ + "/garbage").c_str(), 0755);
    std::filesystem::create_directory(bin_ + "/adir");
    struct Case {
        std::string command;
        std::string report;  // after the ":Executing" line; empty for none
    };
    // The wording depends on where the failure shows up. A name without a slash that PATH has only
    // as a non-executable file gives "not executable"; the same file named by its path gives the
    // system's "Permission denied". A directory found on PATH counts as no program. The garbage
    // file is found but refused by the system, and is not handed to a shell as `execvp` would do.
    const Case cases[] = {
        {"fails a", "!Archiver returned errorlevel 1!"},
        {"killed", "!Archiver returned errorlevel 137!"},
        {"missing a b", "!Check your PATH; Archiver `missing' not found: No such file or directory!"},
        {"/no/such/dir/packer a",
         "!Check your PATH; Archiver `/no/such/dir/packer' not found: No such file or directory!"},
        {"notexec", "!Check your PATH; Archiver `notexec' not found: not executable!"},
        {dir_.file("notexec2"),
         "!Check your PATH; Archiver `" + dir_.file("notexec2") + "' not found: Permission denied!"},
        {"adir", "!Check your PATH; Archiver `adir' not found: No such file or directory!"},
        {bin_ + "/garbage", "!Error executing archiver `" + bin_ + "/garbage': Exec format error!"},
        {" \t ", "!Archiver command is empty!"},
    };
    for (const Case& c : cases) {
        console_.clear();
        runArchiverCommand(c.command, reporter_);
        std::string expected = executing(c.command);
        // The first character of `report` only shows the mark to the reader; it is cut off because
        // `stamp` supplies the mark with the time.
        if (!c.report.empty()) expected += stamp('!') + c.report.substr(1) + "\n";
        EXPECT_EQ(console_.text(), expected) << c.command;
    }
}

// The archiver starts with the default action for the signals the program
// ignores and with nothing blocked; a stop signal ignored since the program
// started (nohup) stays ignored.
TEST_F(DirectModeTest, ArchiverGetsDefaultSignalsAndAnEmptyMask) {
    // Shell builtins only: PATH names the scratch directory alone.
    script(bin_ + "/signals",
           "while read -r line; do case $line in SigBlk*|SigIgn*) printf '%s\\n' \"$line\";; "
           "esac; done < /proc/$$/status >> '" +
               dir_.file("calls.txt") + "'");
    // The masks of signals 1 to 31; the C library keeps its own signals
    // above them as it likes.
    auto standard = [](const std::string& calls, const std::string& label) {
        // A status line has the form label, colon, tab, hex digits, hence the 2 added to skip
        // colon and tab. A missing label gives all bits set, a value the masked result cannot
        // reach, so the comparison fails instead of passing as 0.
        const size_t at = calls.find(label + ":\t");
        if (at == std::string::npos) return ~0ull;
        return std::strtoull(calls.c_str() + at + label.size() + 2, nullptr, 16) & 0x7fffffffull;
    };
    struct Case {
        bool hangupIgnored;
        unsigned long long ignored;
    };
    // Signal n is bit n - 1 of the mask, so an ignored SIGHUP, number 1, is expected as the value
    // 1.
    const Case cases[] = {{false, 0}, {true, 1ull << (SIGHUP - 1)}};
    for (const Case& c : cases) {
        struct sigaction ignore {};
        struct sigaction oldPipe {};
        struct sigaction oldSize {};
        struct sigaction oldHangup {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &oldPipe);
        ::sigaction(SIGXFSZ, &ignore, &oldSize);
        ::sigaction(SIGHUP, c.hangupIgnored ? &ignore : nullptr, &oldHangup);
        // Ignored signals and the blocked mask are inherited through fork and exec. Blocking
        // SIGTERM and SIGINT here, with SIGPIPE and SIGXFSZ ignored above, gives the child
        // something it has to undo before the archiver starts.
        sigset_t blocked, oldMask;
        ::sigemptyset(&blocked);
        ::sigaddset(&blocked, SIGTERM);
        ::sigaddset(&blocked, SIGINT);
        ::sigprocmask(SIG_BLOCK, &blocked, &oldMask);
        // The script appends, and the lambda reads the first match, so without this the second
        // round would check the masks of the first.
        std::filesystem::remove(dir_.file("calls.txt"));
        runArchiverCommand("signals", reporter_);
        ::sigprocmask(SIG_SETMASK, &oldMask, nullptr);
        ::sigaction(SIGPIPE, &oldPipe, nullptr);
        ::sigaction(SIGXFSZ, &oldSize, nullptr);
        ::sigaction(SIGHUP, &oldHangup, nullptr);
        // The test process has its own mask and signal actions back by now; the checks work from
        // what the script saved.
        EXPECT_EQ(standard(calls(), "SigBlk"), 0u) << calls();
        EXPECT_EQ(standard(calls(), "SigIgn"), c.ignored) << calls();
    }
}

// Both output streams come back through one pipe, line by line, in the
// order written; a quiet console sees nothing of a run that succeeds and
// the last lines of one that fails.
TEST_F(DirectModeTest, OutputIsReportedLineByLine) {
    std::string many;
    for (int i = 1; i <= 12; ++i) many += "echo line" + std::to_string(i) + "\n";
    // Covers three line ends: a plain line feed, CR LF whose CR must not reach the console, and a
    // last line with no end at all, which is still reported. The `oops` on the error stream gets
    // the same `:` mark as normal output.
    script(bin_ + "/chatty", "echo 'adding: a.txt (deflated 55%)'\necho oops >&2\nprintf 'crlf\\r\\nlast'");
    script(bin_ + "/failing", many + "exit 2");
    // More than the pipe holds, on both streams: nothing waits for the other.
    script(bin_ + "/flood", "i=0; while [ $i -lt 3000 ]; do echo err$i >&2; echo out$i; i=$((i+1)); done");
    auto lines = [](int from, int to) {
        std::string text;
        for (int i = from; i <= to; ++i) text += stamp(':') + "line" + std::to_string(i) + "\n";
        return text;
    };
    const std::string chattyLines = stamp(':') + "adding: a.txt (deflated 55%)\n" + stamp(':') + "oops\n" + stamp(':') +
                                    "crlf\n" + stamp(':') + "last\n";
    const std::string failed = stamp('!') + "Archiver returned errorlevel 2!\n";
    struct Case {
        std::string command;
        bool quiet;
        std::string console;
    };
    // In normal mode the output comes first and the failure after it. In quiet mode nothing is
    // shown until the run fails; then the failure comes first, followed by the last 10 of the 12
    // lines, 3 to 12.
    const Case cases[] = {
        {"chatty", false, executing("chatty") + chattyLines},
        {"chatty", true, ""},
        {"failing", false, executing("failing") + lines(1, 12) + failed},
        {"failing", true, failed + lines(3, 12)},
    };
    for (const Case& c : cases) {
        console_.clear();
        reporter_.setQuiet(c.quiet);
        runArchiverCommand(c.command, reporter_);
        EXPECT_EQ(console_.text(), c.console) << c.command << (c.quiet ? " quiet" : "");
    }
    // Only the failure counts as an error; the lines shown again do not.
    EXPECT_EQ(reporter_.errorCount(), 2u);

    reporter_.setQuiet(false);
    console_.clear();
    runArchiverCommand("flood", reporter_);
    const std::string text = console_.text();
    EXPECT_NE(text.find(stamp(':') + "out2999\n"), std::string::npos);
    EXPECT_NE(text.find(stamp(':') + "err2999\n"), std::string::npos);
    // 3000 lines from each stream plus the one `Executing` line make 6001, so no line is lost,
    // joined or split.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6001);
}

// The reasons a run would give, told before the run.
TEST_F(DirectModeTest, UnusableArchiverIsReportedBeforeTheRun) {
    script(bin_ + "/packer", "exit 0");
    script(bin_ + "/notexec", "exit 0", false);
    script(dir_.file("notexec2"), "exit 0", false);
    struct Case {
        std::string command;
        std::string report;  // empty: none
    };
    // Only the first word is looked up, so markers in the arguments do not matter. A first word
    // that is itself a marker names no program until a job fills it in, and like an empty command
    // it gives no report and false.
    const Case cases[] = {
        {"packer -m @\xFD @\xFE", ""},
        {bin_ + "/packer a", ""},
        {"missing a", "!Check your PATH; Archiver `missing' not found: No such file or directory!"},
        {"notexec", "!Check your PATH; Archiver `notexec' not found: not executable!"},
        {dir_.file("notexec2"),
         "!Check your PATH; Archiver `" + dir_.file("notexec2") + "' not found: Permission denied!"},
        {"/no/such/dir/packer a",
         "!Check your PATH; Archiver `/no/such/dir/packer' not found: No such file or directory!"},
        {"@\xFD x", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        console_.clear();
        EXPECT_EQ(reportArchiverUnusable(c.command, reporter_), !c.report.empty()) << c.command;
        EXPECT_EQ(console_.text(), c.report.empty() ? "" : stamp('!') + c.report.substr(1) + "\n") << c.command;
    }
}

TEST_F(DirectModeTest, TooManyWordsIsNotRun) {
    recorder("packer", 0);
    std::string words63 = "packer";
    // The loop adds 62 words to the program name, 63 in all, the most that is accepted; the script
    // then counts 62 arguments. One more word is refused after the `Executing` line, and the
    // absent `calls.txt` shows that nothing ran.
    for (int i = 1; i < 63; ++i) words63 += " w";
    runArchiverCommand(words63, reporter_);
    EXPECT_EQ(console_.text(), executing(words63));
    EXPECT_EQ(calls().substr(0, 3), "62\n");

    console_.clear();
    std::filesystem::remove(dir_.file("calls.txt"));
    runArchiverCommand(words63 + " w", reporter_);
    EXPECT_EQ(console_.text(), executing(words63 + " w") + stamp('!') + "Archiver command has more than 63 words!\n");
    EXPECT_FALSE(std::filesystem::exists(dir_.file("calls.txt")));
}

TEST_F(DirectModeTest, PathLookupNeverUsesTheCurrentDirectory) {
    const std::string cwdDir = dir_.file("cwd");
    std::filesystem::create_directory(cwdDir);
    script(cwdDir + "/planted", "exit 0");
    std::filesystem::current_path(cwdDir);
    // By the usual PATH rules an empty element means the current directory, and `execvp` follows
    // them. `findProgram` skips such elements, so the executable `planted` in the working
    // directory must not be found.
    for (const char* path : {"", ":", "::", "/nonexistent:"}) {
        ::setenv("PATH", path, 1);
        EXPECT_EQ(findProgram("planted"), "") << "PATH=" << path;
    }
    ::unsetenv("PATH");
    EXPECT_EQ(findProgram("planted"), "");
    // An explicit directory element is the user's choice and is searched.
    ::setenv("PATH", ("/nonexistent::" + cwdDir).c_str(), 1);
    EXPECT_EQ(findProgram("planted"), cwdDir + "/planted");
    // A name with a directory part is used as it is.
    EXPECT_EQ(findProgram("./planted"), "./planted");
}

TEST_F(DirectModeTest, FirstExecutableAlongPathWins) {
    const std::string second = dir_.file("bin2");
    std::filesystem::create_directory(second);
    script(bin_ + "/packer", "exit 0", false);
    script(second + "/packer", "exit 0");
    ::setenv("PATH", (bin_ + ":" + second + "/").c_str(), 1);
    // The non-executable `packer` in the first directory is passed over and the search goes on.
    // The trailing slash of the second element is not doubled in the result.
    EXPECT_EQ(findProgram("packer"), second + "/packer");
}

TEST_F(DirectModeTest, ArchivingGoesOnAfterAFailure) {
    recorder("packer", 1);
    Settings settings;
    WrittenLines written_;
    // No batch path is set, so the commands run directly, and the error command, which only goes
    // into a batch file, has no effect.
    settings.archiverCommand = "packer @\xFD @\xFE";
    settings.archiverErrorCommand = "never used @\xFE";
    settings.areas.push_back(area("/msgs/a", lines(topicLine("/t/1.txt", FLAG_S | FLAG_A, "/t/1.arc"),
                                                   topicLine("/t/2.txt", FLAG_S | FLAG_A, "/t/2.arc"))));
    wrote(written_, *settings.areas.back(), {0, 1});
    // An archiver's exit status is reported on the console but does not change the result of the
    // step, so the second file gets its run and the Status is ok although both runs failed.
    EXPECT_TRUE(archivePass(settings, passOf(settings), 1, written_, reporter_).ok());
    EXPECT_EQ(calls(), "2\n/t/1.arc\n/t/1.txt\n2\n/t/2.arc\n/t/2.txt\n");
    const std::string failed = stamp('!') + "Archiver returned errorlevel 1!\n";
    EXPECT_EQ(console_.text(),
              executing("packer /t/1.arc /t/1.txt") + failed + executing("packer /t/2.arc /t/2.txt") + failed);
}

}  // namespace
}  // namespace sorvan
