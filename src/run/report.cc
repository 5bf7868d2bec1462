/*
 * Formats a message in full, stamps it with the clock's time and writes the same line to the
 * console and, while a log is open, to the log file. The log handle is null whenever no log is
 * open, so messages before openLog or after closeLog reach only the console.
 */
#include "run/report.h"

#include <cstdarg>
#include <vector>

#include "support/fatal.h"

namespace sorvan {

namespace {
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}

Reporter::Reporter(Console& console, LocalClock clock) : console_(console), clock_(std::move(clock)) {}

Reporter::~Reporter() { closeLog(); }

void Reporter::reportMessage(const char* format, ...) {
    // The message is formatted whole, however long: cutting it at a fixed
    // buffer would lose the end of a long path or hit description.
    va_list args;
    va_start(args, format);
    // The measuring call uses up args, so the second vsnprintf needs its own copy.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string message;
    if (n > 0) {
        std::vector<char> text(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, copy);
        message.assign(text.data(), static_cast<size_t>(n));
    }
    va_end(copy);

    std::tm t = clock_();
    // The first character moves ahead of the stamp: "+begin" on 4 March at 09:05:03 becomes "+ 04
    // Mar 09:05:03 SRVN begin".
    char mark = message.empty() ? ' ' : message[0];
    std::string rest = message.empty() ? std::string() : message.substr(1);
    // An out-of-range month falls back to index 0, keeping the kMonths lookup in bounds.
    int month = (t.tm_mon >= 0 && t.tm_mon < 12) ? t.tm_mon : 0;
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%c %02d %s %02d:%02d:%02d SRVN ", mark, t.tm_mday,
                  kMonths[month], t.tm_hour, t.tm_min, t.tm_sec);
    std::string line = stamp + rest + "\n";
    console_.write(line);
    if (logFile_) {
        // The log is a text file: every line end is CR LF on disk.
        std::string logLine;
        logLine.reserve(line.size() + 4);
        for (char c : line) {
            if (c == '\n') logLine += '\r';
            logLine += c;
        }
        std::fwrite(logLine.data(), 1, logLine.size(), logFile_);
    }
}

void Reporter::consoleText(std::string_view text) { console_.write(text); }

void Reporter::fatalOutOfMemory() {
    reportMessage("!Ran out of memory!\n");
    fatalExit(3);
}

bool Reporter::openLog(const std::string& path) {
    // Without this, opening a second log would leak the first handle.
    closeLog();
    // Appending keeps what the log already holds.
    logFile_ = std::fopen(path.c_str(), "abe");
    return logFile_ != nullptr;
}

void Reporter::closeLog() {
    if (logFile_) {
        std::fclose(logFile_);
        logFile_ = nullptr;
    }
}

void Reporter::flushLog() {
    if (logFile_) std::fflush(logFile_);
}

}  // namespace sorvan
