// Reading, writing and stamping whole files, shared by the tests.
#pragma once

#include <utime.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace sorvan::testing_common {

// The file's bytes; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file's bytes, creating its directory when it is missing.
inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Sets the file's access and modification times; false when that fails.
inline bool setFileTime(const std::filesystem::path& path, std::time_t seconds) {
    const struct utimbuf times { seconds, seconds };
    return ::utime(path.c_str(), &times) == 0;
}

}  // namespace sorvan::testing_common
