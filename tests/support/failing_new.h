// A switch that makes every global operator new fail with std::bad_alloc,
// so tests can show what a run does when memory is exhausted. Link
// failing_new.cc into the test binary to use it.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "support/console.h"

namespace sorvan::testing_util {

// While set, operator new (all plain, array and nothrow forms) fails.
extern bool failAllocations;

// Sets failAllocations for its lifetime.
class NoMemory {
public:
    NoMemory() { failAllocations = true; }
    ~NoMemory() { failAllocations = false; }
    NoMemory(const NoMemory&) = delete;
    NoMemory& operator=(const NoMemory&) = delete;
};

// A console that keeps what it is given in fixed storage, so writing to it
// needs no memory; what does not fit is dropped.
class FixedConsole : public Console {
public:
    void write(std::string_view text) override {
        size_t n = text.size() < sizeof text_ - size_ ? text.size() : sizeof text_ - size_;
        std::memcpy(text_ + size_, text.data(), n);
        size_ += n;
    }
    std::string text() const { return std::string(text_, size_); }

private:
    char text_[16384];
    size_t size_ = 0;
};

}  // namespace sorvan::testing_util
