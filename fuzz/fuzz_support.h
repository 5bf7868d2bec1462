// Shared pieces of the fuzz targets: the check of a property, a scratch
// directory removed at exit, a console that drops everything, and the
// splitting of an input into the files of a directory.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/console.h"

namespace sorvan::fuzz {

// A property of the code under test that failed: libFuzzer reports the
// abort with the input.
inline void check(bool ok) {
    if (!ok) std::abort();
}

class NullConsole : public Console {
public:
    void write(std::string_view) override {}
};

// The target's scratch directory, created on first use and emptied of
// whatever the last input left. A plain array: it must outlive every
// destructor that runs before the exit handler.
inline std::string scratchDirectory() {
    static char path[4096];
    if (!path[0]) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/sorvan-fuzz-XXXXXX";
        if (pattern.size() >= sizeof path || !::mkdtemp(pattern.data())) std::abort();
        std::memcpy(path, pattern.c_str(), pattern.size() + 1);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        });
    }
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(path, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
    return path;
}

// Splits the input at its first 0x00 byte: `head` before it, `tail` behind
// it (empty when there is none). `head` comes back lower-cased in A-Z, as
// keywords and patterns reach the searches.
inline void splitLowerHead(const uint8_t* data, size_t size, std::string& head, std::string& tail) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    head = input.substr(0, split);
    tail = split == std::string::npos ? std::string() : input.substr(split + 1);
    for (char& c : head)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
}

inline void putFile(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    if (std::fclose(f) != 0) std::abort();
}

// Lays the input out as files: each one a 16-bit little-endian length and
// that many bytes (a length past the end takes what is left). Files the
// input has no bytes for are not created.
inline void putFiles(const std::string& dir, const std::vector<std::string>& names, const uint8_t* data, size_t size) {
    size_t pos = 0;
    for (const auto& name : names) {
        if (pos >= size) break;
        size_t length = data[pos] | (pos + 1 < size ? data[pos + 1] << 8 : 0);
        pos = std::min(pos + 2, size);
        length = std::min(length, size - pos);
        putFile(dir + "/" + name, data + pos, length);
        pos += length;
    }
}

}  // namespace sorvan::fuzz
