// Standard output as the program writes it. Everything the program prints
// goes through a Console so that tests can capture it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace sorvan {

class Console {
public:
    virtual ~Console() = default;
    virtual void write(std::string_view text) = 0;
    // Pushes what write kept in a buffer to where it goes.
    virtual void flush() {}
    // True when the output goes to a terminal (progress is drawn only there).
    virtual bool isTerminal() const { return false; }
    // printf-style convenience; the formatted text may be of any length.
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// Writes to the process's standard output. A terminal gets every write at
// once (a sysop watching sees each line and the spinner); a file or a pipe
// gets it through a large buffer, which the run flushes after each area
// and before anything else writes to the same output (a child process) or
// the process ends.
class StdoutConsole : public Console {
public:
    StdoutConsole();
    ~StdoutConsole() override;
    void write(std::string_view text) override;
    void flush() override;
    bool isTerminal() const override { return terminal_; }

private:
    bool terminal_;
};

// Writes through to another console and keeps a copy of the text (as far
// as memory allows: the copy never makes a write fail).
class RecordingConsole : public Console {
public:
    explicit RecordingConsole(Console& to) : to_(to) {}
    void write(std::string_view text) override;
    bool isTerminal() const override { return to_.isTerminal(); }
    const std::string& text() const { return text_; }

private:
    Console& to_;
    std::string text_;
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
