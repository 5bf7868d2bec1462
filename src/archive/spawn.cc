// Running the archiver directly: word split, PATH lookup, spawn and wait.
// Tested by tests/archive/spawn_test.cc.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <string_view>

#include "archive/archive.h"

extern char** environ;

namespace sorvan {

namespace {

bool isWordSeparator(char c) { return c == ' ' || c == '\t' || c == '\n'; }

bool isExecutableFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

void reportStartFailure(const std::string& program, int error, Reporter& reporter) {
    switch (error) {
    case ENOENT:
    case EACCES:
        reporter.reportMessage("!Check your PATH; Archiver `%s' not found: %s!", program.c_str(), std::strerror(error));
        break;
    case ENOMEM:
    case EAGAIN:
    case E2BIG: reporter.reportMessage("!Not enough memory to execute archiver!"); break;
    default:
        reporter.reportMessage("!Error executing archiver `%s': %s!", program.c_str(), std::strerror(error));
        break;
    }
}

// How long an archiver asked to end (SIGTERM) has before it is killed.
constexpr int ARCHIVER_GRACE_MS = 500;

// Reaps `pid`, retrying when a signal interrupts the wait; `status` is -1
// when it fails.
void reap(pid_t pid, int& status) {
    pid_t got;
    while ((got = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {}
    if (got < 0) status = -1;
}

// Ends the archiver of a run asked to stop: SIGTERM, and SIGKILL when it
// has not ended within the grace period (it may catch or ignore SIGTERM);
// reaped either way, so that no child outlives the run.
void endArchiver(pid_t pid, int pidfd) {
    ::kill(pid, SIGTERM);
    struct pollfd ended {};
    ended.fd = pidfd;
    ended.events = POLLIN;
    int ready = 0;
    if (pidfd >= 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ARCHIVER_GRACE_MS);
        do {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            ready = ::poll(&ended, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        } while (ready < 0 && errno == EINTR && std::chrono::steady_clock::now() < deadline);
    }
    if (ready <= 0) ::kill(pid, SIGKILL);
    int status = 0;
    reap(pid, status);
}

// Waits for the archiver `pid` to end and leaves its wait status in
// `status` (-1 when the wait failed, errno telling why). False when a stop
// was asked first: the archiver has then been ended and reaped.
//
// The stop signals are blocked while the wait is prepared and let through
// only inside ppoll, which does both at once: a signal that comes at any
// moment ends the wait at once, none can slip in just before it. A system
// without process descriptors waits in waitpid, where a signal that comes
// just before the call is seen only when the archiver ends.
bool waitForArchiver(pid_t pid, StopRequest stop, int& status) {
    sigset_t stopSignals, previous;
    ::sigemptyset(&stopSignals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaddset(&stopSignals, signal);
    ::sigprocmask(SIG_BLOCK, &stopSignals, &previous);
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    bool stopped = false, reaped = false;
    while (!reaped) {
        if (stopSignal(stop) != 0) {
            stopped = true;
            break;
        }
        if (pidfd < 0) {
            ::sigprocmask(SIG_SETMASK, &previous, nullptr);
            const pid_t got = ::waitpid(pid, &status, 0);
            const int error = errno;
            ::sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
            if (got < 0 && error == EINTR) continue;
            if (got < 0) status = -1;
            errno = error;
            reaped = true;
            continue;
        }
        struct pollfd ended {};
        ended.fd = pidfd;
        ended.events = POLLIN;
        if (::ppoll(&ended, 1, nullptr, &previous) < 0 && errno == EINTR) continue;
        // Ended, or the descriptor failed: waitpid tells which.
        reap(pid, status);
        reaped = true;
    }
    if (stopped) endArchiver(pid, pidfd);
    if (pidfd >= 0) ::close(pidfd);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    return !stopped;
}

// The wait for the archiver ended early: a stop was asked (not `waited`),
// or the wait failed (errno tells why).
void reportWaitEnd(const std::string& program, pid_t pid, bool waited, Reporter& reporter) {
    if (waited) reporter.reportMessage("!Error executing archiver `%s': %s!", program.c_str(), std::strerror(errno));
    else
        reporter.reportMessage("!Ended the archiver `%s' (pid %ld): the run was asked to stop", program.c_str(),
                               static_cast<long>(pid));
}

// A name PATH did not resolve.
void reportNotFound(const std::string& name, const ProgramLookup& lookup, Reporter& reporter) {
    reporter.reportMessage("!Check your PATH; Archiver `%s' not found: %s!", name.c_str(),
                           lookup.notExecutable ? "not executable" : std::strerror(ENOENT));
}

// What starting the file at `path` would fail with (as execve reports
// it), or 0.
int startError(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0) return EACCES;
    return 0;
}

// Longest piece of archiver output reported as one line; a longer line is
// reported in pieces of this size.
constexpr size_t ARCHIVER_LINE_MAX = 4096;

// The archiver's output, cut into lines as it arrives: each is reported at
// once; the last few are kept for a quiet run to show after a failure.
class ArchiverOutput {
public:
    explicit ArchiverOutput(Reporter& reporter) : reporter_(reporter) {}

    void add(const char* data, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            if (data[i] == '\n') {
                line();
                continue;
            }
            pending_ += data[i];
            if (pending_.size() >= ARCHIVER_LINE_MAX) line();
        }
    }
    // The end of the output: a last line without its line end counts too.
    void finish() {
        if (!pending_.empty()) line();
    }
    // Shows the kept lines on the console of a quiet run.
    void echoTail() {
        if (!reporter_.quiet()) return;
        for (const std::string& kept : tail_) reporter_.echoToConsole(":" + kept);
    }

private:
    void line() {
        if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
        reporter_.reportMessage(":%s", pending_.c_str());
        tail_.push_back(std::move(pending_));
        if (tail_.size() > ARCHIVER_TAIL_LINES) tail_.pop_front();
        pending_.clear();
    }

    Reporter& reporter_;
    std::string pending_;
    std::deque<std::string> tail_;
};

// Starts `program` with standard output and error on `output`. The
// archiver starts with the default action for every signal this program
// ignores (SIGPIPE, SIGXFSZ) or catches (the stop signals), and with
// nothing blocked. A stop signal that was already ignored when the program
// started (nohup) stays ignored for it too. Returns 0 or the error.
int spawnArchiver(const std::string& program, char* const* argv, int output, pid_t& pid) {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    sigset_t defaults;
    sigset_t unblocked;
    ::sigemptyset(&defaults);
    ::sigemptyset(&unblocked);
    ::sigaddset(&defaults, SIGPIPE);
    ::sigaddset(&defaults, SIGXFSZ);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            ::sigaddset(&defaults, signal);
    }
    int error = ::posix_spawnattr_init(&attributes);
    if (error != 0) return error;
    error = ::posix_spawn_file_actions_init(&actions);
    if (error == 0) {
        error = ::posix_spawnattr_setsigdefault(&attributes, &defaults);
        if (error == 0) error = ::posix_spawnattr_setsigmask(&attributes, &unblocked);
        if (error == 0) error = ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        if (error == 0) error = ::posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
        if (error == 0) error = ::posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
        if (error == 0) error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
        ::posix_spawn_file_actions_destroy(&actions);
    }
    ::posix_spawnattr_destroy(&attributes);
    return error;
}

// Reads the archiver's output to its end (every writer gone). False when
// a stop was asked first. The stop signals are let through only inside
// ppoll (blocked around it), so none can slip in unseen before a read that
// would wait.
bool readArchiverOutput(int input, ArchiverOutput& output, StopRequest stop) {
    sigset_t stopSignals, previous;
    ::sigemptyset(&stopSignals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaddset(&stopSignals, signal);
    ::sigprocmask(SIG_BLOCK, &stopSignals, &previous);
    char buffer[4096];
    bool stopped = false;
    for (;;) {
        if (stopSignal(stop) != 0) {
            stopped = true;
            break;
        }
        struct pollfd ready {};
        ready.fd = input;
        ready.events = POLLIN;
        if (::ppoll(&ready, 1, nullptr, &previous) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        const ssize_t n = ::read(input, buffer, sizeof buffer);
        if (n > 0) output.add(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR) break;
    }
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    output.finish();
    return !stopped;
}

// Runs `program` and reports its output and how it ended; a stop ends the
// archiver (see runArchiverCommand).
void runAndReport(const std::string& program, char* const* argv, Reporter& reporter, StopRequest stop) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        reporter.reportMessage("!Error executing archiver `%s': %s!", program.c_str(), std::strerror(errno));
        return;
    }
    pid_t pid = 0;
    const int error = spawnArchiver(program, argv, pipeEnds[1], pid);
    // Only the archiver writes now: its end is the pipe's end.
    ::close(pipeEnds[1]);
    if (error != 0) {
        ::close(pipeEnds[0]);
        reportStartFailure(program, error, reporter);
        return;
    }
    ArchiverOutput output(reporter);
    const bool read = readArchiverOutput(pipeEnds[0], output, stop);
    ::close(pipeEnds[0]);
    int status = 0;
    const bool waited = read && waitForArchiver(pid, stop, status);
    if (!read) {
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        endArchiver(pid, pidfd);
        if (pidfd >= 0) ::close(pidfd);
    }
    if (!waited || status < 0) {
        reportWaitEnd(program, pid, waited, reporter);
        return;
    }
    // A child killed by signal N counts as errorlevel 128 + N, as shells
    // report it.
    int level = 0;
    if (WIFEXITED(status)) level = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) level = 128 + WTERMSIG(status);
    if (level == 0) return;
    reporter.reportMessage("!Archiver returned errorlevel %d!", level);
    output.echoTail();
}

}  // namespace

std::vector<std::string> splitCommandWords(const std::string& command) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < command.size()) {
        while (i < command.size() && isWordSeparator(command[i])) ++i;
        size_t start = i;
        while (i < command.size() && !isWordSeparator(command[i])) ++i;
        if (i > start) words.emplace_back(command, start, i - start);
    }
    return words;
}

ProgramLookup lookUpProgram(const std::string& name) {
    ProgramLookup lookup;
    if (name.empty()) return lookup;
    if (name.find('/') != std::string::npos) {
        lookup.path = name;
        return lookup;
    }
    // Only the directories PATH names: neither the current directory first
    // nor an empty element standing for it, so a file planted in the
    // working directory is never run in the archiver's place.
    const char* path = std::getenv("PATH");
    if (!path) return lookup;
    std::string_view list(path);
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string_view::npos) end = list.size();
        std::string_view dir = list.substr(start, end - start);
        if (!dir.empty()) {
            std::string candidate(dir);
            if (candidate.back() != '/') candidate += '/';
            candidate += name;
            if (isExecutableFile(candidate)) {
                lookup.path = std::move(candidate);
                return lookup;
            }
            struct stat st;
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) lookup.notExecutable = true;
        }
        start = end + 1;
    }
    return lookup;
}

std::string findProgram(const std::string& name) { return lookUpProgram(name).path; }

bool reportArchiverUnusable(const std::string& command, Reporter& reporter) {
    const std::vector<std::string> words = splitCommandWords(command);
    if (words.empty()) return false;
    const std::string& name = words[0];
    // A placeholder's value is known only per output file.
    if (name.find(ARCHIVE_PATH_MARK) != std::string::npos || name.find(OUTPUT_PATH_MARK) != std::string::npos)
        return false;
    const ProgramLookup lookup = lookUpProgram(name);
    if (lookup.path.empty()) {
        reportNotFound(name, lookup, reporter);
        return true;
    }
    const int error = startError(lookup.path);
    if (error == 0) return false;
    reportStartFailure(lookup.path, error, reporter);
    return true;
}

void runArchiverCommand(const std::string& command, Reporter& reporter, StopRequest stop) {
    reporter.reportMessage(":Executing `%s'", command.c_str());

    std::vector<std::string> words;
    std::vector<char*> argv;
    ProgramLookup program;
    try {
        words = splitCommandWords(command);
        // Left to us: a command without words (a template of placeholders
        // whose values are empty) or with more words than the argument
        // vector holds is reported and not run; running a part of it could
        // archive the wrong thing.
        if (words.empty()) {
            reporter.reportMessage("!Archiver command is empty!");
            return;
        }
        if (words.size() > ARCHIVER_MAX_WORDS) {
            reporter.reportMessage("!Archiver command has more than %zu words!", ARCHIVER_MAX_WORDS);
            return;
        }
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        program = lookUpProgram(words[0]);
    } catch (const std::bad_alloc&) {
        reporter.fatalOutOfMemory();
    }
    if (program.path.empty()) {
        reportNotFound(words[0], program, reporter);
        return;
    }

    // What the program printed so far comes before the archiver's output.
    reporter.flush();
    runAndReport(program.path, argv.data(), reporter, stop);
}

}  // namespace sorvan
