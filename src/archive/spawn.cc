// Running the archiver directly: word split, PATH lookup, spawn and wait.
// Tested by tests/archive/spawn_test.cc.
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
constexpr int kArchiverGraceMs = 500;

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
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kArchiverGraceMs);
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

std::string findProgram(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return name;
    // Only the directories PATH names: neither the current directory first
    // nor an empty element standing for it, so a file planted in the
    // working directory is never run in the archiver's place.
    const char* path = std::getenv("PATH");
    if (!path) return {};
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
            if (isExecutableFile(candidate)) return candidate;
        }
        start = end + 1;
    }
    return {};
}

void runArchiverCommand(const std::string& command, Reporter& reporter, StopRequest stop) {
    reporter.reportMessage(":Executing `%s'", command.c_str());

    std::vector<std::string> words;
    std::vector<char*> argv;
    std::string program;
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
        program = findProgram(words[0]);
    } catch (const std::bad_alloc&) {
        reporter.fatalOutOfMemory();
    }
    if (program.empty()) {
        reporter.reportMessage("!Check your PATH; Archiver `%s' not found: %s!", words[0].c_str(),
                               std::strerror(ENOENT));
        return;
    }

    // What the program printed so far comes before the archiver's output.
    std::fflush(stdout);
    reporter.flushLog();

    // The archiver starts with the default action for every signal this
    // program ignores (SIGPIPE, SIGXFSZ) or catches (the stop signals), and
    // with nothing blocked. A stop signal that was already ignored when the
    // program started (nohup) stays ignored for it too.
    posix_spawnattr_t attributes;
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
    pid_t pid = 0;
    if (error == 0) {
        error = ::posix_spawnattr_setsigdefault(&attributes, &defaults);
        if (error == 0) error = ::posix_spawnattr_setsigmask(&attributes, &unblocked);
        if (error == 0) error = ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        if (error == 0) error = ::posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
        ::posix_spawnattr_destroy(&attributes);
    }
    if (error != 0) {
        reportStartFailure(program, error, reporter);
        return;
    }
    int status = 0;
    const bool waited = waitForArchiver(pid, stop, status);
    if (!waited || status < 0) {
        reportWaitEnd(program, pid, waited, reporter);
        return;
    }
    // A child killed by signal N counts as errorlevel 128 + N, as shells
    // report it.
    int level = 0;
    if (WIFEXITED(status)) level = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) level = 128 + WTERMSIG(status);
    if (level != 0) reporter.reportMessage("!Archiver returned errorlevel %d!", level);
}

}  // namespace sorvan
