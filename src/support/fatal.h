// A fatal error ends the run at once with an exit status. Inside the program
// this is an exception caught by main, so destructors still flush and close
// every file, and the exit handler then runs; tests catch it to read the
// status.
#pragma once

#include "support/exit_status.h"

namespace sorvan {

struct FatalExit {
    int status;
};

[[noreturn]] inline void fatalExit(ExitStatus status) { throw FatalExit{status}; }

}  // namespace sorvan
