// Services of the host that tests replace: the clock and the free-memory
// probe.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

namespace sorvan {

// Current local time, broken down.
using LocalClock = std::function<std::tm()>;
// Memory the host says is free, in bytes (before floor and reserve).
using MemoryProbe = std::function<uint64_t()>;

std::tm systemLocalTime();

// systemLocalTime, broken down again only when the second has changed: a
// run asks for the time at every line it reports. Copies share the last
// answer; calls may come from several threads.
class CachedLocalClock {
public:
    CachedLocalClock();
    std::tm operator()() const;

private:
    struct Last;
    std::shared_ptr<Last> last_;
};
// MemAvailable from /proc/meminfo, lowered to the remaining room
// (memory.max minus memory.current) of the process's cgroup2 group and of
// each of its ancestors that has a limit.
uint64_t systemFreeMemory();
// The same with another directory in place of /proc (for tests); the
// cgroup2 mount point is taken from its self/mountinfo.
uint64_t freeMemoryFrom(const std::string& procDir);

// The most memory a pass plans with: the work buffer for message texts is
// capped at it, and the multipass stop only happens at or below it.
inline constexpr uint32_t PLANNED_MEMORY_CAP = 65000;

// The figure the program plans with: the probe's value clamped to 32 bits,
// raised to 65536 when smaller, minus a reserve of 2500.
uint32_t availableMemory(const MemoryProbe& probe);

// The cores this process may run on (its affinity mask), at least 1.
unsigned availableCores();

}  // namespace sorvan
