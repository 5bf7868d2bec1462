// A fatal error ends the run at once with an exit status. Inside the program
// this is an exception caught by main, so destructors still flush and close
// every file, and the exit handler then runs; tests catch it to read the
// status.
#pragma once

#include "support/exit_status.h"

namespace sorvan {

struct FatalExit {
    ExitStatus status;
    int signal = 0;  // ExitStopped: the signal that asked the run to stop
};

[[noreturn]] inline void fatalExit(ExitStatus status) { throw FatalExit{status}; }

// Ends a run that signal `signal` asked to stop.
[[noreturn]] inline void fatalSignalExit(int signal) { throw FatalExit{ExitStopped, signal}; }

// The process's exit status for a fatal exit: 128 + N for a run stopped by
// signal N, the status the shells give a program killed by it.
inline int exitCode(const FatalExit& fatal) {
    return fatal.status == ExitStopped ? EXIT_SIGNAL_BASE + fatal.signal : fatal.status;
}

}  // namespace sorvan
