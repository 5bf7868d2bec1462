// Durability. Tested by tests/support/durable_test.cc.
#include "support/durable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sorvan {

namespace {

Status systemError() { return Status::ioError(std::strerror(errno)); }

Status fileError(const std::string& path) { return Status::ioError("`" + path + "': " + std::strerror(errno)); }

// A single write may take only part of the bytes, so `done` moves on by what was taken and the
// rest is offered again. An EINTR repeats the same piece. Empty `bytes` succeed without a call.
bool writeAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

Status syncFile(int fd) {
    if (::fdatasync(fd) != 0 && errno != EINVAL && errno != EROFS) return systemError();
    return Status();
}

Status syncPath(const std::string& path, bool directory) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a peer. O_DIRECTORY makes the open fail
    // for anything but a directory, which then counts as nothing to push.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (directory ? O_DIRECTORY : 0));
    if (fd < 0) return Status();
    struct stat st {};
    Status status;
    if (::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        // The reason is taken here, before close can change errno.
        if (directory && ::fsync(fd) != 0) status = systemError();
        if (!directory) status = syncFile(fd);
    }
    ::close(fd);
    return status;
}

Status writeFileAtomically(const std::string& path, std::string_view bytes) {
    const std::string temporary = path + ".tmp";
    // O_TRUNC empties a temporary left by an earlier run; O_NOFOLLOW makes the open fail when the
    // temporary's name is a symbolic link, so its target is not overwritten.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return fileError(temporary);
    Status status;
    // The data is synced before the rename: otherwise a crash could leave `path` naming a file
    // whose bytes never reached the disk.
    if (!writeAll(fd, bytes)) {
        status = fileError(temporary);
    } else if (const Status synced = syncFile(fd); !synced.ok()) {
        status = Status::ioError("`" + temporary + "': " + synced.reason());
    }
    // Close can still report a failed write, so it counts too, but it does not replace an earlier
    // reason.
    if (::close(fd) != 0 && status.ok()) status = fileError(temporary);
    if (status.ok() && ::rename(temporary.c_str(), path.c_str()) != 0) status = fileError(path);
    if (!status.ok()) {
        ::unlink(temporary.c_str());
        return status;
    }
    // The rename reaches the disk with the directory. The new file is in
    // place whether or not the directory can be synced, so that does not
    // turn the replacement into a failure.
    (void)syncPath(directoryOf(path), true);
    return Status();
}

}  // namespace sorvan
