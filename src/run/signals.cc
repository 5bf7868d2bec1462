// Tested by tests/e2e/signal_e2e_test.cc.
#include "run/signals.h"

#include <signal.h>

namespace sorvan {

namespace {

// The one mutable global of the program: a signal handler can reach no
// other state. The handler only stores the signal number; the run reads it
// through the StopRequest it is handed.
volatile std::sig_atomic_t g_stopSignal = 0;

extern "C" void requestStop(int signal) {
    // The first signal decides the status; the stop signals are blocked
    // while the handler runs, so no other one can come between.
    if (g_stopSignal == 0) g_stopSignal = signal;
}

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

StopRequest installSignalHandlers() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    ::sigaction(SIGXFSZ, &ignore, nullptr);

    // No SA_RESTART: a call that waits on the outside world (the wait for
    // the archiver, a console write to a pipe nobody reads) is interrupted,
    // and its caller takes the orderly stop. A call interrupted while no
    // stop was asked is made again.
    struct sigaction stop {};
    stop.sa_handler = requestStop;
    stop.sa_flags = 0;
    ::sigemptyset(&stop.sa_mask);
    for (int signal : kStopSignals) ::sigaddset(&stop.sa_mask, signal);
    for (int signal : kStopSignals) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &stop, nullptr);
    }
    return &g_stopSignal;
}

}  // namespace sorvan
