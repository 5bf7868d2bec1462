// Running the archiver directly: word split, PATH lookup, spawn and wait.
// Tested by tests/archive/spawn_test.cc.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

void runArchiverCommand(const std::string& command, Reporter& reporter) {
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
    reporter.flush();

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
    if (level != 0) reporter.reportMessage("!Archiver returned errorlevel %d!", level);
}

}  // namespace sorvan
