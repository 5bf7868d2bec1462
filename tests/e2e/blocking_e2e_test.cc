// What a run opens and waits on: only regular files are taken where the
// run writes or reads its own files (a FIFO is refused, never waited on),
// a stop signal ends a run that waits on an archiver, the log tells whether
// a deletion happened, and copies of runs that share a topic file stay
// whole.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <thread>

#include "../common/files.h"
#include "e2e_support.h"

namespace sorvan::e2e {
namespace {

std::vector<vellum::WrittenMessage> notes(int count, size_t words = 1) {
    std::vector<vellum::WrittenMessage> messages;
    for (int i = 1; i <= count; ++i) {
        std::string text = "Note " + std::to_string(i) + ":";
        for (size_t w = 0; w < words; ++w) text += " word";
        messages.push_back(message("Ann", "All", "Note " + std::to_string(i), text + "\r"));
    }
    return messages;
}

class Blocking : public E2E {
protected:
    // Runs the binary with `args`; a run that has not ended after a minute
    // is killed (status -1 then).
    RunResult runBounded(const std::vector<std::string>& args) {
        const pid_t pid = startSorvan(dir_, args, path(".out"));
        RunResult result;
        result.status = waitBounded(pid, std::chrono::seconds(60));
        result.raw = readFile(path(".out"));
        result.output = normalise(result.raw);
        fs::remove(path(".out"));
        return result;
    }

    // The exit status of `pid`; -1 when it had to be killed at the deadline
    // or did not exit.
    static int waitBounded(pid_t pid, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// A FIFO in each place where the run opens a file of its own: reported and
// the run ends with the status of that place; the FIFO is left alone.
TEST_F(Blocking, AFifoIsRefusedInEveryPlace) {
    struct Case {
        const char* name;
        const char* fifo;
        std::string config;
        std::vector<std::string> args;
        int status;
    };
    const std::string area = "echoarea area\n";
    const Case cases[] = {
        {"topic file", "out.fifo", area + "S \"note\" out.fifo\n", {}, 4},
        {"log", "run.log", "log run.log\n" + area + "S \"note\" out.txt\n", {}, 4},
        {"batch file", "arc.sh", "arcbatch arc.sh\narchiver zip -jm @archive@ @extract@\n" + area +
                                     "SA \"note\" out.txt out.zip\n", {}, 6},
        {"compiled file written", "SORVAN.DAT", area + "S \"note\" out.txt\n", {"/P"}, 6},
        {"configuration", "conf.fifo", "", {"/cconf.fifo"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ASSERT_TRUE(vellum::writeMsgArea(path("area").string(), notes(2)).ok());
        if (!c.config.empty()) writeFile(path("SORVAN.CFG"), c.config);
        ASSERT_EQ(::mkfifo(path(c.fifo).c_str(), 0600), 0);
        // Older than the configuration: a compiled file to be rebuilt.
        ASSERT_TRUE(testing_common::setFileTime(path(c.fifo), std::time(nullptr) - 100));
        const RunResult r = runBounded(c.args);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(std::string(c.fifo) + "' is not a regular file\n"), std::string::npos) << r.output;
        EXPECT_TRUE(fs::is_fifo(path(c.fifo)));
    }
}

// A compiled file that is a FIFO newer than the configuration is not read.
TEST_F(Blocking, AFifoAsCurrentCompiledFileIsNotRead) {
    ASSERT_TRUE(vellum::writeMsgArea(path("area").string(), notes(2)).ok());
    writeFile(path("SORVAN.CFG"), "echoarea area\nS \"note\" out.txt\n");
    ASSERT_EQ(::mkfifo(path("SORVAN.DAT").c_str(), 0600), 0);
    ASSERT_TRUE(testing_common::setFileTime(path("SORVAN.DAT"), std::time(nullptr) + 100));
    const RunResult r = runBounded({"/P"});
    EXPECT_EQ(r.status, 4) << r.output;
    EXPECT_NE(r.output.find("! TS SRVN `SORVAN.DAT' is not a regular file\n"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::is_fifo(path("SORVAN.DAT")));
}

// SIGTERM while the run waits on an archiver that does not end: the
// archiver is ended and reaped, the summary and the stop reported, status
// 143.
TEST_F(Blocking, SigtermEndsARunWaitingOnAnArchiver) {
    ASSERT_TRUE(vellum::writeMsgArea(path("area").string(), notes(2)).ok());
    writeFile(path("slow.sh"), "#!/bin/sh\necho $$ > started.tmp && mv started.tmp started\nexec sleep 600\n");
    fs::permissions(path("slow.sh"), fs::perms::owner_all);
    writeFile(path("SORVAN.CFG"), "log run.log\narchiver " + path("slow.sh").string() +
                                      " @archive@ @extract@\nechoarea area\nSA \"note\" out.txt out.zip\n");
    const pid_t pid = startSorvan(dir_, {}, path(".out"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(path("started")) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(fs::exists(path("started"))) << readFile(path(".out"));
    const pid_t archiver = std::stoi(readFile(path("started")));
    ::kill(pid, SIGTERM);
    EXPECT_EQ(waitBounded(pid, std::chrono::seconds(20)), 143);
    // Reaped by the run: no such process any more.
    EXPECT_EQ(::kill(archiver, 0), -1);
    const std::string log = normalise(readFile(path("run.log")));
    const std::string ended = "! TS SRVN Ended the archiver `" + path("slow.sh").string() + "' (pid " +
                              std::to_string(archiver) + "): the run was asked to stop\n";
    EXPECT_NE(log.find(ended + "# TS SRVN Areas scanned: 1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("# TS SRVN Copies written: 2\n"), std::string::npos) << log;
    EXPECT_NE(log.find("! TS SRVN Stopped by signal 15\n+ TS SRVN end, Sorvan v1.11\n"), std::string::npos) << log;
    // The copies stay for the next night's archiving.
    EXPECT_EQ(copyBlocks(readFile(path("out.txt"))).size(), 2u);
}

// "(Deleted)" is written once the message is gone; a deletion refused
// because the message changed after it was read says "(Not deleted)",
// followed by the error.
TEST_F(Blocking, TheHitReportTellsWhatBecameOfTheMessage) {
    ASSERT_TRUE(vellum::writeMsgArea(path("area").string(), notes(2)).ok());
    writeFile(path("SORVAN.CFG"), "log run.log\nechoarea area\nSDL \"note\" notes.txt\nSL \"note\" all.txt\n");
    ASSERT_EQ(::mkfifo(path("notes.txt.hold").c_str(), 0600), 0);
    const pid_t pid = startSorvan(dir_, {}, path(".out"), true);
    // Held at the copy of message 1, read by then: a tosser rewrites it.
    const int held = awaitHold(path("notes.txt"));
    ASSERT_GE(held, 0);
    {
        std::ofstream more(path("area/1.msg"), std::ios::app | std::ios::binary);
        more << "changed";
    }
    ::close(held);
    EXPECT_EQ(waitBounded(pid, std::chrono::seconds(60)), 6);
    const std::string log = normalise(readFile(path("run.log")));
    EXPECT_NE(log.find("# TS SRVN Found in #1: Note (Not deleted)\n"
                       "# TS SRVN Found in #1: Note\n"
                       "! TS SRVN Error deleting message #1! (its file changed after it was read)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("# TS SRVN Found in #2: Note (Deleted)\n# TS SRVN Found in #2: Note\n"), std::string::npos)
        << log;
    EXPECT_TRUE(fs::exists(path("area/1.msg")));
    EXPECT_FALSE(fs::exists(path("area/2.msg")));
}

// Two configurations append to one topic file at once, over a few thousand
// messages of all sizes: every copy in it is whole, and each run's copies
// are there in their order.
TEST_F(Blocking, RunsSharingATopicFileNeverInterleaveInsideACopy) {
    const int count = 2000;
    std::vector<vellum::WrittenMessage> a, b;
    for (int i = 1; i <= count; ++i) {
        // From a line to about 12 KB: many copies are larger than a buffer
        // of 4 KB or a pipe's atomic write.
        std::string text;
        for (int w = 0; w < (i * 37) % 2000 + 1; ++w) text += "w" + std::to_string(w) + " ";
        a.push_back(message("Ann", "All", "A " + std::to_string(i), text + "\r"));
        b.push_back(message("Bob", "All", "B " + std::to_string(i), text + "tail\r"));
    }
    ASSERT_TRUE(vellum::writeMsgArea(path("a").string(), a).ok());
    ASSERT_TRUE(vellum::writeMsgArea(path("b").string(), b).ok());
    writeFile(path("a.cfg"), "echoarea a\nS \"a\" shared.txt\n");
    writeFile(path("b.cfg"), "echoarea b\nS \"b\" shared.txt\n");
    // What each run writes alone.
    writeFile(path("ra.cfg"), "echoarea a\nS \"a\" alone-a.txt\n");
    writeFile(path("rb.cfg"), "echoarea b\nS \"b\" alone-b.txt\n");
    ASSERT_EQ(runBounded({"/cra.cfg"}).status, 0);
    ASSERT_EQ(runBounded({"/crb.cfg"}).status, 0);

    const pid_t first = startSorvan(dir_, {"/ca.cfg"}, path("a.out"));
    const pid_t second = startSorvan(dir_, {"/cb.cfg"}, path("b.out"));
    EXPECT_EQ(waitBounded(first, std::chrono::seconds(120)), 0) << readFile(path("a.out"));
    EXPECT_EQ(waitBounded(second, std::chrono::seconds(120)), 0) << readFile(path("b.out"));

    const std::vector<std::string> aloneA = copyBlocks(readFile(path("alone-a.txt")));
    const std::vector<std::string> aloneB = copyBlocks(readFile(path("alone-b.txt")));
    ASSERT_EQ(aloneA.size(), static_cast<size_t>(count));
    ASSERT_EQ(aloneB.size(), static_cast<size_t>(count));
    const std::string shared = readFile(path("shared.txt"));
    const std::vector<std::string> blocks = copyBlocks(shared);
    ASSERT_EQ(blocks.size(), 2u * count);
    size_t nextA = 0, nextB = 0, bytes = 0;
    for (const std::string& block : blocks) {
        bytes += block.size();
        if (nextA < aloneA.size() && block == aloneA[nextA]) ++nextA;
        else if (nextB < aloneB.size() && block == aloneB[nextB]) ++nextB;
        else FAIL() << "not a whole copy in its order:\n" << block.substr(0, 400);
    }
    EXPECT_EQ(bytes, shared.size()) << "bytes outside the copies";
}

}  // namespace
}  // namespace sorvan::e2e
