#include "support/paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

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
    auto dir = std::filesystem::path(testing::TempDir()) / "sorvan_paths_test";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string empty = (dir / "empty.txt").string();
    const std::string full = (dir / "full.txt").string();
    std::ofstream(empty).close();
    std::ofstream(full) << "hello";

    EXPECT_FALSE(fileExists((dir / "missing").string()));
    EXPECT_EQ(fileSize((dir / "missing").string()), -1);
    EXPECT_TRUE(fileExists(empty));
    EXPECT_EQ(fileSize(empty), 0);
    EXPECT_EQ(fileSize(full), 5);
    // A directory is not a file.
    EXPECT_FALSE(fileExists(dir.string()));
    EXPECT_EQ(fileSize(dir.string()), -1);
    std::filesystem::remove_all(dir);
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
    for (const auto& c : cases)
        EXPECT_EQ(availableMemory([&] { return c.probe; }), c.expected) << c.probe;
    // The real probe gives a figure at or above the floor.
    EXPECT_GE(availableMemory(systemFreeMemory), 63036u);
}

}  // namespace
}  // namespace sorvan
