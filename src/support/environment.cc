#include "support/environment.h"

#include <fstream>
#include <sstream>
#include <string>

namespace sorvan {

std::tm systemLocalTime() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

namespace {

// Reads the first number of a file; false when there is none ("max" included).
bool readNumber(const char* path, uint64_t& value) {
    std::ifstream in(path);
    std::string word;
    if (!(in >> word)) return false;
    if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos) return false;
    try {
        value = std::stoull(word);
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace

uint64_t systemFreeMemory() {
    uint64_t available = 0;
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line)) {
        if (line.rfind("MemAvailable:", 0) == 0) {
            std::istringstream fields(line.substr(13));
            uint64_t kib = 0;
            if (fields >> kib) available = kib * 1024;
            break;
        }
    }
    uint64_t limit = 0, used = 0;
    if (readNumber("/sys/fs/cgroup/memory.max", limit) &&
        readNumber("/sys/fs/cgroup/memory.current", used)) {
        uint64_t remaining = limit > used ? limit - used : 0;
        if (remaining < available) available = remaining;
    }
    return available;
}

uint32_t availableMemory(const MemoryProbe& probe) {
    uint64_t free = probe ? probe() : 0;
    if (free > 0xFFFFFFFFull) free = 0xFFFFFFFFull;
    if (free < 65536) free = 65536;
    return static_cast<uint32_t>(free - 2500);
}

}  // namespace sorvan
