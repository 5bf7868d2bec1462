// The run lock: one run of a configuration at a time. A run takes an
// exclusive flock(2) on the lock file beside its configuration before it
// reads or writes anything of the night, and holds it to its end; the
// kernel drops it with the process, so a run that died leaves no lock
// behind, only the file.
#pragma once

#include <string>

#include "support/status.h"

namespace sorvan {

struct Program;

class RunLock {
public:
    enum class Try { Taken, Held, Failed };

    RunLock() = default;
    ~RunLock() { release(); }
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // Opens the lock file, creating it. Fails with the system's reason, or
    // "not a regular file" for anything else at the path (a symbolic link
    // included: the file is truncated once taken).
    Status open(const std::string& path);
    // Takes the lock when no other open file holds it, without waiting,
    // and writes this process's pid into the file. Failed: flock itself
    // failed; errno tells why.
    Try tryTake();
    // The pid the file names, 0 when it names none (yet).
    long holder() const;
    // Drops the lock and closes the file; the file stays.
    void release();

private:
    int fd_ = -1;
};

// Takes the run lock of the program's configuration. When another run
// holds it: "!Another run of `%s' is active (pid %ld)" and the run ends
// with ExitRunLocked, unless --wait asks to wait (for its seconds or as
// long as it takes), a wait a stop signal ends as it ends a run. A lock
// file that cannot be opened or locked ends the run with ExitFileError.
void takeRunLock(Program& program);

}  // namespace sorvan
