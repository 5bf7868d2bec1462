// Standard output as the program writes it. Everything the program prints
// goes through a Console so that tests can capture it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "support/stop.h"

namespace sorvan {

class Console {
public:
    virtual ~Console() = default;
    virtual void write(std::string_view text) = 0;
    // True when the output goes to a terminal (progress is drawn only there).
    virtual bool isTerminal() const { return false; }
    // printf-style convenience; the formatted text may be of any length.
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// Writes to the process's standard output, unbuffered per call so that the
// order against child processes' output is kept.
//
// A write interrupted by a signal is made again, unless a stop was asked
// (`stop`): the console then blocked the run, and it is written no more in
// this run (the log still records everything), so the stop cannot be held
// up by a console that nobody reads.
class StdoutConsole : public Console {
public:
    explicit StdoutConsole(StopRequest stop = nullptr);
    void write(std::string_view text) override;
    bool isTerminal() const override { return terminal_; }

private:
    bool terminal_;
    StopRequest stop_;
    bool abandoned_ = false;  // a stop interrupted a write: nothing more is written
};

// Collects everything written; for tests.
class StringConsole : public Console {
public:
    StringConsole() = default;
    explicit StringConsole(bool terminal) : terminal_(terminal) {}
    void write(std::string_view text) override { text_.append(text); }
    const std::string& text() const { return text_; }
    void clear() { text_.clear(); }
    bool isTerminal() const override { return terminal_; }

private:
    bool terminal_ = false;
    std::string text_;
};

}  // namespace sorvan
