// Tested by tests/support/file_test.cc.
#include "support/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace sorvan {

namespace {

// True when `path` names something that is there but is no regular file
// (what a refused open, ENXIO for a FIFO without a reader, points at).
bool namesNonRegular(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

}  // namespace

OpenedFile openRegularFile(const std::string& path, int flags, mode_t mode) {
    OpenedFile opened;
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        opened.error = errno;
        opened.notRegular = (errno == ENXIO || errno == EISDIR || errno == EWOULDBLOCK) && namesNonRegular(path);
        return opened;
    }
    struct stat st {};
    const bool stated = ::fstat(fd, &st) == 0;
    if (!stated || !S_ISREG(st.st_mode)) {
        opened.error = stated ? 0 : errno;
        opened.notRegular = stated;
        ::close(fd);
        return opened;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        opened.error = errno;
        ::close(fd);
        return opened;
    }
    opened.fd = fd;
    return opened;
}

void removeRunFile(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return;
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) ::unlink(path.c_str());
}

}  // namespace sorvan
