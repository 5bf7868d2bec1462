// Signals that end a run: SIGINT, SIGTERM and SIGHUP stop it after the
// message in hand; SIGXFSZ is ignored, so a write past `ulimit -f` fails and
// is reported like a full disk.
//
// The signal is delivered at a known moment without racing: the run is
// held where it opens the topic file of the message it is stopped in (a
// held run, see tests/common/hold_preload.cc), after that message's first
// copy and before its deletion. The test sends the signal then, and only
// then lets the run go on.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "e2e_support.h"

namespace sorvan::e2e {
namespace {

// Note `probe` holds the word "probe" and a copy of more than a page.
std::vector<vellum::WrittenMessage> notes(int count, int probe) {
    std::string longText;
    for (int i = 0; i < 1500; ++i) longText += "word ";
    std::vector<vellum::WrittenMessage> messages;
    for (int i = 1; i <= count; ++i)
        messages.push_back(message("Ann", "All", "Note " + std::to_string(i),
                                   "Text of note " + std::to_string(i) +
                                       (i == probe ? " with the probe\r" + longText : std::string()) + "\r"));
    return messages;
}

std::vector<std::string> subjects(int first, int last) {
    std::vector<std::string> names;
    for (int i = first; i <= last; ++i) names.push_back("Note " + std::to_string(i));
    return names;
}

bool writeArea(const fs::path& at, bool jam, const std::vector<vellum::WrittenMessage>& messages) {
    return jam ? vellum::writeJamBase(at.string(), messages).ok() : vellum::writeMsgArea(at.string(), messages).ok();
}

struct Stopped {
    int status = -1;  // the exit status, -1 when the run did not exit
    std::string output;
    std::string probe;  // what the run wrote into the FIFO
};

struct StopCase {
    const char* name;
    int signal;
    bool jam;
    int stopAt;       // the message in hand when the signal comes
    bool secondArea;  // an area after the one that is stopped
};

class SignalE2E : public E2E, public testing::WithParamInterface<StopCase> {
protected:
    // Runs sorvan in the scratch directory and sends `signal` once it is
    // held where it opens `probe`; returns its status and what it wrote.
    Stopped runAndSignal(const fs::path& probe, int signal) {
        Stopped result;
        const fs::path out = path(".stdout");
        const pid_t pid = startSorvan(dir_, {}, out, true);
        EXPECT_GT(pid, 0);
        if (pid <= 0) return result;

        // Should the run hang after all, the guard ends it, and the status
        // tells what happened.
        std::atomic<bool> ended{false};
        int status = 0;
        std::thread guard([&] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (::waitpid(pid, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ::kill(pid, SIGKILL);
                    ::waitpid(pid, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ended = true;
        });
        const int held = awaitHold(probe);
        EXPECT_GE(held, 0);
        if (held >= 0) {
            ::kill(pid, signal);
            ::close(held);
        }
        guard.join();
        if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
        result.output = normalise(readFile(out));
        result.probe = readFile(probe);
        fs::remove(out);
        return result;
    }
};

TEST_P(SignalE2E, StopsAfterTheMessageInHand) {
    const StopCase& c = GetParam();
    const int count = 5;
    const int k = c.stopAt;
    const std::string mark = c.jam ? "$" : "";
    ASSERT_TRUE(writeArea(path("first"), c.jam, notes(count, k)));
    ASSERT_TRUE(writeArea(path("second"), c.jam, notes(2, 0)));
    ASSERT_EQ(::mkfifo(path("probe.txt.hold").c_str(), 0600), 0);
    // A batch file a previous run left behind.
    writeFile(path("arc.sh"), "#!/bin/sh\nzip -jm old.zip old.txt\n");
    writeFile(
        path("SORVAN.CFG"),
        "log sorvan.log\n"
        "arcbatch arc.sh\n"
        "archiver zip -jm @archive@ @extract@\n"
        "echoarea " +
            mark +
            "first\n"
            "SDA \"note\" notes.txt notes.zip\n"
            "M \"probe\" probe.txt\n" +
            (c.secondArea ? "\nechoarea " + mark + "second\nSA \"note\" second.txt second.zip\n" : std::string()));

    const Stopped r = runAndSignal(path("probe.txt"), c.signal);
    EXPECT_EQ(r.status, 128 + c.signal) << r.output;
    const std::string stopped = "! TS SRVN Stopped by signal " + std::to_string(c.signal) + "\n";
    EXPECT_NE(r.output.find(stopped + "+ TS SRVN end, Sorvan v1.11\n"), std::string::npos) << r.output;
    const std::string log = normalise(readFile(path("sorvan.log")));
    EXPECT_NE(log.find(stopped + "+ TS SRVN end, Sorvan v1.11\n"), std::string::npos) << log;
    // What the run did up to the stop comes before it: k copies and
    // deletions, and the probe's copy.
    const std::string summary = "# TS SRVN Copies written: " + std::to_string(k + 1) +
                                "\n# TS SRVN Messages deleted: " + std::to_string(k) + "\n";
    EXPECT_LT(log.find(summary), log.find(stopped)) << log;
    const std::string notesLine = "# TS SRVN Topic file " + path("notes.txt").string() + ": " + std::to_string(k) + " copied, " +
                                  std::to_string(k) + " deleted\n";
    EXPECT_LT(log.find(notesLine), log.find(stopped)) << log;

    // The message in hand was finished: copied whole to both files and
    // deleted; nothing after it was touched.
    const std::vector<vellum::WrittenMessage> all = notes(count, k);
    const std::vector<vellum::WrittenMessage> done(all.begin(), all.begin() + k);
    EXPECT_EQ(readFile(path("notes.txt")), copiesOf(c.jam, done));
    EXPECT_EQ(r.probe, copiesOf(c.jam, {all[static_cast<size_t>(k - 1)]}));
    EXPECT_EQ(subjectsIn(path("first"), c.jam), subjects(k + 1, count));
    EXPECT_EQ(subjectsIn(path("second"), c.jam), subjects(1, 2));
    EXPECT_FALSE(fs::exists(path("second.txt")));
    EXPECT_EQ(log.find("second"), std::string::npos) << log;
    // No batch file: neither the old one nor one that holds part of the run.
    EXPECT_FALSE(fs::exists(path("arc.sh")));
    EXPECT_EQ(log.find("Cmd:"), std::string::npos) << log;

    // The next run takes up where this one stopped.
    EXPECT_EQ(run({}).status, 0);
    EXPECT_EQ(readFile(path("notes.txt")), copiesOf(c.jam, all));
    EXPECT_TRUE(subjectsIn(path("first"), c.jam).empty());
    EXPECT_TRUE(fs::exists(path("arc.sh")));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalE2E,
    testing::Values(StopCase{"TermMsg", SIGTERM, false, 3, true}, StopCase{"IntJam", SIGINT, true, 3, true},
                    StopCase{"HupMsg", SIGHUP, false, 2, true}, StopCase{"TermJam", SIGTERM, true, 4, true},
                    // The last message of the last area: the run stops
                    // before the archiving step.
                    StopCase{"TermLastMsg", SIGTERM, false, 5, false}, StopCase{"HupLastJam", SIGHUP, true, 5, false}),
    [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// A run under a file-size limit: the write that would pass it fails (no
// signal ends the run) and the run stops with status 4 through the exit
// handler, which removes the batch file.
struct LimitCase {
    const char* name;
    bool jam;
    bool bigCopies;  // the copies pass the limit; else only the batch file does
};

class FileSizeLimitE2E : public E2E, public testing::WithParamInterface<LimitCase> {
protected:
    static constexpr int kFiles = 24;
};

TEST_P(FileSizeLimitE2E, WriteFailsAndTheRunStops) {
    const LimitCase& c = GetParam();
    const std::string mark = c.jam ? "$" : "";
    std::vector<vellum::WrittenMessage> messages;
    std::string config = "arcbatch arc.sh\narchiver zip -jm @archive@ @extract@\n";
    const std::string longName(60, 'n');
    auto topicFile = [&](int i) { return longName + std::to_string(i) + ".txt"; };
    if (c.bigCopies) {
        // Each copy is larger than the limit (8 blocks: 4 KB for dash,
        // 8 KB for bash).
        std::string words;
        for (int i = 0; i < 2000; ++i) words += "word ";
        for (int i = 1; i <= 3; ++i)
            messages.push_back(message("Ann", "All", "Note " + std::to_string(i), words + "\r"));
        config += "echoarea " + mark + "area\nSDA \"note\" notes.txt notes.zip\n";
    } else {
        // Two small messages copied into many files: only the batch file,
        // two long lines for each file, passes the limit.
        config += "arcerror echo failed @extract@ " + longName + "\n";
        for (int i = 1; i <= 2; ++i) messages.push_back(message("Ann", "All", "Note " + std::to_string(i), "Short\r"));
        config += "echoarea " + mark + "area\n";
        for (int i = 1; i <= kFiles; ++i)
            config += std::string(i == 1 ? "SDA" : "SA") + " \"note\" " + topicFile(i) + " " + longName +
                      std::to_string(i) + ".zip\n";
    }
    ASSERT_TRUE(writeArea(path("area"), c.jam, messages));
    writeFile(path("SORVAN.CFG"), config);

    const std::string command =
        "cd " + quote(dir_.string()) + " && ulimit -f 8 && exec " + quote(SORVAN_BINARY) + " > .stdout 2>&1";
    const int raw = std::system(("/bin/sh -c " + quote(command)).c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
    const std::string output = normalise(readFile(path(".stdout")));
    EXPECT_EQ(WEXITSTATUS(raw), 4) << output;
    EXPECT_FALSE(fs::exists(path("arc.sh"))) << output;
    EXPECT_NE(output.find("+ TS SRVN end, Sorvan v1.11\n"), std::string::npos) << output;
    if (c.bigCopies) {
        EXPECT_NE(output.find("! TS SRVN Disk full?\n"), std::string::npos) << output;
        // The first copy did not fit: nothing was deleted.
        EXPECT_EQ(subjectsIn(path("area"), c.jam).size(), 3u);
    } else {
        EXPECT_NE(output.find("! TS SRVN Error writing to `arc.sh': File too large!\n"), std::string::npos) << output;
        // Both messages are gone, and every file holds both copies.
        EXPECT_TRUE(subjectsIn(path("area"), c.jam).empty());
        const std::string copies = readFile(path(topicFile(1)));
        EXPECT_NE(copies.find("Subject: Note 2\n"), std::string::npos) << copies;
        for (int i = 2; i <= kFiles; ++i) EXPECT_EQ(readFile(path(topicFile(i))), copies) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, FileSizeLimitE2E,
                         testing::Values(LimitCase{"CopyMsg", false, true}, LimitCase{"CopyJam", true, true},
                                         LimitCase{"BatchMsg", false, false}, LimitCase{"BatchJam", true, false}),
                         [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorvan::e2e
