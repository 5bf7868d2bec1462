/*
 * Normalises paths as text and asks the system about the working directory and files.
 * makeAbsolutePath never checks that a path exists; only its one-argument form touches the system,
 * through currentDirectory, which falls back to "/" on failure.
 */
#include "support/paths.h"

#include <sys/stat.h>
#include <cerrno>
#include <unistd.h>

#include <vector>

namespace sorvan {

std::string makeAbsolutePath(const std::string& path, const std::string& cwd) {
    std::string rest = path;
    if (hasJamMark(rest)) rest.erase(0, 1);
    std::string full = (!rest.empty() && rest[0] == '/') ? rest : cwd + "/" + rest;

    // The parts act as a stack: cwd "/x/y" with path "../a" pushes x and y, pops y, then pushes a,
    // giving "/x/a". Symbolic links are not looked at, so ".." after a link just drops the link's
    // name.
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= full.size()) {
        size_t slash = full.find('/', start);
        if (slash == std::string::npos) slash = full.size();
        std::string part = full.substr(start, slash - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        start = slash + 1;
    }
    if (parts.empty()) return "/";
    std::string out;
    for (const auto& part : parts) {
        out += '/';
        out += part;
    }
    return out;
}

bool currentDirectory(std::string& dir) {
    dir.clear();
    std::vector<char> buffer(4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        // Only a buffer that is too small is retried, doubling from 4096; the last try is made
        // with 2 MiB.
        if (errno != ERANGE || buffer.size() > (1u << 20)) return false;
        buffer.resize(buffer.size() * 2);
    }
    dir = buffer.data();
    return true;
}

std::string currentDirectory() {
    std::string dir;
    return currentDirectory(dir) ? dir : std::string("/");
}

std::string makeAbsolutePath(const std::string& path) { return makeAbsolutePath(path, currentDirectory()); }

bool changeDirectory(const std::string& dir) { return chdir(dir.c_str()) == 0; }

bool fileExists(const std::string& name) {
    struct stat st;
    return stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool directoryExists(const std::string& name) {
    struct stat st;
    return stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t fileSize(const std::string& name) {
    struct stat st;
    if (stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    // A 3 GiB file is reported as 2147483647 bytes.
    if (st.st_size > 0x7FFFFFFF) return 0x7FFFFFFF;
    return static_cast<int64_t>(st.st_size);
}

}  // namespace sorvan
