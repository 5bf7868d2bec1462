/*
 * Runs the archive step against hand-made areas and compares the batch file it writes, the console
 * text and the returned Status with exact expected values. Each fixture test pushes areas into
 * `settings_`, marks in `written_` which topic lines copied a message, and only then calls
 * `archivePass`, because `passOf` prepares the pass from the areas present at that moment. The
 * batch file is the output to check when a batch path is set; with an empty path the archiver runs
 * go through an actions object instead. The last tests call `expandArchiverTemplate` and
 * `archiveJobs` directly, without a batch file.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "archive/archive.h"
#include "config/prepare.h"
#include "archive_test_util.h"
#include "support/report.h"
#include "support/fatal.h"

namespace sorvan {
namespace {

using namespace testing_util;

// The byte 0xFD after an `@` stands for the archive path and 0xFE after an `@` for the output
// path. With `/t/1.arc` and `/t/1.txt` this template becomes `packer -m /t/1.arc /t/1.txt`.
const std::string kArchiver = "packer -m @\xFD @\xFE";
const std::string kOnError = "echo failed @\xFE";

class BatchTest : public ::testing::Test {
protected:
    // The reporter gets `fixedTime` as its clock, so the time in each console line is constant and
    // can be compared through `stamp`. Both command templates are set here; tests that expect a
    // single line per file clear the error command first.
    BatchTest() : dir_("sorvan_batch_test"), reporter_(console_, fixedTime) {
        settings_.archiverCommand = kArchiver;
        settings_.archiverErrorCommand = kOnError;
        settings_.archiverBatchPath = dir_.file("archive.bat");
    }
    std::string batch() const { return readFile(settings_.archiverBatchPath); }

    ScratchDir dir_;
    // Declared before `reporter_`, which is built on it: members are constructed in declaration
    // order and destroyed in reverse.
    StringConsole console_;
    Reporter reporter_;
    Settings settings_;
    WrittenLines written_;
};

TEST_F(BatchTest, OneArchivedFile) {
    settings_.areas.push_back(
        area("/msgs/a", lines(topicLine("/topics/files.txt", FLAG_S | FLAG_A, "/topics/files.arc"))));
    // The index counts topic lines within the area, from 0. Without this mark the file would count
    // as not written and no command would be produced for it.
    wrote(written_, *settings_.areas.back(), {0});
    EXPECT_TRUE(archivePass(settings_, passOf(settings_), 1, written_, reporter_).ok());
    // The error command shares no line with the archiver command: it follows on its own line
    // behind a test of `$?`, so it has to come directly after the command whose exit status it
    // checks.
    EXPECT_EQ(batch(),
              "#!/bin/sh\n"
              "packer -m /topics/files.arc /topics/files.txt\n"
              "[ $? -eq 0 ] || echo failed /topics/files.txt\n");
    EXPECT_EQ(console_.text(), stamp(':') + "Cmd: `packer -m /topics/files.arc /topics/files.txt'\n");
}

// A stop request ends the step before the next output file: the batch file
// (which the run's end then removes) and the archiver runs go no further.
TEST_F(BatchTest, StopRequestEndsTheStepBeforeTheNextFile) {
    settings_.areas.push_back(area("/msgs/a", lines(topicLine("/t/1.txt", FLAG_S | FLAG_A, "/t/1.arc"),
                                                    topicLine("/t/2.txt", FLAG_S | FLAG_A, "/t/2.arc"))));
    wrote(written_, *settings_.areas.back(), {0, 1});
    // A non-zero value behind the pointer is a stop request, here pending before the step begins.
    // The `#!/bin/sh` line still appears, so the batch file is started before the request is
    // looked at for the first output file.
    const volatile std::sig_atomic_t stop = SIGTERM;
    RunArchiveActions actions(reporter_, &stop);
    EXPECT_TRUE(archivePass(settings_, passOf(settings_), 1, written_, actions, reporter_).isAborted());
    EXPECT_EQ(batch(), "#!/bin/sh\n");
    EXPECT_EQ(console_.text(), "");

    // Direct mode: the signal comes while the first archiver runs.
    class StoppedAfterFirstRun : public DryRunArchiveActions {
    public:
        using DryRunArchiveActions::DryRunArchiveActions;
        void runArchiver(const std::string&, const ArchiveJob& job) override { archived.push_back(job.outputPath); }
        // Becomes true as soon as one job has been recorded, which imitates a signal that arrives
        // during the first archiver run. The step must let that run finish and then return Aborted
        // instead of starting the job for `/t/2.txt`.
        bool stopRequested() const override { return !archived.empty(); }
        std::vector<std::string> archived;
    };
    // An empty batch path selects direct mode, where jobs go to `runArchiver` instead of into a
    // file. Areas and written marks stay as set above, so both files are still due.
    settings_.archiverBatchPath.clear();
    StoppedAfterFirstRun direct(reporter_);
    EXPECT_TRUE(archivePass(settings_, passOf(settings_), 1, written_, direct, reporter_).isAborted());
    EXPECT_EQ(direct.archived, std::vector<std::string>{"/t/1.txt"});
}

// The pass number decides how the file is begun: pass 1 writes the `#!/bin/sh` line, pass 2 adds
// its command after what is there. The areas are released in between and new ones pushed, as the
// second pass has its own.
TEST_F(BatchTest, LaterPassesAppendWithoutEchoOff) {
    settings_.archiverErrorCommand.clear();
    settings_.areas.push_back(area("/msgs/a", lines(topicLine("/t/1.txt", FLAG_S | FLAG_A, "/t/1.arc"))));
    wrote(written_, *settings_.areas.back(), {0});
    EXPECT_TRUE(archivePass(settings_, passOf(settings_), 1, written_, reporter_).ok());
    releaseAreas(settings_);
    settings_.areas.push_back(area("/msgs/b", lines(topicLine("/t/2.txt", FLAG_S | FLAG_A, "/t/2.arc"))));
    wrote(written_, *settings_.areas.back(), {0});
    EXPECT_TRUE(archivePass(settings_, passOf(settings_), 2, written_, reporter_).ok());
    EXPECT_EQ(batch(), "#!/bin/sh\npacker -m /t/1.arc /t/1.txt\npacker -m /t/2.arc /t/2.txt\n");
}

// A command needs both conditions on one output file. Here `/t/1.txt` has flag A but was not
// written, and `/t/2.txt` was written but has no flag A, so neither gives a command.
TEST_F(BatchTest, NothingWrittenLeavesOnlyEchoOff) {
    settings_.areas.push_back(
        area("/msgs/a", lines(topicLine("/t/1.txt", FLAG_S | FLAG_A, "/t/1.arc"), topicLine("/t/2.txt", FLAG_S, ""))));
    wrote(written_, *settings_.areas.back(), {1});
    EXPECT_TRUE(archivePass(settings_, passOf(settings_), 1, written_, reporter_).ok());
    EXPECT_EQ(batch(), "#!/bin/sh\n");
    EXPECT_EQ(console_.text(), "");
}

// The line that wrote names `second.arc`, yet the command uses `first.arc`: the first flag-A line
// of a file gives the path, whichever line copied. The conflict is reported once, before the
// command, and does not stop the archiving.
TEST_F(BatchTest, TwoFlagALinesOnOneFile) {
    settings_.areas.push_back(area("/msgs/a", lines(topicLine("/t/x.txt", FLAG_S | FLAG_A, "/t/first.arc"),
                                                    topicLine("/t/x.txt", FLAG_S | FLAG_A, "/t/second.arc"))));
    wrote(written_, *settings_.areas.back(), {1});
    EXPECT_TRUE(archivePass(settings_, passOf(settings_), 1, written_, reporter_).ok());
    EXPECT_EQ(batch(), "#!/bin/sh\npacker -m /t/first.arc /t/x.txt\n[ $? -eq 0 ] || echo failed /t/x.txt\n");
    EXPECT_EQ(console_.text(), stamp('!') + "Only one archive path allowed per output file\n" + stamp(':') +
                                   "Cmd: `packer -m /t/first.arc /t/x.txt'\n");
}

TEST_F(BatchTest, OnlyTheSecondLineHasFlagA) {
    // The file is archived with the second line's archive path when either
    // line wrote to it.
    for (bool firstWrote : {true, false}) {
        // Each round starts without a batch file, so the expected text holds this round's command
        // alone.
        std::filesystem::remove(settings_.archiverBatchPath);
        settings_.areas.push_back(area(
            "/msgs/a", lines(topicLine("/t/x.txt", FLAG_S, ""), topicLine("/t/x.txt", FLAG_S | FLAG_A, "/t/x.arc"))));
        // The unsigned literals matter: a conditional of type `int` that is not a constant would
        // be a narrowing conversion to `size_t`, which braces do not allow.
        wrote(written_, *settings_.areas.back(), {firstWrote ? 0u : 1u});
        EXPECT_TRUE(archivePass(settings_, passOf(settings_), 1, written_, reporter_).ok());
        EXPECT_EQ(batch(), "#!/bin/sh\npacker -m /t/x.arc /t/x.txt\n[ $? -eq 0 ] || echo failed /t/x.txt\n")
            << "first wrote: " << firstWrote;
        // Looks at the job itself, which takes its path from one line and its written mark from
        // either. The checks on `topics` below show that this merging happens in the job and
        // leaves the topic lines alone.
        const auto jobs = archiveJobs(passOf(settings_).areas[0], written_, reporter_);
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0].outputPath, "/t/x.txt");
        EXPECT_EQ(jobs[0].archivePath, "/t/x.arc");
        EXPECT_TRUE(jobs[0].written);
        // The lines stay as read.
        const auto& topics = settings_.areas[0]->topics;
        EXPECT_FALSE(topics[0]->flags & FLAG_A);
        EXPECT_EQ(topics[0]->archivePath, "");
        EXPECT_TRUE(topics[1]->flags & FLAG_A);
        EXPECT_EQ(topics[1]->archivePath, "/t/x.arc");
        // The marks go together with the areas, so the next round has just its own line marked.
        // `topics` refers into the released area and must not be used after this.
        written_.clear();
        releaseAreas(settings_);
    }
}

// Two of the three areas wrote `/t/x.txt`, but the result is one command for the whole pass. The
// areas agree on the archive path, so the repeated flag-A lines bring no message.
TEST_F(BatchTest, SameFileInSeveralAreasArchivedOncePerPass) {
    settings_.archiverErrorCommand.clear();
    settings_.areas.push_back(area("/msgs/a", lines(topicLine("/t/x.txt", FLAG_S | FLAG_A, "/t/x.arc"))));
    wrote(written_, *settings_.areas.back(), {0});
    settings_.areas.push_back(area("/msgs/b", lines(topicLine("/t/x.txt", FLAG_S | FLAG_A, "/t/x.arc"))));
    wrote(written_, *settings_.areas.back(), {0});
    settings_.areas.push_back(area("/msgs/c", lines(topicLine("/t/x.txt", FLAG_S | FLAG_A, "/t/x.arc"))));
    EXPECT_TRUE(archivePass(settings_, passOf(settings_), 1, written_, reporter_).ok());
    EXPECT_EQ(batch(), "#!/bin/sh\npacker -m /t/x.arc /t/x.txt\n");
    EXPECT_EQ(console_.text(), stamp(':') + "Cmd: `packer -m /t/x.arc /t/x.txt'\n");
}

// Jobs are matched across areas by output file. Area b wrote the file, so it is due, but the path
// comes from area a although a copied nothing. `/t/y.txt` has flag A and no written mark, so it
// adds no command.
TEST_F(BatchTest, LaterAreaNamingAnotherArchivePathIsReported) {
    settings_.archiverErrorCommand.clear();
    // Only the later area wrote the file; the first flag-A line gives the path.
    settings_.areas.push_back(area("/msgs/a", lines(topicLine("/t/x.txt", FLAG_S | FLAG_A, "/t/first.arc"))));
    settings_.areas.push_back(area("/msgs/b", lines(topicLine("/t/x.txt", FLAG_S | FLAG_A, "/t/second.arc"))));
    wrote(written_, *settings_.areas.back(), {0});
    settings_.areas.push_back(area("/msgs/c", lines(topicLine("/t/y.txt", FLAG_S | FLAG_A, "/t/y.arc"))));
    EXPECT_TRUE(archivePass(settings_, passOf(settings_), 1, written_, reporter_).ok());
    EXPECT_EQ(batch(), "#!/bin/sh\npacker -m /t/first.arc /t/x.txt\n");
    EXPECT_EQ(console_.text(), stamp('!') + "Only one archive path allowed per output file\n" + stamp(':') +
                                   "Cmd: `packer -m /t/first.arc /t/x.txt'\n");
}

TEST_F(BatchTest, SecondRunStartsAFreshFile) {
    // Stands for a file left by an earlier run. `old command` must not show up in the final text,
    // so the deletion has to come before the first pass of the new run.
    writeFile(settings_.archiverBatchPath, "#!/bin/sh\nold command\n");
    deleteLeftoverBatchFile(settings_);
    EXPECT_FALSE(std::filesystem::exists(settings_.archiverBatchPath));
    settings_.areas.push_back(area("/msgs/a", lines(topicLine("/t/1.txt", FLAG_S | FLAG_A, "/t/1.arc"))));
    wrote(written_, *settings_.areas.back(), {0});
    EXPECT_TRUE(archivePass(settings_, passOf(settings_), 1, written_, reporter_).ok());
    EXPECT_EQ(batch(), "#!/bin/sh\npacker -m /t/1.arc /t/1.txt\n[ $? -eq 0 ] || echo failed /t/1.txt\n");
}

TEST_F(BatchTest, LeftoverDeletionTouchesOnlyAFile) {
    Settings none;
    deleteLeftoverBatchFile(none);  // no batch file configured: nothing to do
    // An empty directory is the telling case, since `std::filesystem::remove` would delete it just
    // like a file. The function therefore has to check what kind of entry it finds.
    std::filesystem::create_directory(settings_.archiverBatchPath);
    deleteLeftoverBatchFile(settings_);
    EXPECT_TRUE(std::filesystem::is_directory(settings_.archiverBatchPath));
}

// Checks, while the step still runs, that every line reported so far is
// already on the disk, then fails the run as a fatal error would.
class ProbeConsole : public Console {
public:
    ProbeConsole(std::string path, int failAt) : path_(std::move(path)), failAt_(failAt) {}
    void write(std::string_view text) override {
        // Matches the end of the stamp followed by `Cmd: `, so only reports of archiver commands
        // are counted and other messages pass without effect.
        if (text.find("SRVN Cmd: ") == std::string_view::npos) return;
        if (++commands_ == failAt_) {
            // The file is read before the throw, while the step is still in progress and its stack
            // has not been unwound. Reading it later would also count text that is flushed when
            // the file is closed.
            onDisk = readFile(path_);
            throw FatalExit{ExitOutOfMemory};
        }
    }
    std::string onDisk;

private:
    std::string path_;
    int failAt_;
    int commands_ = 0;
};

// The probe throws at the second `Cmd:` report. By then both lines of the first job must be on the
// disk, while nothing of the second is there, so a command is reported before it reaches the file.
TEST_F(BatchTest, LinesReachTheDiskBeforeAFatalExit) {
    ProbeConsole probe(settings_.archiverBatchPath, 2);
    Reporter reporter(probe, fixedTime);
    settings_.areas.push_back(area("/msgs/a", lines(topicLine("/t/1.txt", FLAG_S | FLAG_A, "/t/1.arc"),
                                                    topicLine("/t/2.txt", FLAG_S | FLAG_A, "/t/2.arc"))));
    wrote(written_, *settings_.areas.back(), {0, 1});
    EXPECT_THROW(archivePass(settings_, passOf(settings_), 1, written_, reporter), FatalExit);
    EXPECT_EQ(probe.onDisk, "#!/bin/sh\npacker -m /t/1.arc /t/1.txt\n[ $? -eq 0 ] || echo failed /t/1.txt\n");
    // What the exit handler then does with the half-written file.
    std::remove(settings_.archiverBatchPath.c_str());
    EXPECT_FALSE(std::filesystem::exists(settings_.archiverBatchPath));
}

TEST_F(BatchTest, NoArchiverStopsThePass) {
    settings_.archiverCommand.clear();
    // The check comes before the written test: an unwritten flag-A line
    // stops the step too, before the later area.
    settings_.areas.push_back(area("/msgs/a", lines(topicLine("/t/1.txt", FLAG_S | FLAG_A, "/t/1.arc"))));
    settings_.areas.push_back(area("/msgs/b", lines(topicLine("/t/2.txt", FLAG_S | FLAG_A, "/t/2.arc"))));
    wrote(written_, *settings_.areas.back(), {0});
    EXPECT_TRUE(archivePass(settings_, passOf(settings_), 1, written_, reporter_).isNotFound());
    EXPECT_EQ(batch(), "#!/bin/sh\n");
    EXPECT_EQ(console_.text(), stamp('!') + "No archiving program specified, yet 'A' flag used!\n");
}

TEST_F(BatchTest, BatchFileThatCannotBeOpened) {
    // The directory `missing` is not created, so the open fails with "No such file or directory".
    // The Status carries a fixed reason, while the console line holds the path and the system's
    // text.
    settings_.archiverBatchPath = dir_.file("missing/archive.bat");
    settings_.areas.push_back(area("/msgs/a", lines(topicLine("/t/1.txt", FLAG_S | FLAG_A, "/t/1.arc"))));
    wrote(written_, *settings_.areas.back(), {0});
    const Status archived = archivePass(settings_, passOf(settings_), 1, written_, reporter_);
    EXPECT_TRUE(archived.isIoError());
    EXPECT_EQ(archived.reason(), "the batch file cannot be opened");
    EXPECT_EQ(console_.text(), stamp('!') + "Error opening `" + settings_.archiverBatchPath +
                                   "' for write: No such file or directory!\n");
}

TEST_F(BatchTest, CommandTooLongIsSkippedNotCut) {
    // 237 characters of output path: the command is 256 characters long.
    const std::string longPath = "/" + std::string(236, 'x');
    settings_.archiverErrorCommand.clear();
    settings_.areas.push_back(area("/msgs/a", lines(topicLine(longPath, FLAG_S | FLAG_A, "/t/l.arc"),
                                                    topicLine("/t/2.txt", FLAG_S | FLAG_A, "/t/2.arc"))));
    wrote(written_, *settings_.areas.back(), {0, 1});
    EXPECT_TRUE(archivePass(settings_, passOf(settings_), 1, written_, reporter_).ok());
    EXPECT_EQ(batch(), "#!/bin/sh\npacker -m /t/2.arc /t/2.txt\n");
    EXPECT_EQ(console_.text(), stamp('!') + "Archiver command too long for `" + longPath + "'!\n" + stamp(':') +
                                   "Cmd: `packer -m /t/2.arc /t/2.txt'\n");
}

TEST_F(BatchTest, ErrorCommandTooLongSkipsTheFileWhole) {
    // The error command expands to 250 + 1 + 8 = 259 characters, while the archiver command has
    // just 27. Both must fit before either is written; otherwise the batch file would hold a
    // command without its error check.
    settings_.archiverErrorCommand = std::string(250, 'e') + " @\xFE";
    settings_.areas.push_back(area("/msgs/a", lines(topicLine("/t/1.txt", FLAG_S | FLAG_A, "/t/1.arc"))));
    wrote(written_, *settings_.areas.back(), {0});
    EXPECT_TRUE(archivePass(settings_, passOf(settings_), 1, written_, reporter_).ok());
    EXPECT_EQ(batch(), "#!/bin/sh\n");
    EXPECT_EQ(console_.text(), stamp('!') + "Archiver command too long for `/t/1.txt'!\n");
}

TEST(ExpandArchiverTemplate, Markers) {
    struct Case {
        std::string templ;
        std::string command;
    };
    // An `@` counts only when a marker byte comes directly after it; before another character or
    // at the end it is copied. In `@@\xFE` the first `@` is copied and the second starts the
    // marker, and a marker byte without `@` stays as it is.
    const Case cases[] = {
        {"packer -m @\xFD @\xFE", "packer -m /t/x.arc /t/x.txt"},
        {"pk @list.txt @\xFE", "pk @list.txt /t/x.txt"},  // "@@list" in the configuration
        {"a@", "a@"},
        {"@@\xFE", "@/t/x.txt"},
        {"\xFD@\xFD\xFE", "\xFD/t/x.arc\xFE"},
        {"", ""},
    };
    const ArchiveJob job{"/t/x.txt", "/t/x.arc", true};
    for (const Case& c : cases) {
        std::string command;
        EXPECT_TRUE(expandArchiverTemplate(c.templ, job, command));
        EXPECT_EQ(command, c.command) << c.templ;
    }
    std::string command;
    // The limit applies to the expanded text: 255 characters pass, while 248 plus the 8 of
    // `/t/x.txt` make 256 and are refused, although the template itself has only 250.
    EXPECT_TRUE(expandArchiverTemplate(std::string(255, 'c'), job, command));
    EXPECT_FALSE(expandArchiverTemplate(std::string(248, 'c') + "@\xFE", job, command));
}

TEST(ArchiveJobs, OnePerGroupWithTheFirstArchivePathAndTheGroupsWrittenMark) {
    StringConsole console;
    Reporter reporter(console, fixedTime);
    WrittenLines written_;
    auto a = area("/msgs/a", lines(topicLine("/t/x.txt", FLAG_S, ""), topicLine("/t/y.txt", FLAG_S, ""),
                                   topicLine("/t/x.txt", FLAG_S | FLAG_A, "/t/x.arc"),
                                   topicLine("/t/x.txt", FLAG_S | FLAG_A, "/t/z.arc")));
    // Only the last line of the `/t/x.txt` group copied a message, and its own path `/t/z.arc`
    // loses to the earlier `/t/x.arc`. The written mark and the archive path thus come from
    // different lines.
    wrote(written_, *a, {3});
    const PassArea pass = prepareArea(Settings{}, *a, fixedTime(), console);
    const auto jobs = archiveJobs(pass, written_, reporter);
    ASSERT_EQ(jobs.size(), 1u);  // /t/y.txt has no flag-A line
    EXPECT_EQ(jobs[0].outputPath, "/t/x.txt");
    EXPECT_EQ(jobs[0].archivePath, "/t/x.arc");
    EXPECT_TRUE(jobs[0].written);  // a later line of the group wrote
    const auto& t = a->topics;
    EXPECT_EQ(t[0]->flags & FLAG_A, 0);
    EXPECT_EQ(t[2]->flags & FLAG_A, FLAG_A);
    EXPECT_EQ(t[3]->flags & FLAG_A, FLAG_A);
    EXPECT_EQ(t[3]->archivePath, "/t/z.arc");
    EXPECT_EQ(console.text(), stamp('!') + "Only one archive path allowed per output file\n");
}

// One line record in two areas (an All block's line, as the reader shares
// it): it copied in the second area only, so only that area's file counts
// as written.
TEST(ArchiveJobs, ASharedLineIsWrittenOnlyInTheAreaItCopiedIn) {
    StringConsole console;
    Reporter reporter(console, fixedTime);
    WrittenLines written;
    std::shared_ptr<const TopicLine> shared = topicLine("/t/x.txt", FLAG_S, "");
    Settings settings;
    for (const char* path : {"/msgs/a", "/msgs/b"})
        settings.areas.push_back(area(path, lines(shared, topicLine("/t/x.txt", FLAG_S | FLAG_A, "/t/x.arc"))));
    wrote(written, *settings.areas[1], {0});
    const Pass pass = passOf(settings);
    // Both prepared areas must refer to the same line record. If each had its own copy, the checks
    // below would pass without showing that marks are kept per area and not per record.
    ASSERT_EQ(&pass.areas[0].lines[0].parsed, &pass.areas[1].lines[0].parsed);
    for (size_t a = 0; a < 2; ++a) {
        const auto jobs = archiveJobs(pass.areas[a], written, reporter);
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0].written, a == 1) << "area " << a;
    }
}

}  // namespace
}  // namespace sorvan
