// The signals of a run. SIGPIPE and SIGXFSZ are ignored: a console that
// goes away never stops the run, and a write past the file-size limit fails
// (EFBIG) and is reported like a full disk. SIGINT, SIGTERM and SIGHUP ask
// the run to stop; it finishes the message in hand and ends through the
// exit handler. Their handlers interrupt the system call in progress, so a
// run waiting on something outside (an archiver that hangs, a console
// nobody reads) stops as promptly as one that is scanning.
#pragma once

#include "support/stop.h"

namespace sorvan {

// Installs the handlers (once per process) and returns where they leave
// the number of the signal that asked for the stop. A stop signal that was
// ignored when the program started (nohup, a background job) stays ignored.
StopRequest installSignalHandlers();

}  // namespace sorvan
