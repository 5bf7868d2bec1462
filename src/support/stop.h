// A request to stop the run, as a signal handler leaves it: the number of
// the signal that asked, 0 while none has. The parts of a run look at it
// only where stopping leaves every file whole (between messages, between
// areas, before and during archiving).
#pragma once

#include <csignal>

namespace sorvan {

// Null: nothing can ask the run to stop.
using StopRequest = const volatile std::sig_atomic_t*;

// The signal that asked the run to stop, or 0.
inline int stopSignal(StopRequest request) { return request ? static_cast<int>(*request) : 0; }

}  // namespace sorvan
