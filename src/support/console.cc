#include "support/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <new>
#include <vector>

namespace sorvan {

void Console::print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) {
        va_end(copy);
        return;
    }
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
constexpr size_t STDOUT_BUFFER = size_t{64} << 10;

}  // namespace

StdoutConsole::StdoutConsole(StopRequest stop) : terminal_(::isatty(STDOUT_FILENO) == 1), stop_(stop) {
    if (!terminal_) pending_.reserve(STDOUT_BUFFER);
}

StdoutConsole::~StdoutConsole() { flush(); }

void StdoutConsole::write(std::string_view text) {
    if (terminal_ || text.size() >= STDOUT_BUFFER) {
        flush();
        writeOut(text);
        return;
    }
    if (pending_.size() + text.size() > STDOUT_BUFFER) flush();
    pending_.append(text);  // within the reserved room: no allocation
}

void StdoutConsole::flush() {
    if (pending_.empty()) return;
    writeOut(pending_);
    pending_.clear();
}

void StdoutConsole::writeOut(std::string_view text) {
    // Straight to the descriptor, after anything stdio still holds.
    std::fflush(stdout);
    size_t done = 0;
    while (done < text.size() && !abandoned_) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            if (stopSignal(stop_) != 0) abandoned_ = true;
        } else {
            return;  // a console that is gone (EPIPE) or broken loses its text
        }
    }
}

void RecordingConsole::write(std::string_view text) {
    to_.write(text);
    try {
        text_.append(text);
    } catch (const std::bad_alloc&) {
        // The console has the text; only the copy is short.
    }
}


}  // namespace sorvan
