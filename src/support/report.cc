#include "support/report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>

#include "support/fatal.h"
#include "support/months.h"

namespace sorvan {

Reporter::Reporter(Console& console, LocalClock clock) : console_(console), clock_(std::move(clock)) {}

Reporter::~Reporter() { closeLog(); }

void Reporter::reportMessage(const char* format, ...) {
    // The message is formatted whole, however long: cutting it at a fixed
    // buffer would lose the end of a long path or hit description. A short
    // one needs no memory at all, so that the report of a fatal error
    // (running out of memory among them) cannot fail itself; a long one
    // that finds no memory is written as far as the fixed buffer holds it.
    char small[1024];
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    const char* message = small;
    size_t length = n > 0 ? static_cast<size_t>(n) : 0;
    std::unique_ptr<char[]> big;
    if (length >= sizeof small) {
        big.reset(new (std::nothrow) char[length + 1]);
        if (big) {
            std::vsnprintf(big.get(), length + 1, format, copy);
            message = big.get();
        } else {
            length = sizeof small - 1;
        }
    }
    va_end(copy);
    writeLine(std::string_view(message, length));
}

void Reporter::writeLine(std::string_view message) {
    std::tm t = clock_();
    char mark = message.empty() ? ' ' : message[0];
    std::string_view rest = message.empty() ? message : message.substr(1);
    int month = (t.tm_mon >= 0 && t.tm_mon < 12) ? t.tm_mon : 0;
    char stamp[64];
    int stampLength = std::snprintf(stamp, sizeof stamp, "%c %02d %s %02d:%02d:%02d SRVN ", mark, t.tm_mday,
                                    MONTH_NAMES[month], t.tm_hour, t.tm_min, t.tm_sec);
    if (stampLength < 0) stampLength = 0;
    if (static_cast<size_t>(stampLength) >= sizeof stamp) stampLength = sizeof stamp - 1;
    const std::string_view head(stamp, static_cast<size_t>(stampLength));
    if (mark == '!') ++errors_;
    const bool toConsole = !quiet_ || mark == '!';

    // The console gets the line in one piece where memory allows.
    if (toConsole) {
        char small[1200];
        const size_t size = head.size() + rest.size() + 1;
        std::unique_ptr<char[]> big;
        char* line = small;
        if (size > sizeof small) {
            big.reset(new (std::nothrow) char[size]);
            line = big.get();
        }
        if (line) {
            std::memcpy(line, head.data(), head.size());
            std::memcpy(line + head.size(), rest.data(), rest.size());
            line[size - 1] = '\n';
            console_.write(std::string_view(line, size));
        } else {
            console_.write(head);
            console_.write(rest);
            console_.write("\n");
        }
    }

    if (logFile_ && !logFailed_) {
        // Every line reaches the file at once: a run killed at any moment
        // leaves a log that holds every line the console showed.
        std::FILE* log = logFile_.get();
        const bool ok = std::fwrite(head.data(), 1, head.size(), log) == head.size() &&
                        std::fwrite(rest.data(), 1, rest.size(), log) == rest.size() &&
                        std::fwrite("\n", 1, 1, log) == 1 && std::fflush(log) == 0;
        if (!ok) logWriteFailed(errno);
    }
}

void Reporter::logWriteFailed(int error) {
    // Once: the log is not written again in this run, and the report goes
    // to the console only.
    if (logFailed_) return;
    logFailed_ = true;
    reportMessage("!Error writing to log file `%s': %s", logPath_.c_str(), std::strerror(error));
}

void Reporter::consoleText(std::string_view text) { console_.write(text); }

void Reporter::progress(std::string_view text) {
    if (!quiet_ && console_.isTerminal()) console_.write(text);
}

void Reporter::fatalOutOfMemory() {
    reportMessage("!Ran out of memory!\n");
    fatalExit(ExitOutOfMemory);
}

namespace {

// The log as a stream appending to a regular file; null (with errno set)
// when it cannot be opened, `notRegular` set when the name is no regular
// file.
std::FILE* openLogFile(const std::string& path, bool* notRegular) {
    const OpenedFile opened = openRegularFile(path, O_WRONLY | O_APPEND | O_CREAT);
    if (notRegular) *notRegular = opened.notRegular;
    if (opened.fd < 0) {
        errno = opened.error;
        return nullptr;
    }
    std::FILE* file = ::fdopen(opened.fd, "a");
    if (!file) {
        const int error = errno;
        ::close(opened.fd);
        errno = error;
    }
    return file;
}

}  // namespace

bool Reporter::openLog(const std::string& path, bool* notRegular) {
    closeLog();
    logFile_.reset(openLogFile(path, notRegular));
    if (!logFile_) return false;
    logPath_ = path;
    return true;
}

bool Reporter::reopenLog() {
    if (logFile_) return true;
    if (logPath_.empty()) return false;
    logFile_.reset(openLogFile(logPath_, nullptr));
    return logFile_ != nullptr;
}

void Reporter::closeLog() {
    if (!closeFile(logFile_)) logWriteFailed(errno);
}

void Reporter::flushLog() {
    if (logFile_) std::fflush(logFile_.get());
}

}  // namespace sorvan
