/*
 * Supplies the local time, the free memory and the core count that a run works with. The memory
 * figure starts from meminfo and is then lowered by walking from the process's cgroup2 directory
 * up to its mount point, which is found by matching self/cgroup against self/mountinfo. Whatever
 * cannot be read there is passed over, not reported. The planning figure is clamped afterwards,
 * apart from the probe, so a replaced probe goes through the same limits. The cached clock keeps
 * its last answer behind a mutex shared by its copies.
 */
#include "support/environment.h"

#include <sched.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

namespace sorvan {

std::tm systemLocalTime() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// `lock` guards both other fields. The -1 matches no present time, so the first call fills
// `local`.
struct CachedLocalClock::Last {
    std::mutex lock;
    std::time_t second = -1;
    std::tm local{};
};

// The state sits behind a shared pointer because std::function needs a copyable callable and a
// mutex cannot be copied.
CachedLocalClock::CachedLocalClock() : last_(std::make_shared<Last>()) {}

std::tm CachedLocalClock::operator()() const {
    const std::time_t now = std::time(nullptr);
    const std::lock_guard<std::mutex> hold(last_->lock);
    if (now != last_->second) {
        std::tm local{};
        localtime_r(&now, &local);
        last_->local = local;
        last_->second = now;
    }
    return last_->local;
}

namespace {

// Reads the first number of a file; false when there is none ("max" included).
bool readNumber(const char* path, uint64_t& value) {
    std::ifstream in(path);
    std::string word;
    if (!(in >> word)) return false;
    // Digits only: stoull by itself would take "-1" or "12ab". A number too large for it throws
    // and gives false.
    if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos) return false;
    try {
        value = std::stoull(word);
    } catch (...) {
        return false;
    }
    return true;
}

// Undoes the octal escapes (\040 for a blank) of a mountinfo field.
std::string unescapeMountField(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // All three digits must be there, and the first is at most 3 so that the value fits a
        // byte: \040 gives 0 * 64 + 4 * 8 + 0 = 32. Any other backslash is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// The directory of the process's cgroup2 group: its path from self/cgroup
// (the "0::" line) placed below the cgroup2 mount of self/mountinfo whose
// root holds it. Empty when there is none.
std::string ownCgroupDirectory(const std::string& procDir, std::string& mountPoint) {
    std::string group;
    {
        std::ifstream in(procDir + "/self/cgroup");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("0::", 0) == 0) {
                group = line.substr(3);
                break;
            }
    }
    if (group.empty() || group[0] != '/') return {};

    std::ifstream in(procDir + "/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        // id parent major:minor root mount-point options [tags...] - type ...
        std::istringstream words(line);
        std::string id, parent, device, root, point, word;
        if (!(words >> id >> parent >> device >> root >> point)) continue;
        // The number of optional tags varies, so the type is found by the "-" before it.
        while (words >> word && word != "-") {}
        std::string type;
        if (word != "-" || !(words >> type) || type != "cgroup2") continue;
        root = unescapeMountField(root);
        point = unescapeMountField(point);
        std::string below;
        // `below` is the group's path as seen from the mount: root "/a" and group "/a/b" give
        // "/b". The added '/' keeps root "/a" from matching group "/ab".
        if (root == "/") below = group;
        else if (group == root) below = "/";
        else if (group.rfind(root + "/", 0) == 0) below = group.substr(root.size());
        else continue;
        while (point.size() > 1 && point.back() == '/') point.pop_back();
        mountPoint = point;
        return below == "/" ? point : point + below;
    }
    return {};
}

}  // namespace

uint64_t freeMemoryFrom(const std::string& procDir) {
    // Stays 0 when meminfo has no such line; the cgroup walk can only lower it.
    uint64_t available = 0;
    {
        std::ifstream meminfo(procDir + "/meminfo");
        std::string line;
        while (std::getline(meminfo, line)) {
            if (line.rfind("MemAvailable:", 0) == 0) {
                std::istringstream fields(line.substr(13));
                uint64_t kib = 0;
                if (fields >> kib) available = kib * 1024;
                break;
            }
        }
    }
    // The limit of the process's own cgroup and of every ancestor up to
    // the mount's root: the tightest remaining room wins.
    std::string mountPoint;
    std::string dir = ownCgroupDirectory(procDir, mountPoint);
    while (!dir.empty()) {
        uint64_t limit = 0, used = 0;
        // A group whose limit is "max", or whose files cannot be read, sets no bound, but its
        // ancestors are still looked at.
        if (readNumber((dir + "/memory.max").c_str(), limit) && readNumber((dir + "/memory.current").c_str(), used)) {
            // Usage can exceed the limit, and the unsigned difference would then wrap to a huge
            // value.
            uint64_t remaining = limit > used ? limit - used : 0;
            if (remaining < available) available = remaining;
        }
        // Checked after the group has been read, so the mount point itself is included before the
        // walk ends.
        if (dir.size() <= mountPoint.size()) break;
        dir.erase(dir.rfind('/'));
        if (dir.empty()) dir = "/";
    }
    return available;
}

uint64_t systemFreeMemory() { return freeMemoryFrom("/proc"); }

uint32_t availableMemory(const MemoryProbe& probe) {
    // An empty or failing probe that gives 0 ends as 65536 - 2500 = 63036. The floor is applied
    // before the reserve, so the subtraction cannot wrap.
    uint64_t free = probe ? probe() : 0;
    if (free > 0xFFFFFFFFull) free = 0xFFFFFFFFull;
    if (free < 65536) free = 65536;
    return static_cast<uint32_t>(free - 2500);
}

unsigned availableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // When the affinity mask cannot be read, the count of online processors stands in, and 1 if
    // that fails too.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

}  // namespace sorvan
