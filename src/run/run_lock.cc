// Tested by tests/e2e/run_lock_e2e_test.cc.
#include "run/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "run/driver.h"
#include "support/fatal.h"
#include "support/paths.h"

namespace sorvan {

Status RunLock::open(const std::string& path) {
    release();
    // Not inherited by the archiver: a child that outlives the run must
    // not keep the lock. O_NONBLOCK: a FIFO at the path is refused below,
    // not waited on.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) {
        if (errno == ELOOP || errno == EISDIR) return Status::ioError("not a regular file");
        return Status::ioError(std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Status::ioError("not a regular file");
    }
    fd_ = fd;
    return {};
}

RunLock::Try RunLock::tryTake() {
    int result;
    do {
        result = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return errno == EWOULDBLOCK ? Try::Held : Try::Failed;
    // The pid only names the holder to a run that is refused; a file that
    // cannot take it still locks.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd_, 0) == 0) {
        const ssize_t written = ::pwrite(fd_, pid.data(), pid.size(), 0);
        (void)written;
    }
    return Try::Taken;
}

long RunLock::holder() const {
    char text[24];
    const ssize_t n = ::pread(fd_, text, sizeof text, 0);
    // Digits and a line end: a pid written whole.
    long pid = 0;
    for (ssize_t i = 0; i < n; ++i) {
        if (text[i] == '\n') return i > 0 ? pid : 0;
        if (text[i] < '0' || text[i] > '9' || pid > 100000000) return 0;
        pid = pid * 10 + (text[i] - '0');
    }
    return 0;
}

void RunLock::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

namespace {

void pause(long milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// The holder writes its pid just after it took the lock: a file that
// names none yet is read again for a little while.
long holderPid(const RunLock& lock) {
    long pid = lock.holder();
    for (int i = 0; pid == 0 && i < 50; ++i) {
        pause(10);
        pid = lock.holder();
    }
    return pid;
}

[[noreturn]] void refuse(Program& p, const RunLock& lock) {
    const std::string config = makeAbsolutePath(p.settings.configPath);
    const long pid = holderPid(lock);
    if (pid > 0) p.reporter.reportMessage("!Another run of `%s' is active (pid %ld)", config.c_str(), pid);
    else p.reporter.reportMessage("!Another run of `%s' is active", config.c_str());
    fatalExit(ExitRunLocked);
}

// Ends the run when flock failed for another reason than a holder.
void requireTry(Program& p, RunLock::Try got, const std::string& path) {
    if (got != RunLock::Try::Failed) return;
    p.reporter.reportMessage("!Error locking `%s': %s!", path.c_str(), std::strerror(errno));
    fatalExit(ExitFileError);
}

}  // namespace

void takeRunLock(Program& p) {
    const Settings& s = p.settings;
    const std::string path = lockPathFor(s.configPath);
    const Status opened = p.runLock.open(path);
    if (!opened.ok()) {
        p.reporter.reportMessage("!Error opening lock file `%s': %s!", path.c_str(), opened.reason().c_str());
        fatalExit(ExitFileError);
    }
    RunLock::Try got = p.runLock.tryTake();
    requireTry(p, got, path);
    if (got == RunLock::Try::Taken) return;
    if (!s.lockWait) refuse(p, p.runLock);

    // Polled rather than blocked in flock: a stop signal must end the
    // wait whether or not it restarts system calls.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(s.lockWaitSeconds);
    p.reporter.reportMessage(":Waiting for another run of `%s' to end", makeAbsolutePath(s.configPath).c_str());
    // Seen at once, though the console is buffered: the wait may be long.
    p.reporter.flush();
    for (;;) {
        stopIfRequested(p);
        if (s.lockWaitSeconds >= 0 && Clock::now() >= deadline) refuse(p, p.runLock);
        pause(50);
        got = p.runLock.tryTake();
        requireTry(p, got, path);
        if (got == RunLock::Try::Taken) return;
    }
}

}  // namespace sorvan
