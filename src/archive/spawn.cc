// Running the archiver directly: word split, PATH lookup, spawn and wait.
// Tested by tests/archive/spawn_test.cc.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

// Reads the archiver's output to its end (every writer gone).
void readArchiverOutput(int input, ArchiverOutput& output) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(input, buffer, sizeof buffer);
        if (n > 0) {
            output.add(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    output.finish();
}

// Runs `program` and reports its output and how it ended.
void runAndReport(const std::string& program, char* const* argv, Reporter& reporter) {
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
    readArchiverOutput(pipeEnds[0], output);
    ::close(pipeEnds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            reporter.reportMessage("!Error executing archiver `%s': %s!", program.c_str(), std::strerror(errno));
            return;
        }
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

void runArchiverCommand(const std::string& command, Reporter& reporter) {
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
    runAndReport(program.path, argv.data(), reporter);
}

}  // namespace sorvan
