// The program's exit statuses, named once; every exit path uses these names.
#pragma once

namespace sorvan {

enum ExitStatus : int {
    ExitSuccess = 0,
    ExitUsage = 1,        // usage text shown, or the configuration cannot be opened
    ExitConfigError = 2,  // error in the configuration or the compiled file
    ExitOutOfMemory = 3,
    ExitFileError = 4,            // a file cannot be opened or written
    ExitInternalError = 5,        // internal error of the configuration reader
    ExitCompletedWithErrors = 6,  // the run went to its end but reported errors or warnings
    ExitRunLocked = 7,            // another run of the configuration holds its run lock
    // A signal asked the run to stop; the process ends with 128 + N
    // (exitCode in support/fatal.h), never with this value itself.
    ExitStopped = -1,
};

// A run stopped by signal N ends with status 128 + N, the status shells
// give a program killed by it.
inline constexpr int EXIT_SIGNAL_BASE = 128;

}  // namespace sorvan
