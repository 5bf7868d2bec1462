// Durability: pushing files and directories to the disk, and replacing a
// file whole. Callers ask for a file written durably; only this module
// calls fsync.
#pragma once

#include <string>
#include <string_view>

#include "support/status.h"

namespace sorvan {

// The directory that holds `path`: "." for a bare name, "/" for a name in
// the root, else everything before the last '/'.
std::string directoryOf(const std::string& path);

// Pushes the data of the open file `fd` to the disk. A descriptor that
// cannot be synced (a pipe, a device, a read-only file system) holds
// nothing to wait for and is ok. The reason is the system's.
Status syncFile(int fd);

// Pushes the file at `path` (fdatasync) or, with `directory`, the directory
// at `path` (fsync: the names created or renamed in it) to the disk. A name
// that cannot be opened, or that is no regular file or directory, holds
// nothing to push and is ok. The reason is the system's.
Status syncPath(const std::string& path, bool directory);

// Replaces the file at `path` with one holding `bytes`: a new file,
// `path` + ".tmp", written and synced, then renamed over `path`, whose
// directory is then synced as far as the system lets it. A reader sees
// the old file or the new one, never a mix. On failure the temporary is
// removed, `path` is as it was, and the reason names the file in backquotes
// ("`/x/name.tmp': No space left on device").
Status writeFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace sorvan
