// The file handle both ends of the compiled file use. Internal to
// src/compiled.
#pragma once

#include <cstdio>
#include <memory>

namespace sorvan::compiled {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
// Closed when it goes out of scope, also on a fatal exit.
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace sorvan::compiled
