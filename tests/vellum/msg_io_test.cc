// The system calls a *.MSG area makes for a message: a header-only read
// takes the 190 header bytes alone, a scan that reads every text takes
// header and text in one read, and neither asks for more than one status;
// an area that expects no deletion takes the status only when the size or
// the time is needed, or the listing could not tell a regular file; where
// it also expects every text, a read of the whole file gives the size.
// The calls are counted by this executable's own openat, fstat, fcntl,
// read and pread, which stand in for the C library's (hence a test program
// of its own).
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_util.h"
#include "vellum/vellum.h"
#include "vellum/writer.h"

namespace {

// What was asked of the message files (the descriptors opened for names
// ending in ".msg").
struct Calls {
    int opens = 0;
    int stats = 0;
    int fcntls = 0;
    std::vector<std::pair<off_t, size_t>> reads;  // offset and size asked for
};

Calls calls;
std::set<int> messageFds;

bool isMessageFd(int fd) { return messageFds.count(fd) != 0; }

}  // namespace

extern "C" int openat(int dirFd, const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    const int fd = static_cast<int>(::syscall(SYS_openat, dirFd, path, flags, mode));
    const size_t length = std::strlen(path);
    if (fd >= 0 && length > 4 && std::strcmp(path + length - 4, ".msg") == 0) {
        ++calls.opens;
        messageFds.insert(fd);
    }
    return fd;
}

extern "C" int close(int fd) {
    messageFds.erase(fd);
    return static_cast<int>(::syscall(SYS_close, fd));
}

extern "C" int fstat(int fd, struct stat* st) {
    if (isMessageFd(fd)) ++calls.stats;
    return static_cast<int>(::syscall(SYS_fstat, fd, st));
}

extern "C" int fcntl(int fd, int command, ...) {
    va_list args;
    va_start(args, command);
    const long argument = va_arg(args, long);
    va_end(args);
    if (isMessageFd(fd)) ++calls.fcntls;
    return static_cast<int>(::syscall(SYS_fcntl, fd, command, argument));
}

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    if (isMessageFd(fd)) calls.reads.push_back({-1, count});
    return static_cast<ssize_t>(::syscall(SYS_read, fd, buffer, count));
}

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    if (isMessageFd(fd)) calls.reads.push_back({offset, count});
    return static_cast<ssize_t>(::syscall(SYS_pread64, fd, buffer, count, offset));
}

namespace sorvan::vellum::testing {
namespace {

std::string readsOf(const Calls& c) {
    std::string out;
    for (const auto& [offset, size] : c.reads)
        out += (out.empty() ? "" : " ") + std::to_string(offset) + "+" + std::to_string(size);
    return out;
}

// A message with address kludges and a text longer than the kludge window.
WrittenMessage netmail(size_t body = 6000) {
    WrittenMessage m;
    m.from = "Sender";
    m.to = "Sysop";
    m.subject = "Hello";
    m.orig = {2, 200, 1, 5};
    m.dest = {2, 200, 100, 0};
    m.written = wallClock(2024, 2, 29, 13, 7, 42);
    m.text =
        "\x01INTL 2:200/100 2:200/1\r\x01"
        "FMPT 5\r" +
        std::string(body, 'x') + "\r";
    return m;
}

TEST(MsgIoTest, EachReadAsksForWhatItNeeds) {
    // The writer ends the stored text with a NUL.
    enum File { Plain, Link, NoArrivalStamp, Large };
    struct {
        const char* name;
        bool textsExpected;
        bool deletionsExpected;
        File file;
        bool readText;      // the text is read behind the header
        bool complete;      // the addresses are completed
        int stats;          // fstat calls
        const char* reads;  // offset+size of every read
    } rows[] = {
        {"header only", false, true, Plain, false, false, 1, "0+190"},
        {"header, then the addresses", false, true, Plain, false, true, 1, "0+190 190+4096"},
        {"header and text: the addresses come with the text", false, true, Plain, true, true, 1, "0+190 190+6034"},
        {"texts expected: one read for all", true, true, Plain, true, true, 1, "0+6224"},
        {"no deletion: the header needs no status", false, false, Plain, false, false, 0, "0+190"},
        {"no deletion: the addresses need the size", false, false, Plain, false, true, 1, "0+190 190+4096"},
        {"no deletion: the text needs the size", false, false, Plain, true, true, 1, "0+190 190+6034"},
        {"no deletion, texts expected: the read gives the size", true, false, Plain, true, true, 0, "0+262144"},
        {"no deletion, texts expected: a file the read fills needs the size", true, false, Large, true, true, 1,
         "0+262144 262144+38080"},
        {"no deletion, texts expected: the file's time stands in for the arrival", true, false, NoArrivalStamp,
         true, true, 1, "0+262144"},
        {"no deletion, texts expected: a link is checked at open", true, false, Link, true, true, 1, "0+6224"},
        {"no deletion: the file's time stands in for the arrival", false, false, NoArrivalStamp, false, false, 1,
         "0+190"},
        {"no deletion: a link is checked at open", false, false, Link, false, false, 1, "0+190"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string text = netmail(row.file == Large ? 300000 : 6000).text;
        ScratchDir dir;
        MsgWriteOptions options;
        if (row.file == NoArrivalStamp) options.extra = MsgExtra::ZonesPoints;
        ASSERT_TRUE(writeMsgArea(dir / "area", {netmail(row.file == Large ? 300000 : 6000)}, 1, options).ok());
        if (row.file == Link) {
            std::filesystem::rename(dir / "area/1.msg", dir / "area/one");
            std::filesystem::create_symlink("one", dir / "area/1.msg");
        }
        auto area = openArea(dir / "area", TYPE_MSG);
        ASSERT_TRUE(area);
        area->expectTexts(row.textsExpected);
        area->expectDeletions(row.deletionsExpected);
        calls = Calls();
        auto message = area->openMessage(1);
        ASSERT_TRUE(message);
        MessageHeader header;
        ASSERT_EQ(message->readMessage(&header, 0, 0, nullptr), 0u);
        if (row.readText) {
            ASSERT_EQ(message->textLength(), text.size() + 1);
            std::string buffer(message->textLength(), '\0');
            ASSERT_EQ(message->readMessage(nullptr, 0, message->textLength(), buffer.data()), text.size());
            EXPECT_EQ(buffer.substr(0, text.size()), text);
        }
        if (row.complete) {
            ASSERT_TRUE(message->completeAddresses(header));
            EXPECT_EQ(addressDump(header.origin) + " " + addressDump(header.destination), "2:200/1.5 2:200/100.0");
        }
        message->closeMessage();
        EXPECT_EQ(calls.opens, 1);
        EXPECT_EQ(calls.stats, row.stats);
        EXPECT_EQ(calls.fcntls, 0);
        EXPECT_EQ(readsOf(calls), row.reads);
        // The deletion needs nothing more of the file that was read; an
        // area that expected none refuses it.
        calls = Calls();
        EXPECT_EQ(area->deleteMessage(1), row.deletionsExpected) << area->deleteStatus().reason();
        EXPECT_EQ(calls.opens + calls.stats + static_cast<int>(calls.reads.size()), 0);
        if (!row.deletionsExpected) {
            EXPECT_EQ(area->deleteStatus().reason(), "the area expected no deletion");
            EXPECT_TRUE(std::filesystem::exists(dir / "area/1.msg"));
        }
    }
}

// Only the last few messages opened are remembered for a deletion: a scan
// deletes the message it has just read, and nothing grows with the area.
TEST(MsgIoTest, ADeletionNeedsAMessageOpenedLately) {
    ScratchDir dir;
    std::vector<WrittenMessage> messages(40, netmail());
    ASSERT_TRUE(writeMsgArea(dir / "area", messages).ok());
    auto area = openArea(dir / "area", TYPE_MSG);
    ASSERT_TRUE(area);
    for (uint32_t n = 1; n <= 40; ++n) ASSERT_TRUE(area->openMessage(n)) << n;
    EXPECT_FALSE(area->deleteMessage(1));
    EXPECT_EQ(area->deleteStatus().reason(), "the message was not read");
    EXPECT_TRUE(std::filesystem::exists(dir / "area/1.msg"));
    for (uint32_t n : {40u, 39u, 36u}) EXPECT_TRUE(area->deleteMessage(n)) << n;
    EXPECT_FALSE(std::filesystem::exists(dir / "area/40.msg"));
    ASSERT_TRUE(area->openMessage(1));
    EXPECT_TRUE(area->deleteMessage(1));
}

}  // namespace
}  // namespace sorvan::vellum::testing
