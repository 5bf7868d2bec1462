// Holds a run of the real binary at a known point: preloaded into it, this
// library stands in for open(2). When a file `x` is first opened for
// writing and a FIFO
// `x.hold` is there, the open first waits for a reader of the FIFO, tells
// it that the run has arrived (one byte), and waits until the reader closes
// it; only then is `x` opened. A test thus knows where the run is and
// decides when it goes on, while `x` stays a regular file. A signal that
// interrupts the wait does not end it: the test releases the run.
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int rawOpen(const char* path, int flags, mode_t mode) {
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

// The files held at already (a run is held once per file).
char g_held[16][4096];
int g_heldCount = 0;

bool heldBefore(const char* path) {
    for (int i = 0; i < g_heldCount; ++i)
        if (std::strcmp(g_held[i], path) == 0) return true;
    if (g_heldCount < 16 && std::strlen(path) < sizeof g_held[0]) std::strcpy(g_held[g_heldCount++], path);
    return false;
}

void holdAt(const char* path) {
    char hold[4096];
    if (snprintf(hold, sizeof hold, "%s.hold", path) >= static_cast<int>(sizeof hold)) return;
    struct stat st;
    if (stat(hold, &st) != 0 || !S_ISFIFO(st.st_mode) || heldBefore(path)) return;
    int fd;
    do {
        fd = rawOpen(hold, O_WRONLY | O_CLOEXEC, 0);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return;
    while (write(fd, "!", 1) < 0 && errno == EINTR) {}
    struct pollfd gone {};
    gone.fd = fd;
    for (;;) {
        const int ready = poll(&gone, 1, -1);
        if (ready > 0 && (gone.revents & (POLLERR | POLLHUP))) break;
        if (ready < 0 && errno != EINTR) break;
    }
    close(fd);
}

int heldOpen(const char* path, int flags, va_list args) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) mode = static_cast<mode_t>(va_arg(args, int));
    const int saved = errno;
    if (flags & (O_WRONLY | O_RDWR)) holdAt(path);
    errno = saved;
    return rawOpen(path, flags, mode);
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = heldOpen(path, flags, args);
    va_end(args);
    return fd;
}

extern "C" int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = heldOpen(path, flags, args);
    va_end(args);
    return fd;
}
