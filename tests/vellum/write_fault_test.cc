// JAM deletion when a write fails half way: the base must end as it was
// and the deletion must report failure. Writes are made to fail by this
// executable's own pwrite, which stands in for the C library's (hence a
// test program of its own).
#include <errno.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_util.h"
#include "vellum/vellum.h"
#include "vellum/writer.h"

namespace {

// The write to fail: its file offset and byte count; a count of 0 fails none.
off_t failOffset = 0;
size_t failCount = 0;

}  // namespace

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    if (failCount != 0 && offset == failOffset && count == failCount) {
        errno = EIO;
        return -1;
    }
    return static_cast<ssize_t>(::syscall(SYS_pwrite64, fd, buffer, count, offset));
}

namespace vellum::testing {
namespace {

std::vector<WrittenMessage> messages() {
    std::vector<WrittenMessage> out;
    for (int i = 1; i <= 3; ++i) {
        WrittenMessage m;
        m.from = "From " + std::to_string(i);
        m.to = "All";
        m.subject = "Subject " + std::to_string(i);
        m.written = wallClock(2024, 1, i, 12, 0, 0);
        m.text = "Text " + std::to_string(i) + "\r";
        out.push_back(m);
    }
    return out;
}

uint32_t get32(const std::string& s, size_t offset) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s.at(offset + i));
    return v;
}

TEST(JamWriteFaultTest, AFailedWriteLeavesTheBaseAsItWas) {
    struct {
        const char* name;
        bool counters;  // fail the fixed header's counters, else the Attribute
    } rows[] = {{"Attribute", false}, {"ModCounter and ActiveMsgs", true}};
    for (const auto& row : rows) {
        ScratchDir dir;
        std::string base = dir / "base";
        ASSERT_TRUE(writeJamBase(base, messages()));
        std::string jhr = readFile(base + ".jhr"), jdx = readFile(base + ".jdx"), jdt = readFile(base + ".jdt");
        auto area = openArea(base, 0, TYPE_JAM);
        ASSERT_TRUE(area) << row.name;
        failOffset = row.counters ? 8 : static_cast<off_t>(get32(jdx, 12) + 52);
        failCount = row.counters ? 8 : 4;
        EXPECT_FALSE(area->deleteMessage(2)) << row.name;
        failCount = 0;
        EXPECT_EQ(area->messageCount(), 3u) << row.name;
        EXPECT_TRUE(readFile(base + ".jhr") == jhr) << row.name << ": .jhr changed";
        EXPECT_TRUE(readFile(base + ".jdx") == jdx) << row.name << ": .jdx changed";
        EXPECT_TRUE(readFile(base + ".jdt") == jdt) << row.name << ": .jdt changed";
        // With the disk well again the same deletion goes through.
        EXPECT_TRUE(area->deleteMessage(2)) << row.name;
        EXPECT_EQ(area->messageCount(), 2u) << row.name;
        auto again = openArea(base, 0, TYPE_JAM);
        ASSERT_TRUE(again) << row.name;
        EXPECT_EQ(again->messageCount(), 2u) << row.name;
    }
}

}  // namespace
}  // namespace vellum::testing
