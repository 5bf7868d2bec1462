// File and path services shared by the reader, the driver and topic output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sorvan {

// A configured area path that starts with this character names a JAM base;
// the path of the base is the rest.
inline constexpr char JAM_PATH_MARK = '$';
inline bool hasJamMark(std::string_view path) { return !path.empty() && path[0] == JAM_PATH_MARK; }
// `path` without its JAM mark (unchanged when it has none).
inline std::string withoutJamMark(const std::string& path) { return hasJamMark(path) ? path.substr(1) : path; }

// Absolute, normalised form of `path` (a leading '$' is dropped): a relative
// path is put behind `cwd`; empty and "." components go, ".." removes the
// component before it and never climbs above "/"; no trailing '/' except for
// "/" itself. Names are never rewritten. An empty path gives `cwd`.
std::string makeAbsolutePath(const std::string& path, const std::string& cwd);
// The same against the process's working directory.
std::string makeAbsolutePath(const std::string& path);

// The process's working directory ("/" when it cannot be read).
std::string currentDirectory();
// The same into `dir`; false (and `dir` empty) when it cannot be read, for
// example because the directory was removed.
bool currentDirectory(std::string& dir);
// Changes the working directory; false on failure.
bool changeDirectory(const std::string& dir);

// True when `name` is an existing regular file (a directory, when it is an
// existing directory); symbolic links are followed.
bool fileExists(const std::string& name);
bool directoryExists(const std::string& name);
// Size of the regular file `name`, -1 when there is none; clamped to 32 bits.
int64_t fileSize(const std::string& name);

}  // namespace sorvan
