/*
 * Drives a reporter through in-memory consoles and a clock that returns fixed times, so that whole
 * output lines can be compared byte for byte. Where a log is involved, it lives in a scratch
 * directory and is read back from disk, in places while the reporter still holds it open, to show
 * when a line arrives there. The later tests take away what the reporter relies on: room in the
 * file, a regular file to open, memory. File-size limit, signal handling and the allocation switch
 * are state of the whole process, so the tests that change them put them back before they look at
 * the results.
 */
#include "support/report.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../common/clock.h"
#include "../common/files.h"
#include "../common/scratch.h"
#include "failing_new.h"
#include "support/fatal.h"

namespace sorvan {
namespace {

using testing_common::fixedTime;
using testing_common::readFile;

// The first character of a format becomes the mark at the start of the line; the rest follows the
// time and the SRVN tag. So ":before the log %d" with 1 prints ": 05 Mar 04:07:09 SRVN before the
// log 1".
TEST(ReportMessage, LineFormatOnConsoleAndLog) {
    testing_common::ScratchDir dir("sorvan_report");
    const std::filesystem::path log = dir.file("sorvan.log");

    StringConsole console;
    std::tm now = fixedTime(2026, 3, 5, 4, 7, 9);
    // The lambda captures `now` by reference, so assigning to it below moves the clock for the
    // lines that follow.
    Reporter reporter(console, [&] { return now; });

    reporter.reportMessage(":before the log %d", 1);
    ASSERT_TRUE(reporter.openLog(log.string()));
    reporter.reportMessage("#Found in #%ld: %s", 12L, "Cars & Trucks");
    now = fixedTime(2026, 12, 25, 23, 59, 58);
    // A blank is a mark too: the line then starts with two blanks, the mark and its separator.
    reporter.reportMessage(" Area skipped - Only %lu messages, %u requested", 3UL, 10u);
    // The newline in the format is kept and the line's own is added, which leaves an empty line
    // after this report.
    reporter.reportMessage("+end, Sorvan v%s\n", SORVAN_VERSION);
    reporter.closeLog();
    reporter.reportMessage(":after");

    EXPECT_EQ(console.text(),
              ": 05 Mar 04:07:09 SRVN before the log 1\n"
              "# 05 Mar 04:07:09 SRVN Found in #12: Cars & Trucks\n"
              "  25 Dec 23:59:58 SRVN Area skipped - Only 3 messages, 10 requested\n"
              "+ 25 Dec 23:59:58 SRVN end, Sorvan v1.11\n\n"
              ": 25 Dec 23:59:58 SRVN after\n");
    // The log lacks the lines reported before openLog and after closeLog, which went to the
    // console alone.
    EXPECT_EQ(readFile(log),
              "# 05 Mar 04:07:09 SRVN Found in #12: Cars & Trucks\n"
              "  25 Dec 23:59:58 SRVN Area skipped - Only 3 messages, 10 requested\n"
              "+ 25 Dec 23:59:58 SRVN end, Sorvan v1.11\n\n");

    // The log is appended to, never truncated.
    ASSERT_TRUE(reporter.openLog(log.string()));
    reporter.reportMessage("!again");
    reporter.closeLog();
    EXPECT_EQ(readFile(log),
              "# 05 Mar 04:07:09 SRVN Found in #12: Cars & Trucks\n"
              "  25 Dec 23:59:58 SRVN Area skipped - Only 3 messages, 10 requested\n"
              "+ 25 Dec 23:59:58 SRVN end, Sorvan v1.11\n\n"
              "! 25 Dec 23:59:58 SRVN again\n");
}

TEST(ReportMessage, EveryLineIsInTheLogAsSoonAsItIsReported) {
    testing_common::ScratchDir dir("sorvan_report_flush");
    const std::filesystem::path log = dir.file("sorvan.log");
    StringConsole console;
    Reporter reporter(console, [] { return fixedTime(2026, 3, 5, 4, 7, 9); });
    ASSERT_TRUE(reporter.openLog(log.string()));
    reporter.reportMessage("#Found in #%d: %s", 1, "One");
    // Read while the log is still open: a killed run leaves this much.
    EXPECT_EQ(readFile(log), "# 05 Mar 04:07:09 SRVN Found in #1: One\n");
    reporter.reportMessage("#Found in #%d: %s", 2, "Two");
    // The first line is still there once only: the second write added to the file and did not
    // repeat what was already out.
    EXPECT_EQ(readFile(log), "# 05 Mar 04:07:09 SRVN Found in #1: One\n# 05 Mar 04:07:09 SRVN Found in #2: Two\n");
    reporter.closeLog();
}

// The lines of a held batch reach the log together when the outermost
// hold is released (or a fatal exit unwinds past it); the console gets
// them at once; a flush pushes them out early.
TEST(ReportMessage, HeldLinesReachTheLogTogether) {
    testing_common::ScratchDir dir("sorvan_report_batch");
    const std::filesystem::path log = dir.file("sorvan.log");
    StringConsole console;
    Reporter reporter(console, [] { return fixedTime(2026, 3, 5, 4, 7, 9); });
    ASSERT_TRUE(reporter.openLog(log.string()));
    const std::string one = "# 05 Mar 04:07:09 SRVN Found in #1: One\n";
    const std::string two = "# 05 Mar 04:07:09 SRVN Found in #1: Two\n";
    const std::string three = "# 05 Mar 04:07:09 SRVN Found in #2: Three\n";
    {
        const LogBatch message(reporter);
        reporter.reportMessage("#Found in #%d: %s", 1, "One");
        {
            // Holds nest. The end of this inner one must not write anything, which the empty log
            // just after it shows.
            const LogBatch inner(reporter);
            reporter.reportMessage("#Found in #%d: %s", 1, "Two");
        }
        EXPECT_EQ(readFile(log), "");
        EXPECT_EQ(console.text(), one + two);
    }
    EXPECT_EQ(readFile(log), one + two);
    // Unwinding destroys `message` before the handler is entered, so the line reported after the
    // flush must already be on disk at the check below, ahead of closeLog.
    try {
        const LogBatch message(reporter);
        reporter.reportMessage("#Found in #%d: %s", 2, "Three");
        // Writes out what is held although the batch is still open; the next report is held or
        // written after it, in order.
        reporter.flushLog();
        EXPECT_EQ(readFile(log), one + two + three);
        reporter.reportMessage("!Disk full?");
        fatalExit(ExitFileError);
    } catch (const FatalExit&) {
    }
    EXPECT_EQ(readFile(log), one + two + three + "! 05 Mar 04:07:09 SRVN Disk full?\n");
    reporter.closeLog();
}

// The log reaches the file-size limit (SIGXFSZ ignored, as a run has it):
// its writes fail from then on.
TEST(ReportMessage, ALogThatCannotBeWrittenIsReportedOnce) {
    testing_common::ScratchDir dir("sorvan_report_full");
    const std::string log = dir.file("sorvan.log");
    StringConsole console;
    Reporter reporter(console, [] { return fixedTime(2026, 3, 5, 4, 7, 9); });
    ASSERT_TRUE(reporter.openLog(log));
    // The default action of SIGXFSZ ends the process. With the signal ignored, a write beyond the
    // limit fails with EFBIG instead, whose text is the "File too large" expected below.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit limit = saved;
    // Only the soft limit is lowered. The hard one stays, so an unprivileged process may raise the
    // soft limit again afterwards. With 0 not even the first byte fits into the log, which is
    // still empty here.
    limit.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    reporter.reportMessage("#Found in #%d: %s", 1, "One");
    reporter.reportMessage("#Found in #%d: %s", 2, "Two");
    // Closed while the limit still holds, so a second complaint made on closing would show up in
    // the console text as well.
    reporter.closeLog();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    // The complaint follows the line that could not be logged, and the second line brings no
    // other. The console gets both lines regardless of the log.
    EXPECT_EQ(console.text(),
              "# 05 Mar 04:07:09 SRVN Found in #1: One\n"
              "! 05 Mar 04:07:09 SRVN Error writing to log file `" + log + "': File too large\n"
              "# 05 Mar 04:07:09 SRVN Found in #2: Two\n");
    // One `!' line and two `#' lines were printed, and the count is one.
    EXPECT_EQ(reporter.errorCount(), 1u);
}

// A FIFO or a device where the log belongs is refused at once, never
// waited on.
TEST(ReportMessage, ALogThatIsNoRegularFileIsRefused) {
    testing_common::ScratchDir dir("sorvan_report_fifo");
    const std::string fifo = dir.file("fifo");
    // A plain open of a FIFO for writing blocks until a reader appears. There is none here, so an
    // openLog that waited would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    StringConsole console;
    Reporter reporter(console, [] { return fixedTime(2026, 3, 5, 4, 7, 9); });
    for (const std::string& path : {fifo, std::string("/dev/null")}) {
        // Declared afresh for each path, so that the flag set for the FIFO cannot pass for the one
        // of /dev/null.
        bool notRegular = false;
        EXPECT_FALSE(reporter.openLog(path, &notRegular)) << path;
        EXPECT_TRUE(notRegular) << path;
        EXPECT_FALSE(reporter.logOpen());
    }
}

TEST(ReportMessage, LongMessagesAreKeptWhole) {
    StringConsole console;
    Reporter reporter(console, [] { return fixedTime(2026, 1, 1, 0, 0, 0); });
    const std::string path(300, 'p');
    reporter.reportMessage("!Error opening output file `%s'!", path.c_str());
    EXPECT_EQ(console.text(), "! 01 Jan 00:00:00 SRVN Error opening output file `" + path + "'!\n");
}

// reportNumbered lays out what reportMessage prints with the same format
// and arguments.
TEST(ReportMessage, NumberedLinesAsPrintfPrintsThem) {
    const std::string longText(3000, 't');
    // The rows cover an empty text, the largest 32-bit number, a text of 3000 characters and `%%'
    // with more format after the `%s'. The text with a NUL inside has to stop there: reportMessage
    // gets it through c_str() and prints just "Fido", so reportNumbered must do the same.
    const struct {
        const char* format;
        unsigned long number;
        std::string text;
    } cases[] = {
        {"#Found in #%lu: %s", 12, "Cars & Trucks"},
        {"#Found in #%lu: %s", 0, ""},
        {"#Found in #%lu: %s", 4294967295ul, longText},
        {"#Found in #%lu: %s", 7, std::string("Fido\0 and more", 15)},
        {"!100%% of #%lu: %s (done)", 3, "all"},
    };
    for (const auto& c : cases) {
        // Two reporters with the same fixed time write to separate consoles, so a difference can
        // only come from how the line is laid out.
        StringConsole numbered, printed;
        Reporter a(numbered, [] { return fixedTime(2026, 1, 1, 0, 0, 0); });
        Reporter b(printed, [] { return fixedTime(2026, 1, 1, 0, 0, 0); });
        a.reportNumbered(c.format, c.number, c.text);
        b.reportMessage(c.format, c.number, c.text.c_str());
        EXPECT_EQ(numbered.text(), printed.text()) << c.format;
        // The `!' row makes this more than a comparison of zeros, if such a line counts as an
        // error in one of them.
        EXPECT_EQ(a.errorCount(), b.errorCount()) << c.format;
    }
}

TEST(ReportMessage, FatalOutOfMemoryEndsWithStatus3) {
    StringConsole console;
    Reporter reporter(console, [] { return fixedTime(2026, 9, 9, 1, 2, 3); });
    try {
        reporter.fatalOutOfMemory();
        // Reached only if fatalOutOfMemory returns, which it must not do.
        FAIL() << "no exit";
    } catch (const FatalExit& e) {
        EXPECT_EQ(e.status, 3);
    }
    EXPECT_EQ(console.text(), "! 09 Sep 01:02:03 SRVN Ran out of memory!\n\n");
    // consoleText passes its text on as it is: no mark, time or newline is added, and the
    // backspace is kept.
    reporter.consoleText("plain\b");
    EXPECT_EQ(console.text(), "! 09 Sep 01:02:03 SRVN Ran out of memory!\n\nplain\b");
}

// With memory exhausted a report still reaches the console and the log, and
// the out-of-memory report ends the run with its own status instead of
// failing itself.
TEST(ReportMessage, WritesWithoutMemory) {
    testing_common::ScratchDir dir("sorvan_report_nomem");
    const std::filesystem::path log = dir.file("sorvan.log");
    // Its 16384 bytes hold all the reports below, the one with the 3000-character path included,
    // so nothing is dropped.
    testing_util::FixedConsole console;
    Reporter reporter(console, [] { return fixedTime(2026, 3, 5, 14, 7, 9); });
    ASSERT_TRUE(reporter.openLog(log.string()));
    reporter.reportMessage(":first");
    int status = -1;
    bool other = false;
    // Built before allocation is switched off, because a string of this length needs memory of its
    // own.
    const std::string longPath(3000, 'p');
    {
        testing_util::NoMemory none;
        try {
            reporter.reportMessage("#Found in #%ld: %s", 12L, "Cars & Trucks");
            reporter.reportNumbered("#Found in #%lu: %s", 13, "Cars & Trucks");
            reporter.reportMessage("!Error opening output file `%s'!", longPath.c_str());
            reporter.fatalOutOfMemory();
        } catch (const FatalExit& e) {
            // `none` is still alive in these handlers, so they do no more than set plain
            // variables; the checks, which allocate, wait until the block has ended.
            status = e.status;
        } catch (...) {
            // A std::bad_alloc that escaped from a report would end up here.
            other = true;
        }
    }
    reporter.closeLog();
    EXPECT_EQ(status, 3);
    EXPECT_FALSE(other);
    const std::string longLine = "! 05 Mar 14:07:09 SRVN Error opening output file `" + longPath + "'!";
    // The long report is written as far as it could be formatted.
    const std::string text = console.text();
    // Searched for, not compared from the start, because the ":first" line comes before it.
    const size_t found = text.find(
        "# 05 Mar 14:07:09 SRVN Found in #12: Cars & Trucks\n# 05 Mar 14:07:09 SRVN Found in #13: Cars & Trucks\n"
        "! 05 Mar 14:07:09 SRVN Error");
    ASSERT_NE(found, std::string::npos) << text;
    const size_t longStart = text.find("! 05 Mar 14:07:09 SRVN Error");
    const size_t longEnd = text.find('\n', longStart);
    ASSERT_NE(longEnd, std::string::npos);
    // What was printed must be a prefix of the full line: it may be shorter, but no byte may
    // differ.
    EXPECT_EQ(longLine.compare(0, longEnd - longStart, text, longStart, longEnd - longStart), 0);
    // Even a shortened report ends its line, so the final report starts on a fresh one and is
    // complete.
    EXPECT_EQ(text.substr(longEnd + 1), "! 05 Mar 14:07:09 SRVN Ran out of memory!\n\n");
    const std::string onDisk = readFile(log);
    // rfind with position 0 matches at the very start or not at all, so this asks whether the log
    // begins with these lines.
    EXPECT_EQ(onDisk.rfind(": 05 Mar 14:07:09 SRVN first\n# 05 Mar 14:07:09 SRVN Found in #12: Cars & Trucks\n"
                           "# 05 Mar 14:07:09 SRVN Found in #13: Cars & Trucks\n",
                           0),
              0u)
        << onDisk;
    // A complete report would end in "'!", so the "pp" before the newline demands that the path
    // was cut in the log.
    const std::string tail = "pp\n! 05 Mar 14:07:09 SRVN Ran out of memory!\n\n";
    // Without this a shorter log would make the subtraction below wrap round, and substr would
    // throw.
    ASSERT_GT(onDisk.size(), tail.size());
    EXPECT_EQ(onDisk.substr(onDisk.size() - tail.size()), tail);
}

TEST(ReportMessage, UnopenableLogReportsFailure) {
    StringConsole console;
    Reporter reporter(console, [] { return fixedTime(2026, 1, 1, 0, 0, 0); });
    // The directory is missing, so the file cannot be created. The reporter must not count the log
    // as open afterwards.
    EXPECT_FALSE(reporter.openLog("/no/such/dir/sorvan.log"));
    EXPECT_FALSE(reporter.logOpen());
}

}  // namespace
}  // namespace sorvan
