// --check: reads the configuration (or loads a current compiled file with
// /P) as a run would, reports its errors and warnings the same way, and
// prints what it understood, one block per area. Nothing is scanned,
// written or deleted.
#pragma once

#include "run/driver.h"

namespace sorvan {

// Returns the exit status: ExitSuccess when nothing was reported,
// ExitCompletedWithErrors when a warning was (an invalid value, a missing
// area). A configuration error ends through fatalExit as in a run.
int runCheck(Program& program);

}  // namespace sorvan
