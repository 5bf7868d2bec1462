// End to end: the run lock. One run of a configuration at a time; a second
// run is refused, or waits with --wait; a dead run leaves no lock behind.
//
// The first run is held at a known point without racing: its archiver (in
// direct mode, run while the lock is held) marks a file and then blocks
// reading a FIFO the test opens only to let it go.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include "e2e_support.h"

namespace sorvan::e2e {
namespace {

using Clock = std::chrono::steady_clock;

const char kEnd[] = "+ TS SRVN end, Sorvan v1.11\n\n";

class RunLockE2E : public E2E {
protected:
    void SetUp() override {
        E2E::SetUp();
        ASSERT_TRUE(vellum::writeMsgArea(path("echo").string(), {message("Ann", "All", "note hit", "one\r")}).ok());
        ASSERT_EQ(::mkfifo(path("hold.fifo").c_str(), 0600), 0);
        // Only the first archiver run is held.
        const std::string held = quote(path("held").string());
        writeFile(path("hold"), "#!/bin/sh\nif [ ! -e " + held + " ]; then : > " + held + "; cat " +
                                    quote(path("hold.fifo").string()) + " > /dev/null; fi\nexit 0\n");
        ::chmod(path("hold").c_str(), 0755);
        writeFile(path("SORVAN.CFG"), "archiver " + path("hold").string() +
                                          " @archive@ @extract@\n"
                                          "echoarea echo\n"
                                          "SA \"hit\" topics.txt topics%y%m%d.arc\n");
    }

    void TearDown() override {
        release();  // a run a failed test left held
        for (pid_t pid : started_) waitFor(pid);
        E2E::TearDown();
    }

    // Starts a run with `args` and its console in `out`.
    pid_t start(const std::vector<std::string>& args, const std::string& out) {
        const pid_t pid = startSorvan(dir_, args, path(out));
        EXPECT_GT(pid, 0);
        started_.push_back(pid);
        return pid;
    }

    // Waits until `ready` says so, or the run `pid` ended, or a minute
    // passed (the test then fails on what it finds).
    template <typename Ready>
    bool waitUntil(pid_t pid, Ready ready) {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (!ready()) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                std::erase(started_, pid);
                return ready();
            }
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // A run held inside its archiver, the lock taken. The archivers of
    // later runs are not held.
    pid_t startHeld() {
        const pid_t pid = start({}, "first.out");
        holding_ = waitUntil(pid, [&] { return fs::exists(path("held")); });
        EXPECT_TRUE(holding_) << readFile(path("first.out"));
        return pid;
    }

    // A run that reports it waits for the lock.
    pid_t startWaiting(const std::string& out) {
        const pid_t pid = start({"--wait"}, out);
        EXPECT_TRUE(waitUntil(pid, [&] { return readFile(path(out)).find("Waiting for another") != std::string::npos; }))
            << readFile(path(out));
        return pid;
    }

    // Lets the held archiver go: it reads the end of the FIFO.
    void release() {
        if (!holding_) return;
        holding_ = false;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        int fd;
        while ((fd = ::open(path("hold.fifo").c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO &&
               Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (fd >= 0) ::close(fd);
    }

    // Waits for the run `pid` to end: its status.
    int finish(pid_t pid) {
        std::erase(started_, pid);
        return waitFor(pid);
    }

    std::string refused(pid_t holder) const {
        return "! TS SRVN Another run of `" + path("SORVAN.CFG").string() + "' is active (pid " +
               std::to_string(holder) + ")\n";
    }

    std::vector<pid_t> started_;
    bool holding_ = false;
};

TEST_F(RunLockE2E, SecondRunIsRefusedOrWaits) {
    const pid_t first = startHeld();
    EXPECT_EQ(readFile(path("SORVAN.lck")), std::to_string(first) + "\n");

    RunResult r = run({});
    EXPECT_EQ(r.status, 7) << r.raw;
    EXPECT_EQ(r.output, refused(first) + kEnd);

    // Waiting a second is not enough while the first is held.
    r = run({"--wait=1"});
    EXPECT_EQ(r.status, 7) << r.raw;
    EXPECT_EQ(r.output,
              ": TS SRVN Waiting for another run of `" + path("SORVAN.CFG").string() + "' to end\n" + refused(first) + kEnd);

    // A check and a dry run change nothing and take no lock.
    r = run({"--check"});
    EXPECT_EQ(r.status, 0) << r.raw;
    r = run({"--dry-run"});
    EXPECT_EQ(r.status, 0) << r.raw;
    EXPECT_EQ(r.output.find("Another run"), std::string::npos) << r.output;

    // --wait goes on once the first has ended.
    const pid_t second = startWaiting("second.out");
    release();
    EXPECT_EQ(finish(first), 0) << readFile(path("first.out"));
    EXPECT_EQ(finish(second), 0);
    const std::string out = normalise(readFile(path("second.out")));
    EXPECT_NE(out.find("' to end\n+ TS SRVN begin, Sorvan v1.11\n"), std::string::npos) << out;
    EXPECT_EQ(readFile(path("SORVAN.lck")), std::to_string(second) + "\n");
    // One after the other: two whole copies.
    EXPECT_EQ(readFile(path("topics.txt")), copiesOf(false, {message("Ann", "All", "note hit", "one\r")}) +
                                                copiesOf(false, {message("Ann", "All", "note hit", "one\r")}));
}

TEST_F(RunLockE2E, StopSignalEndsTheWait) {
    const pid_t first = startHeld();
    for (int signal : {SIGTERM, SIGINT}) {
        // A file of its own: the text of an earlier run is no sign.
        const std::string name = "waiting" + std::to_string(signal) + ".out";
        const pid_t waiting = startWaiting(name);
        ASSERT_EQ(::kill(waiting, signal), 0);
        EXPECT_EQ(finish(waiting), 128 + signal);
        const std::string out = normalise(readFile(path(name)));
        // The wait ends the run: its summary (nothing done), then the stop.
        const size_t waited = out.find("' to end\n# TS SRVN Areas scanned: 0\n");
        const size_t stopped = out.find("! TS SRVN Stopped by signal " + std::to_string(signal) + "\n" + kEnd);
        EXPECT_NE(waited, std::string::npos) << out;
        EXPECT_NE(stopped, std::string::npos) << out;
        EXPECT_LT(waited, stopped) << out;
        EXPECT_EQ(out.find("begin"), std::string::npos) << out;
    }
    release();
    EXPECT_EQ(finish(first), 0);
    EXPECT_EQ(readFile(path("SORVAN.lck")), std::to_string(first) + "\n");
}

TEST_F(RunLockE2E, DeadRunLeavesNoLock) {
    // A lock file naming a process that is gone.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_EQ(waitFor(gone), 0);
    writeFile(path("SORVAN.lck"), std::to_string(gone) + "\n");
    writeFile(path("held"), "");  // the archiver is not held
    RunResult r = run({});
    EXPECT_EQ(r.status, 0) << r.raw;
    fs::remove(path("held"));

    // A run killed while its archiver, which outlives it, still runs: the
    // archiver did not inherit the lock.
    const pid_t killed = startHeld();
    ASSERT_EQ(::kill(killed, SIGKILL), 0);
    EXPECT_EQ(finish(killed), -SIGKILL);
    r = run({});
    EXPECT_EQ(r.status, 0) << r.raw;
    EXPECT_EQ(r.output.find("Another run"), std::string::npos) << r.output;
}

TEST_F(RunLockE2E, CheckAndDryRunMakeNoLockFile) {
    for (const char* option : {"--check", "--dry-run"}) {
        RunResult r = run({option});
        EXPECT_EQ(r.status, 0) << r.raw;
        EXPECT_FALSE(fs::exists(fs::symlink_status(path("SORVAN.lck")))) << option;
    }
}

TEST_F(RunLockE2E, LockPathThatIsNoRegularFileIsRefused) {
    writeFile(path("other.txt"), "kept\n");
    const std::vector<std::function<void()>> makers = {
        [&] { fs::create_directory(path("SORVAN.lck")); },
        [&] { fs::create_symlink(path("other.txt"), path("SORVAN.lck")); },
        [&] { ASSERT_EQ(::mkfifo(path("SORVAN.lck").c_str(), 0600), 0); },
    };
    for (size_t i = 0; i < makers.size(); ++i) {
        makers[i]();
        RunResult r = run({});
        EXPECT_EQ(r.status, 4) << i << r.raw;
        EXPECT_EQ(r.output, std::string("! TS SRVN Error opening lock file `SORVAN.lck': not a regular file!\n") + kEnd)
            << i;
        fs::remove(path("SORVAN.lck"));
    }
    EXPECT_EQ(readFile(path("other.txt")), "kept\n");
    EXPECT_FALSE(fs::exists(path("topics.txt")));
}

}  // namespace
}  // namespace sorvan::e2e
