// Durability: the directory of a path, syncs of every kind of name, and the
// atomic replacement of a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "../common/files.h"
#include "../common/scratch.h"
#include "support/durable.h"

namespace sorvan {
namespace {

using testing_common::readFile;
using testing_common::ScratchDir;
using testing_common::writeFile;

TEST(DirectoryOfTest, EverythingBeforeTheLastSlash) {
    const struct {
        const char* path;
        const char* directory;
    } cases[] = {
        {"/var/spool/topics.txt", "/var/spool"},
        {"/topics.txt", "/"},
        {"topics.txt", "."},
        {"a/b", "a"},
        {"/", "/"},
        {"a/", "a"},
    };
    for (const auto& c : cases) EXPECT_EQ(directoryOf(c.path), c.directory) << c.path;
}

// A file, a directory, a missing name, a FIFO (never opened for waiting) and
// a pipe's descriptor all sync, or hold nothing to sync.
TEST(SyncTest, EveryKindOfNameSyncsOrHoldsNothing) {
    ScratchDir dir;
    writeFile(dir / "file", "copy\n");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const struct {
        std::string path;
        bool directory;
    } cases[] = {
        {dir / "file", false}, {dir.path(), true},   {dir / "missing", false},
        {dir / "fifo", false}, {dir / "file", true}, {dir.path(), false},
    };
    for (const auto& c : cases) {
        const Status synced = syncPath(c.path, c.directory);
        EXPECT_TRUE(synced.ok()) << c.path << " " << c.directory << ": " << synced.reason();
    }
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_TRUE(syncFile(fds[1]).ok());
    ::close(fds[0]);
    ::close(fds[1]);
    const Status closed = syncFile(fds[1]);
    EXPECT_TRUE(closed.isIoError());
    EXPECT_EQ(closed.reason(), "Bad file descriptor");
}

TEST(WriteFileAtomicallyTest, ReplacesTheFileWithANewOne) {
    ScratchDir dir;
    const std::string path = dir / "state";
    ASSERT_TRUE(writeFileAtomically(path, "first").ok());
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const Status second = writeFileAtomically(path, std::string("se\0cond", 7));
    ASSERT_TRUE(second.ok()) << second.reason();
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // A new inode: a reader that has the old file open keeps it whole.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(readFile(path), std::string("se\0cond", 7));
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

// Each failing step names the file it failed on, leaves the old file as it
// was and no temporary behind.
TEST(WriteFileAtomicallyTest, AFailureLeavesTheOldFile) {
    ScratchDir dir;
    // The temporary cannot be created: its name is a link (never followed).
    const std::string linked = dir / "linked";
    writeFile(linked, "old");
    ASSERT_EQ(::symlink("elsewhere", (linked + ".tmp").c_str()), 0);
    Status status = writeFileAtomically(linked, "new");
    EXPECT_TRUE(status.isIoError());
    EXPECT_EQ(status.reason(), "`" + linked + ".tmp': Too many levels of symbolic links");
    EXPECT_EQ(readFile(linked), "old");

    // The rename fails: the name is a directory that holds a file.
    const std::string taken = dir / "taken";
    std::filesystem::create_directories(taken + "/inside");
    status = writeFileAtomically(taken, "new");
    EXPECT_TRUE(status.isIoError());
    EXPECT_EQ(status.reason(), "`" + taken + "': Is a directory");
    EXPECT_TRUE(std::filesystem::is_directory(taken));
    EXPECT_FALSE(std::filesystem::exists(taken + ".tmp"));

    status = writeFileAtomically(dir / "missing/state", "new");
    EXPECT_EQ(status.reason(), "`" + (dir / "missing/state.tmp") + "': No such file or directory");
}

}  // namespace
}  // namespace sorvan
