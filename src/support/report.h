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
    // As reportMessage for a format whose conversions are one "%lu", for
    // `number`, and after it one "%s", for `text` (up to a NUL it holds),
    // laid out without printf: a run reports such a line for every hit.
    void reportNumbered(const char* format, unsigned long number, std::string_view text);
    // Writes text unchanged to the console only.
    void consoleText(std::string_view text);
    // Writes the time-stamped line of `message` (mark first) to the console
    // only, quiet or not, and does not count it: what a quiet run shows
    // again of lines the log already holds.
    void echoToConsole(std::string_view message) { writeLine(message, LineTo::ConsoleOnly); }
    // Writes progress marks (the spinner): only to a terminal, never when
    // quiet.
    void progress(std::string_view text);

    // Quiet: the console receives only '!' lines; the log is unchanged.
    void setQuiet(bool quiet) { quiet_ = quiet; }
    bool quiet() const { return quiet_; }
    // The run's one error count: the '!' lines reported so far and the
    // warnings of the configuration, counted through countErrors as they
    // are printed. The summary's figure and status 6 both come from it.
    uint32_t errorCount() const { return errors_; }
    void countErrors(uint32_t n = 1) { errors_ += n; }
    // Writes the time-stamped line of the message (mark first) to the log
    // only, when it is open; the count is left alone. For text the console
    // already showed in its own form.
    void logOnly(std::string_view message);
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
    // Pushes the buffered lines of the console and the log out.
    void flush();

    // Between holdLog and releaseLog the lines for the log gather in its
    // buffer; releaseLog writes them (a run reports the lines of one
    // message so: one write for them all). Outside, each line reaches the
    // log at once. Nested holds release at the outermost.
    void holdLog() { ++logHolds_; }
    void releaseLog();

    Console& console() { return console_; }
    std::tm now() const { return clock_(); }

private:
    enum class LineTo { Both, ConsoleOnly, LogOnly };
    // Writes the time-stamped line of `message` (mark first) to the console
    // and the log, or to one of them (see echoToConsole and logOnly).
    void writeLine(std::string_view message, LineTo to = LineTo::Both);
    // The stamp of `t` after the mark: " DD Mon HH:MM:SS SRVN ", formatted
    // again only when the time differs from the last line's.
    std::string_view stampOf(const std::tm& t);
    void writeToLog(std::string_view line);
    // Reports, once, that the log cannot be written.
    void logWriteFailed(int error);

    Console& console_;
    LocalClock clock_;
    File logFile_;
    std::string logPath_;     // the log last opened
    bool logFailed_ = false;  // a write to the log failed: it is written no more
    bool quiet_ = false;
    uint32_t errors_ = 0;
    int logHolds_ = 0;
    bool logPending_ = false;  // lines in the log's buffer since its last flush
    std::tm stampTime_{};
    char stamp_[64] = {};
    size_t stampLength_ = 0;
};

// Holds the log's lines for the scope: the lines of a message go to the
// log together when it is done, or when a fatal exit unwinds past it.
class LogBatch {
public:
    explicit LogBatch(Reporter& reporter) : reporter_(reporter) { reporter_.holdLog(); }
    ~LogBatch() { reporter_.releaseLog(); }
    LogBatch(const LogBatch&) = delete;
    LogBatch& operator=(const LogBatch&) = delete;

private:
    Reporter& reporter_;
};

}  // namespace sorvan
