#include "support/report.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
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

namespace {

// `format` with its "%lu" replaced by `figure`, its "%s" by `text` and
// "%%" by '%', at `out`, as far as `capacity` bytes hold it; the length.
size_t layOutNumbered(const char* format, std::string_view figure, std::string_view text, char* out,
                      size_t capacity) {
    size_t length = 0;
    auto put = [&](std::string_view piece) {
        const size_t n = std::min(piece.size(), capacity - length);
        std::memcpy(out + length, piece.data(), n);
        length += n;
    };
    for (const char* p = format; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == 'l' && p[2] == 'u') {
            put(figure);
            p += 2;
        } else if (p[0] == '%' && p[1] == 's') {
            put(text);
            ++p;
        } else {
            put(std::string_view(p, 1));
            if (p[0] == '%' && p[1] == '%') ++p;
        }
    }
    return length;
}

}  // namespace

void Reporter::reportNumbered(const char* format, unsigned long number, std::string_view text) {
    text = text.substr(0, text.find('\0'));
    char digits[24];
    const char* const digitsEnd = std::to_chars(digits, digits + sizeof digits, number).ptr;
    const std::string_view figure(digits, static_cast<size_t>(digitsEnd - digits));
    // As reportMessage: a short line needs no memory, a long one that
    // finds none is cut to what the fixed buffer holds.
    const size_t room = std::strlen(format) + figure.size() + text.size();
    char small[1024];
    std::unique_ptr<char[]> big;
    if (room > sizeof small) big.reset(new (std::nothrow) char[room]);
    char* out = big ? big.get() : small;
    writeLine(std::string_view(out, layOutNumbered(format, figure, text, out, big ? room : sizeof small)));
}

std::string_view Reporter::stampOf(const std::tm& t) {
    const bool same = stampLength_ > 0 && t.tm_sec == stampTime_.tm_sec && t.tm_min == stampTime_.tm_min &&
                      t.tm_hour == stampTime_.tm_hour && t.tm_mday == stampTime_.tm_mday &&
                      t.tm_mon == stampTime_.tm_mon;
    if (!same) {
        const int month = (t.tm_mon >= 0 && t.tm_mon < 12) ? t.tm_mon : 0;
        const int n = std::snprintf(stamp_, sizeof stamp_, " %02d %s %02d:%02d:%02d SRVN ", t.tm_mday,
                                    MONTH_NAMES[month], t.tm_hour, t.tm_min, t.tm_sec);
        stampLength_ = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof stamp_ - 1);
        stampTime_ = t;
    }
    return std::string_view(stamp_, stampLength_);
}

void Reporter::logOnly(std::string_view message) { writeLine(message, LineTo::LogOnly); }

void Reporter::writeLine(std::string_view message, LineTo to) {
    const char mark = message.empty() ? ' ' : message[0];
    const std::string_view rest = message.empty() ? message : message.substr(1);
    const std::string_view stamp = stampOf(clock_());
    // Only a report of the run counts; an echo or a copy into the log was
    // counted when it was first reported.
    if (to == LineTo::Both && mark == '!') ++errors_;
    const bool toConsole = to == LineTo::ConsoleOnly || (to == LineTo::Both && (!quiet_ || mark == '!'));
    const bool toLog = logFile_ && !logFailed_ && to != LineTo::ConsoleOnly;
    if (!toConsole && !toLog) return;

    // The line is laid out once, in one piece where memory allows.
    char small[1200];
    const size_t size = 1 + stamp.size() + rest.size() + 1;
    std::unique_ptr<char[]> big;
    char* line = small;
    if (size > sizeof small) {
        big.reset(new (std::nothrow) char[size]);
        line = big.get();
    }
    if (line) {
        line[0] = mark;
        std::memcpy(line + 1, stamp.data(), stamp.size());
        std::memcpy(line + 1 + stamp.size(), rest.data(), rest.size());
        line[size - 1] = '\n';
        if (toConsole) console_.write(std::string_view(line, size));
        if (toLog) writeToLog(std::string_view(line, size));
        return;
    }
    // No memory for a long line: written in its pieces.
    const std::string_view pieces[] = {std::string_view(&mark, 1), stamp, rest, "\n"};
    for (std::string_view piece : pieces) {
        if (toConsole) console_.write(piece);
        if (toLog) writeToLog(piece);
    }
}

void Reporter::writeToLog(std::string_view line) {
    if (!logFile_ || logFailed_) return;
    if (std::fwrite(line.data(), 1, line.size(), logFile_.get()) != line.size()) {
        logWriteFailed(errno);
        return;
    }
    // Outside a held batch every line reaches the file at once: a run
    // killed at any moment leaves a log of all but the message in hand.
    logPending_ = true;
    if (logHolds_ == 0 && line.back() == '\n') flushLog();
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
    logPending_ = false;
    if (!closeFile(logFile_)) logWriteFailed(errno);
}

void Reporter::flushLog() {
    if (!logFile_ || !logPending_) return;
    logPending_ = false;
    if (std::fflush(logFile_.get()) != 0 && !logFailed_) logWriteFailed(errno);
}

void Reporter::flush() {
    console_.flush();
    flushLog();
}

void Reporter::releaseLog() {
    if (logHolds_ > 0 && --logHolds_ == 0) flushLog();
}

}  // namespace sorvan
