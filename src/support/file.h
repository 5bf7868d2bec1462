// Opening the files a run names (topic files, the log, the batch file, the
// compiled file, the configuration), and the one owning type for C streams.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <string>

namespace sorvan {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Closes `file` now (it is empty afterwards); false when data it buffered
// could not be written. An empty `file` closes fine.
inline bool closeFile(File& file) {
    std::FILE* f = file.release();
    return f == nullptr || std::fclose(f) == 0;
}

// The outcome of openRegularFile.
struct OpenedFile {
    int fd = -1;              // the open descriptor (the caller closes it); -1 on failure
    bool notRegular = false;  // the name is a FIFO, a device, a socket or a directory
    int error = 0;            // the system's reason otherwise (an errno value)
};

// Opens `path` with the open(2) `flags` (and `mode` for a file it creates)
// plus O_CLOEXEC, O_NOCTTY and O_NONBLOCK, so that the open itself can never
// wait (a FIFO without a peer, a device), and accepts only a regular file:
// anything else is closed again and reported as notRegular. O_NONBLOCK is
// cleared once the file is known to be regular. An open interrupted by a
// signal is tried again.
OpenedFile openRegularFile(const std::string& path, int flags, mode_t mode = 0666);

// Removes the name `path` (unlink: never a directory) unless it is a FIFO,
// a device or a socket: a run creates only regular files and removes only
// what it could have created.
void removeRunFile(const std::string& path);

}  // namespace sorvan
