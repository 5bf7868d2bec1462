// The one owning type for C streams: closed when it goes out of scope, also
// when a fatal exit unwinds past it, so every byte handed to it reaches the
// file.
#pragma once

#include <cstdio>
#include <memory>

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

}  // namespace sorvan
