#include "support/console.h"

#include <unistd.h>

#include <cstdarg>
#include <new>
#include <vector>

namespace sorvan {

void Console::print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The first vsnprintf consumes args, so the second pass for long text needs its own copy.
    va_list copy;
    va_copy(copy, args);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) {
        va_end(copy);
        return;
    }
    // n leaves out the terminating NUL: 511 characters still fit in small, 512 go to the vector.
    if (static_cast<size_t>(n) < sizeof small) {
        va_end(copy);
        write(std::string_view(small, static_cast<size_t>(n)));
        return;
    }
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, copy);
    va_end(copy);
    write(std::string_view(big.data(), static_cast<size_t>(n)));
}

namespace {

// The buffer of standard output when it is not a terminal: a run that
// reports a hundred thousand lines writes them in a few hundred calls.
constexpr size_t kStdoutBuffer = size_t{64} << 10;

}  // namespace

StdoutConsole::StdoutConsole() : terminal_(::isatty(STDOUT_FILENO) == 1) {
    // Before anything is written: only then may the buffer change.
    if (!terminal_) std::setvbuf(stdout, nullptr, _IOFBF, kStdoutBuffer);
}

StdoutConsole::~StdoutConsole() { flush(); }

void StdoutConsole::write(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (terminal_) std::fflush(stdout);
}

void RecordingConsole::write(std::string_view text) {
    to_.write(text);
    try {
        text_.append(text);
    } catch (const std::bad_alloc&) {
        // The console has the text; only the copy is short.
    }
}

void StdoutConsole::flush() { std::fflush(stdout); }

}  // namespace sorvan
