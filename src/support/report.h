// The run record: one time-stamped line per event, on the console and, while
// it is open, in the log file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "support/console.h"
#include "support/environment.h"
#include "support/file.h"

namespace sorvan {

inline constexpr const char* SORVAN_VERSION = "1.11";

class Reporter {
public:
    Reporter(Console& console, LocalClock clock);
    ~Reporter();
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;

    // Formats the message (its first character is the mark) and writes
    // "%c %02d %s %02d:%02d:%02d SRVN %s\n" to the console, then the same
    // line to the log when it is open. Messages of any length
    // are written whole; a message of up to 1023 characters needs no
    // memory, so a report made while memory is exhausted still appears.
    void reportMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Writes text unchanged to the console only.
    void consoleText(std::string_view text);
    // Writes progress marks (the spinner): only to a terminal, never when
    // quiet.
    void progress(std::string_view text);

    // Quiet: the console receives only '!' lines; the log is unchanged.
    void setQuiet(bool quiet) { quiet_ = quiet; }
    bool quiet() const { return quiet_; }
    // '!' lines reported so far, and errors counted elsewhere (countError).
    uint32_t errorCount() const { return errors_; }
    void countError() { ++errors_; }
    // Reports "!Ran out of memory!\n" and ends the run with status 3.
    [[noreturn]] void fatalOutOfMemory();

    // Opens the log for appending (a regular file only, created when
    // missing); false when it cannot be opened, with `notRegular` set when
    // the name is no regular file (a FIFO, a device).
    bool openLog(const std::string& path, bool* notRegular = nullptr);
    // Opens the log last opened again, when it is closed now; false when
    // there is none or it cannot be opened.
    bool reopenLog();
    // Flushes and closes the log when it is open.
    void closeLog();
    bool logOpen() const { return logFile_ != nullptr; }
    // Pushes buffered log lines to the disk.
    void flushLog();

    Console& console() { return console_; }
    std::tm now() const { return clock_(); }

private:
    // Writes the time-stamped line of `message` (mark first).
    void writeLine(std::string_view message);
    // Reports, once, that the log cannot be written.
    void logWriteFailed(int error);

    Console& console_;
    LocalClock clock_;
    File logFile_;
    std::string logPath_;     // the log last opened
    bool logFailed_ = false;  // a write to the log failed: it is written no more
    bool quiet_ = false;
    uint32_t errors_ = 0;
};

}  // namespace sorvan
