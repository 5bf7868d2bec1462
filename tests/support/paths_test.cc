#include "support/paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "../common/scratch.h"
#include "support/environment.h"

namespace sorvan {
namespace {

TEST(MakeAbsolutePath, NormalisesAgainstWorkingDirectory) {
    const std::string cwd = "/home/fido/sub";
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"topics.txt", "/home/fido/sub/topics.txt"},
        {"../out/a.txt", "/home/fido/out/a.txt"},
        {"/foo/./bar/../y.txt", "/foo/y.txt"},
        {"sub/../../../x", "/home/x"},
        {"sub/../../../../../x", "/x"},
        {"$msg/area", "/home/fido/sub/msg/area"},
        {"/", "/"},
        {"", "/home/fido/sub"},
        {"a..b", "/home/fido/sub/a..b"},
        {".x", "/home/fido/sub/.x"},
        {"x.", "/home/fido/sub/x."},
        {"/../../x", "/x"},
        {"//a///b/", "/a/b"},
        {"dir/", "/home/fido/sub/dir"},
        {"..", "/home/fido"},
        {"$", "/home/fido/sub"},
    };
    for (const auto& c : cases) EXPECT_EQ(makeAbsolutePath(c.in, cwd), c.out) << "input: " << c.in;
}

TEST(MakeAbsolutePath, UsesProcessWorkingDirectory) {
    EXPECT_EQ(makeAbsolutePath("x.txt"), makeAbsolutePath("x.txt", currentDirectory()));
    EXPECT_EQ(currentDirectory(), std::filesystem::current_path().string());
}

TEST(FileQueries, DistinguishMissingEmptyAndDirectory) {
    testing_common::ScratchDir dir("sorvan_paths");
    const std::string empty = dir.file("empty.txt");
    const std::string full = dir.file("full.txt");
    std::ofstream(empty).close();
    std::ofstream(full) << "hello";

    EXPECT_FALSE(fileExists(dir.file("missing")));
    EXPECT_EQ(fileSize(dir.file("missing")), -1);
    EXPECT_TRUE(fileExists(empty));
    EXPECT_EQ(fileSize(empty), 0);
    EXPECT_EQ(fileSize(full), 5);
    // A directory is not a file.
    EXPECT_FALSE(fileExists(dir.path()));
    EXPECT_EQ(fileSize(dir.path()), -1);
}

TEST(WorkingDirectory, ChangeAndRestore) {
    const std::string before = currentDirectory();
    ASSERT_TRUE(changeDirectory("/"));
    EXPECT_EQ(currentDirectory(), "/");
    EXPECT_FALSE(changeDirectory("/no/such/directory/here"));
    ASSERT_TRUE(changeDirectory(before));
    EXPECT_EQ(currentDirectory(), before);
}

TEST(AvailableMemory, FloorReserveAndClamp) {
    struct Case {
        uint64_t probe;
        uint32_t expected;
    } cases[] = {
        {0, 63036},
        {65535, 63036},
        {65536, 63036},
        {100000, 97500},
        {0xFFFFFFFFull, 0xFFFFFFFFu - 2500},
        {0x1FFFFFFFFull, 0xFFFFFFFFu - 2500},
    };
    for (const auto& c : cases) EXPECT_EQ(availableMemory([&] { return c.probe; }), c.expected) << c.probe;
    // The real probe gives a figure at or above the floor.
    EXPECT_GE(availableMemory(systemFreeMemory), 63036u);
}

// A fake /proc and cgroup2 tree: the process's own cgroup (from
// self/cgroup, below the mount point named in self/mountinfo) and its
// ancestors limit what the kernel says is available.
class FreeMemoryTest : public testing::Test {
protected:
    void SetUp() override {
        root_ = std::filesystem::path(testing::TempDir()) / ("sorvan_meminfo_" + std::to_string(::getpid()));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "proc/self");
        put("proc/meminfo", "MemTotal:       16000000 kB\nMemAvailable:    1000000 kB\n");
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    void put(const std::string& name, const std::string& text) {
        std::filesystem::create_directories((root_ / name).parent_path());
        std::ofstream(root_ / name) << text;
    }
    // A cgroup2 mount at `mount` (relative to the scratch root) whose root
    // is `mountRoot`, and the process in cgroup `group`.
    void cgroup(const std::string& mount, const std::string& mountRoot, const std::string& group) {
        put("proc/self/mountinfo",
            "22 1 0:21 / /proc rw - proc proc rw\n"
            "30 22 0:26 " +
                mountRoot + " " + (root_ / mount).string() + " rw,nosuid - cgroup2 cgroup2 rw\n");
        put("proc/self/cgroup", "0::" + group + "\n");
    }
    uint64_t probe() { return freeMemoryFrom((root_ / "proc").string()); }

    std::filesystem::path root_;
};

TEST_F(FreeMemoryTest, OwnCgroupAndItsAncestorsLimit) {
    const uint64_t meminfo = 1000000ull * 1024;
    EXPECT_EQ(probe(), meminfo) << "no cgroup information";

    cgroup("cg", "/", "/system.slice/sorvan.service");
    EXPECT_EQ(probe(), meminfo) << "no limit files";
    put("cg/system.slice/sorvan.service/memory.max", "max\n");
    put("cg/system.slice/sorvan.service/memory.current", "5000\n");
    EXPECT_EQ(probe(), meminfo) << "unlimited";

    put("cg/system.slice/sorvan.service/memory.max", "300000\n");
    EXPECT_EQ(probe(), 295000u) << "the process's own cgroup";

    put("cg/system.slice/memory.max", "200000\n");
    put("cg/system.slice/memory.current", "100000\n");
    EXPECT_EQ(probe(), 100000u) << "a tighter parent";

    put("cg/system.slice/memory.current", "250000\n");
    EXPECT_EQ(probe(), 0u) << "a parent over its limit";

    // The mount's own root files count too (a cgroup namespace shows the
    // container's cgroup as "/").
    cgroup("ns", "/", "/");
    put("ns/memory.max", "70000\n");
    put("ns/memory.current", "10000\n");
    EXPECT_EQ(probe(), 60000u);

    // A mount of a sub-tree: the process's path is taken below the mount root.
    cgroup("sub", "/user.slice", "/user.slice/session-1.scope");
    put("sub/session-1.scope/memory.max", "90000\n");
    put("sub/session-1.scope/memory.current", "0\n");
    EXPECT_EQ(probe(), 90000u);

    // Mount points with a blank are escaped in mountinfo; cgroup v1 lines
    // and v1 mounts are not the cgroup2 group.
    put("proc/self/mountinfo", "31 22 0:27 / " + (root_ / "v1").string() +
                                   " rw - cgroup cgroup rw,memory\n"
                                   "32 22 0:28 / " +
                                   (root_ / "with").string() + "\\040blank rw shared:9 - cgroup2 cgroup2 rw\n");
    put("proc/self/cgroup", "4:memory:/a\n0::/a\n");
    put("v1/a/memory.max", "1000\n");
    put("v1/a/memory.current", "0\n");
    put("with blank/a/memory.max", "80000\n");
    put("with blank/a/memory.current", "1000\n");
    EXPECT_EQ(probe(), 79000u);
}

}  // namespace
}  // namespace sorvan
