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

#include "jam_test_util.h"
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

namespace sorvan::vellum::testing {
namespace {

TEST(JamWriteFaultTest, AFailedWriteLeavesTheBaseAsItWas) {
    struct {
        const char* name;
        bool counters;  // fail the fixed header's counters, else the Attribute
    } rows[] = {{"Attribute", false}, {"ModCounter and ActiveMsgs", true}};
    for (const auto& row : rows) {
        ScratchDir dir;
        std::string base = dir / "base";
        ASSERT_TRUE(writeJamBase(base, numberedMessages(3)).ok());
        std::string jhr = readFile(base + ".jhr"), jdx = readFile(base + ".jdx"), jdt = readFile(base + ".jdt");
        auto area = openArea(base, TYPE_JAM);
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
        auto again = openArea(base, TYPE_JAM);
        ASSERT_TRUE(again) << row.name;
        EXPECT_EQ(again->messageCount(), 2u) << row.name;
    }
}

}  // namespace
}  // namespace sorvan::vellum::testing
