// JAM deletion: the on-disk protocol, and the bounded wait for a lock
// that another process holds.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "jam_test_util.h"
#include "test_util.h"
#include "vellum/vellum.h"
#include "vellum/writer.h"

namespace sorvan::vellum::testing {
namespace {

TEST(JamDeleteTest, MarksTheHeaderAndCountsTheChange) {
    ScratchDir dir;
    std::string base = dir / "base";
    ASSERT_TRUE(writeJamBase(base, numberedMessages(3)).ok());
    std::string jhrBefore = readFile(base + ".jhr"), jdxBefore = readFile(base + ".jdx"),
                jdtBefore = readFile(base + ".jdt");
    auto area = openArea(base, TYPE_JAM);
    ASSERT_TRUE(area);
    ASSERT_TRUE(area->deleteMessage(2));
    std::string jhr = readFile(base + ".jhr");
    // A JAM index record takes 8 bytes and keeps the header's offset in its second half, so the
    // one for message 2 is at 8 + 4 = 12.
    size_t second = get32(jdxBefore, 12);
    EXPECT_EQ(get32(jhr, 8), get32(jhrBefore, 8) + 1);  // ModCounter
    EXPECT_EQ(get32(jhr, 12), 2u);                      // ActiveMsgs
    EXPECT_EQ(get32(jhr, second + 52), get32(jhrBefore, second + 52) | 0x80000000u);
    // Nothing else changed: the index and the texts stay as they were.
    std::string expected = jhrBefore;
    // The three fields checked above are copied from the new file into the old image, so the
    // comparison below fails on a change to any other byte.
    for (size_t at : {size_t{8}, size_t{12}, second + 52})
        for (size_t i = 0; i < 4; ++i) expected[at + i] = jhr[at + i];
    EXPECT_EQ(jhr, expected);
    EXPECT_EQ(readFile(base + ".jdx"), jdxBefore);
    EXPECT_EQ(readFile(base + ".jdt"), jdtBefore);
    // A message deleted behind the area's back is not deleted twice.
    auto stale = openArea(base, TYPE_JAM);
    ASSERT_TRUE(stale);
    // With one message gone, number 2 now means a different message, and both areas were opened or
    // updated to see it; this call removes it first.
    ASSERT_TRUE(area->deleteMessage(2));
    EXPECT_FALSE(stale->deleteMessage(2));
    // The refused call must not count down again: the field goes 3, 2, 1 and stays there.
    EXPECT_EQ(get32(readFile(base + ".jhr"), 12), 1u);
}

// A child process that holds the base's lock until told to let go.
class LockHolder {
public:
    // The lock needs a process of its own, because fcntl record locks never conflict within one
    // process. On return the child has either taken the lock or failed to, which locked() tells.
    explicit LockHolder(const std::string& jhr) {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) std::abort();
        pid_ = ::fork();
        // The child closes its copy of the release pipe's write end, or its read below would never
        // see end of file when the parent closes the other copy.
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            int fd = ::open(jhr.c_str(), O_RDWR);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_len = 1;
            // F_SETLK fails at once instead of waiting. A failed open also ends in 'n', since the
            // descriptor is then -1.
            char c = ::fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
            if (::write(ready[1], &c, 1) != 1) ::_exit(2);
            ::read(release[0], &c, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char c = 0;
        // Blocks until the child reports. With the parent's write end closed, a child that dies
        // first gives end of file, so locked_ stays false instead of the test hanging.
        locked_ = ::read(ready[0], &c, 1) == 1 && c == 'y';
        ::close(ready[0]);
    }
    ~LockHolder() { letGo(); }
    bool locked() const { return locked_; }
    // Closing the pipe ends the child's read, and its exit drops the lock; waiting for that exit
    // means the lock is free on return. A second call, such as the destructor's, does nothing
    // because pid_ is then -1.
    void letGo() {
        if (pid_ <= 0) return;
        ::close(release_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool locked_ = false;
};

TEST(JamDeleteTest, WaitsABoundedTimeForTheLockThenLeavesTheBaseAlone) {
    ScratchDir dir;
    std::string base = dir / "base";
    ASSERT_TRUE(writeJamBase(base, numberedMessages(3)).ok());
    AreaOptions options;
    options.lockWait = std::chrono::milliseconds(300);
    auto area = openArea(base, TYPE_JAM, options);
    ASSERT_TRUE(area);
    std::string before = readFile(base + ".jhr");
    {
        LockHolder holder(base + ".jhr");
        ASSERT_TRUE(holder.locked());
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(area->deleteMessage(1));
        auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_GE(waited, std::chrono::milliseconds(300));
        // The upper bound leaves room for a slow machine but stays below the default wait, so it
        // also shows that lockWait was used.
        EXPECT_LT(waited, std::chrono::milliseconds(1500));
        EXPECT_EQ(readFile(base + ".jhr"), before);
        EXPECT_EQ(area->messageCount(), 3u);
    }
    EXPECT_TRUE(area->deleteMessage(1));  // the lock is free again
    EXPECT_EQ(area->messageCount(), 2u);
}

TEST(JamDeleteTest, TakesALockReleasedDuringTheWait) {
    ScratchDir dir;
    std::string base = dir / "base";
    ASSERT_TRUE(writeJamBase(base, numberedMessages(2)).ok());
    auto area = openArea(base, TYPE_JAM);  // default wait: 2 s
    ASSERT_TRUE(area);
    LockHolder holder(base + ".jhr");
    ASSERT_TRUE(holder.locked());
    // The thread uses holder by reference, so it must be joined before holder is destroyed; the
    // join also keeps the two letGo() calls from overlapping.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        holder.letGo();
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(area->deleteMessage(2));
    releaser.join();
    // The lock comes free after about 200 ms; finishing under 1900 ms shows that the deletion
    // retried during the wait and not just at its end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
    EXPECT_EQ(area->messageCount(), 1u);
}

}  // namespace
}  // namespace sorvan::vellum::testing
