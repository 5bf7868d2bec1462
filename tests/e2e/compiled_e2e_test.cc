// End to end: /P writes, loads and rebuilds the compiled configuration, and
// a run that loads does what a run that reads the text does.
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include "e2e_support.h"

namespace sorvan::e2e {
namespace {

const char* const kConfig =
    "macro Out topics\n"
    "arcbatch arc.sh\n"
    "archiver pack @archive@ @extract@\n"
    "all echoarea\n"
    "SL \"wanted\" @out@/all.txt\n"
    "\n"
    "echoarea echo/os2 \"OS/2 Echo\"\n"
    "TL&~R \"Peter\" | \"Anna\" @out@/os2-people.txt\n"
    "SMRA \"fix[0-9]+\" @out@/fix-%Y.txt fix.arc\n"
    "\n"
    "echoarea $jam/chat \"Chat\" 1 0\n"
    "MXL \"hello\" & \"world\" @out@/chat.txt\n"
    "FN&P\n";

void setTime(const fs::path& path, std::time_t seconds) {
    ASSERT_TRUE(testing_common::setFileTime(path, seconds)) << path;
}

class CompiledRun : public E2E {
protected:
    void SetUp() override {
        E2E::SetUp();
        std::vector<vellum::WrittenMessage> os2 = {
            message("Peter Lindqvist", "All", "Wanted: fix27 notes", "Does anyone have fix27?\r"),
            message("Anna Berg", "All", "Re: fixpack", "fix 27 is out\r"),
            message("Bob", "All", "Other", "nothing\r"),
        };
        os2[1].attribute = 0x0004;  // Received: the T&~R line skips it
        ASSERT_TRUE(vellum::writeMsgArea(path("echo/os2").string(), os2).ok());
        std::vector<vellum::WrittenMessage> chat = {
            message("Ann", "All", "Hi", "hello there, world\r"),
            message("Ben", "All", "Wanted", "private\r"),
        };
        chat[1].attribute = 0x0001;
        ASSERT_TRUE(vellum::writeJamBase(path("jam/chat").string(), chat).ok());
        fs::create_directories(path("topics"));
        writeFile(path("SORVAN.CFG"), kConfig);
    }

    // Every topic file and the batch file, then removes them for the next run.
    std::string takeOutputs() {
        std::string all;
        for (const char* name : {"topics/all.txt", "topics/os2-people.txt", "topics/chat.txt", "arc.sh"}) {
            all += std::string("== ") + name + "\n" + readFile(path(name));
            fs::remove(path(name));
        }
        for (const auto& entry : fs::directory_iterator(path("topics"))) {
            all += "== " + entry.path().filename().string() + "\n" + readFile(entry.path());
            fs::remove(entry.path());
        }
        return all;
    }
};

TEST_F(CompiledRun, WritesLoadsAndRebuilds) {
    const RunResult plain = run({});
    ASSERT_EQ(plain.status, 0) << plain.raw;
    const std::string plainOutputs = takeOutputs();
    ASSERT_NE(plainOutputs.find("Does anyone have fix27?"), std::string::npos) << plainOutputs;
    ASSERT_NE(plainOutputs.find("hello there, world"), std::string::npos);
    EXPECT_FALSE(fs::exists(path("SORVAN.DAT")));

    // First run with /P: reads the text and writes the compiled file.
    RunResult r = run({"/P"});
    ASSERT_EQ(r.status, 0) << r.raw;
    EXPECT_EQ(r.output, plain.output);
    EXPECT_EQ(takeOutputs(), plainOutputs);
    const std::string compiled = readFile(path("SORVAN.DAT"));
    ASSERT_EQ(compiled.substr(0, 26), "Sorvan Version 3 Data File");

    // Second run: the compiled file is current, so the text is not read at
    // all (it is broken now, but older).
    const std::time_t now = std::time(nullptr);
    writeFile(path("SORVAN.CFG"), "area echo/os2\nTQ \"x\" out.txt\n");
    setTime(path("SORVAN.CFG"), now - 100);
    r = run({"/p"});
    ASSERT_EQ(r.status, 0) << r.raw;
    EXPECT_EQ(r.output, plain.output);
    EXPECT_EQ(takeOutputs(), plainOutputs);
    EXPECT_EQ(readFile(path("SORVAN.DAT")), compiled);

    // Without /P the text is read and the compiled file is left alone.
    r = run({});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(readFile(path("SORVAN.DAT")), compiled);

    // A configuration later than the compiled file is read again; its error
    // ends the run and leaves no compiled file behind.
    setTime(path("SORVAN.CFG"), now + 100);
    r = run({"/P"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("Invalid flag `Q' on line 2 of configuration file!"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(path("SORVAN.DAT")));

    // A good configuration rebuilds the same file.
    writeFile(path("SORVAN.CFG"), kConfig);
    r = run({"/P"});
    ASSERT_EQ(r.status, 0) << r.raw;
    EXPECT_EQ(takeOutputs(), plainOutputs);
    EXPECT_EQ(readFile(path("SORVAN.DAT")), compiled);

    // The compiled file alone runs the topics.
    fs::remove(path("SORVAN.CFG"));
    r = run({"/P"});
    ASSERT_EQ(r.status, 0) << r.raw;
    EXPECT_EQ(r.output, plain.output);
    EXPECT_EQ(takeOutputs(), plainOutputs);
}

TEST_F(CompiledRun, DateDebuggingSurvivesLoading) {
    const RunResult plain = run({"/D"});
    ASSERT_EQ(plain.status, 0) << plain.raw;
    ASSERT_NE(plain.output.find("Date debugging mode on!"), std::string::npos);
    ASSERT_EQ(run({"/P"}).status, 0);
    setTime(path("SORVAN.CFG"), std::time(nullptr) - 100);
    const RunResult loaded = run({"/P", "/D"});
    ASSERT_EQ(loaded.status, 0) << loaded.raw;
    EXPECT_EQ(loaded.output, plain.output);
}

TEST_F(CompiledRun, FileOfAnotherVersionEndsTheRunAndStays) {
    const std::string bytes = std::string("Sorvan Version 9 Data File\x1A", 27) + std::string(40, '\0');
    writeFile(path("SORVAN.DAT"), bytes);
    setTime(path("SORVAN.CFG"), std::time(nullptr) - 100);
    const RunResult r = run({"/P"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output, "Error!  Invalid version in compiled config file SORVAN.DAT!\n+ TS SRVN end, Sorvan v1.11\n\n");
    EXPECT_EQ(readFile(path("SORVAN.DAT")), bytes);
}

TEST_F(CompiledRun, DamagedFileIsRebuiltFromTheTextAndNothingIsDeleted) {
    const RunResult plain = run({});
    ASSERT_EQ(plain.status, 0) << plain.raw;
    const std::string plainOutputs = takeOutputs();
    ASSERT_EQ(run({"/P"}).status, 0);
    takeOutputs();
    const std::string compiled = readFile(path("SORVAN.DAT"));

    // One changed byte turns the copy line of the chat area into a line
    // that deletes without a copy (N D); the check value gives it away.
    std::string damaged = compiled;
    const std::string chatOutput = path("topics/chat.txt").string() + '\0';
    const size_t flags = damaged.find(chatOutput) + chatOutput.size() + 3;
    ASSERT_EQ(damaged[flags], 'D');  // M X L
    damaged[flags] = static_cast<char>(damaged[flags] | 0x30);

    const std::string begin = "+ TS SRVN begin, Sorvan v1.11\n";
    std::string expected = plain.output;
    ASSERT_NE(expected.find(begin), std::string::npos);
    expected.insert(expected.find(begin) + begin.size(),
                    "! TS SRVN Compiled config file `SORVAN.DAT' is damaged: its check value does not match its "
                    "content; rebuilding it\n");
    // The report is counted in the summary.
    const std::string noErrors = "# TS SRVN Errors: 0\n";
    ASSERT_NE(expected.find(noErrors), std::string::npos) << expected;
    expected.replace(expected.find(noErrors), noErrors.size(), "# TS SRVN Errors: 1\n");

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Cut short, or changed in place: both are damage.
        writeFile(path("SORVAN.DAT"), round == 0 ? damaged : compiled.substr(0, compiled.size() - 9));
        setTime(path("SORVAN.CFG"), std::time(nullptr) - 100);
        const RunResult r = run({"/P"});
        EXPECT_EQ(r.status, 6) << r.raw;
        EXPECT_EQ(r.output, expected);
        EXPECT_EQ(takeOutputs(), plainOutputs);
        EXPECT_EQ(readFile(path("SORVAN.DAT")), compiled);
    }

    // Without the text there is nothing to rebuild from: the run ends and
    // the file stays as it is.
    writeFile(path("SORVAN.DAT"), damaged);
    fs::remove(path("SORVAN.CFG"));
    const RunResult r = run({"/P"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output, "Error in compiled config file `SORVAN.DAT'!\n+ TS SRVN end, Sorvan v1.11\n\n");
    EXPECT_EQ(readFile(path("SORVAN.DAT")), damaged);
}

TEST_F(CompiledRun, UnwritableCompiledFileIsReportedAndTheRunGoesOn) {
    const RunResult plain = run({});
    ASSERT_EQ(plain.status, 0) << plain.raw;
    const auto plainOutputs = takeOutputs();
    fs::create_symlink("/dev/full", path("SORVAN.DAT"));
    setTime(path("SORVAN.CFG"), std::time(nullptr) + 100);
    const RunResult r = run({"/P"});
    EXPECT_EQ(r.status, 6);
    // The same run, the error in front, and counted in the summary.
    std::string expected = plain.output;
    const std::string none = "# TS SRVN Errors: 0\n";
    const size_t errors = expected.find(none);
    ASSERT_NE(errors, std::string::npos) << expected;
    expected.replace(errors, none.size(), "# TS SRVN Errors: 1\n");
    EXPECT_EQ(r.output,
              "! TS SRVN `SORVAN.DAT' is not a regular file\n" + expected);
    // The run read the text and did its work; the name is gone (a link:
    // the device behind it is never written to).
    EXPECT_EQ(takeOutputs(), plainOutputs);
    EXPECT_FALSE(fs::exists(fs::symlink_status(path("SORVAN.DAT"))));
}

}  // namespace
}  // namespace sorvan::e2e
