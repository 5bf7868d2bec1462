/*
 * Checks that the reader splits a configuration into passes when memory runs short. With
 * `multipass` set, an area line asks the memory probe; on too little memory the reader stores the
 * offset of that line and returns, and the next call goes on from there. Between calls the areas
 * are released while the settings and parser state live on. The fixture uses a real file, since
 * the resume point is an offset into it; the rule tests read text directly.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "harness.h"

namespace sorvan::test {
namespace {

constexpr uint64_t PLENTY = 1ull << 30;
// 60000 less 2500 is 57500, which the floor raises to that figure; it is still below the 64000 in
// `CONFIG`, so the pass stops.
constexpr uint64_t SHORT = 60000;  // the figure becomes 63036

class Multipass : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("sorvan_multipass_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        // The count runs on across passes, so after three probes in the first pass, `shortAt_` = 4
        // means the first probe of the second. With 0 no probe is short.
        h_.memory = [this] {
            ++probes_;
            return probes_ == shortAt_ ? SHORT : PLENTY;
        };
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    void writeConfig(const std::string& text) {
        h_.settings.configPath = (dir_ / "sorvan.cfg").string();
        // Binary mode keeps the `\r\n` bytes, so offsets in the file match those in the string.
        // The temporary stream closes at the end of the statement, before the reader opens the
        // file.
        std::ofstream(h_.settings.configPath, std::ios::binary) << text;
    }
    // The driver's end of a pass.
    void endPass() {
        releaseAreas(h_.settings);
        h_.console.clear();
    }

    std::filesystem::path dir_;
    Harness h_;
    int probes_ = 0;
    int shortAt_ = 0;  // the probe call that reports little memory
};

const char* const CONFIG =
    "multipass 64000\r\n"         // 1
    "all echoarea\r\n"            // 2
    "T \"shared\" /o0\r\n"        // 3
    "\r\n"                        // 4
    "area /a1\r\n"                // 5
    "T \"k\" /o\r\n"              // 6
    "\r\n"                        // 7
    "area /a2\r\n"                // 8
    "\r\n"                        // 9
    "echoarea /a3 \"Third\"\r\n"  // 10
    "S \"x\" & \"y\" /o3\r\n"     // 11
    "\r\n"                        // 12
    "bogus\r\n"                   // 13
    "echoarea /a4\r\n";           // 14

TEST_F(Multipass, StopsAtTheThirdAreaAndResumesThere) {
    writeConfig(CONFIG);
    shortAt_ = 3;  // area lines probe in order: a1, a2, a3
    ASSERT_EQ(h_.readFile(), NO_EXIT);
    EXPECT_EQ(h_.console.text(), "");
    EXPECT_EQ(dumpAreas(h_.settings.areas), "1:/a1 -1,-1 {T o=/o \"k\".}\n1:/a2 -1,-1");
    EXPECT_EQ(h_.settings.runSplit, 1);
    EXPECT_EQ(h_.settings.morePassesPending, 1);
    EXPECT_EQ(h_.parser.lineNumber, 10);  // the stopping line is not counted
    const std::string text = CONFIG;
    const int32_t third = static_cast<int32_t>(text.find("echoarea /a3"));
    EXPECT_EQ(h_.settings.configResumeOffset, third);
    endPass();

    ASSERT_EQ(h_.readFile(), NO_EXIT);
    EXPECT_EQ(h_.parser.passStartOffset, third);
    // Line numbers go on from the line where the first pass stopped.
    EXPECT_EQ(h_.console.text(), "Error!  Invalid verb in line 13 of configuration file!\n");
    EXPECT_EQ(dumpAreas(h_.settings.areas, &h_.settings),
              "4:/a3 \"Third\" -1,-1 {T o=/o0 all=0 \"shared\".} {S o=/o3 \"x\"& \"y\".}\n"
              "4:/a4 -1,-1 {T o=/o0 all=0 \"shared\".}");
    EXPECT_EQ(h_.settings.areas[0]->topics[0]->terms[0].text, h_.settings.allBlocks[0]->topics[0]->terms[0].text);
    EXPECT_EQ(h_.settings.morePassesPending, 0);
    EXPECT_EQ(h_.settings.runSplit, 1);
    EXPECT_EQ(h_.parser.lineNumber, 16);
    // The second pass starts beyond the `all` line, so the block must survive `releaseAreas` for
    // its topic to be copied into /a3 and /a4.
    EXPECT_EQ(h_.settings.allBlocks.size(), 1u);
}

TEST_F(Multipass, ShortAtTheFirstAreaOfAPassIsFatal) {
    writeConfig(CONFIG);
    shortAt_ = 3;
    ASSERT_EQ(h_.readFile(), NO_EXIT);
    endPass();
    // Stopping here would store the same offset again with no area read, so the reader gives up
    // instead.
    shortAt_ = 4;  // the resumed pass's first area line
    EXPECT_EQ(h_.readFile(), 3);
    EXPECT_EQ(h_.console.text(),
              "Not enough memory to compile area /a3 with given\n"
              "MultiPass value!  Either decrease MultiPass value, or\n"
              "reduce size of area.\n");
}

TEST_F(Multipass, FirstPassMayStopBeforeAnyArea) {
    writeConfig("multipass 64000\narea rel/a1\n");
    shortAt_ = 1;
    ASSERT_EQ(h_.readFile(), NO_EXIT);
    EXPECT_TRUE(h_.settings.areas.empty());
    EXPECT_EQ(h_.settings.morePassesPending, 1);
    endPass();
    shortAt_ = 2;
    EXPECT_EQ(h_.readFile(), 3);  // the area is named as written
    EXPECT_EQ(h_.console.text().substr(0, 37), "Not enough memory to compile area rel");
}

// The figure compared is free memory less 2500, but at least 63036. The pass stops when it exceeds
// neither the value nor 65000: 66500 gives 64000 and stops, while 66501 gives 64001 and does not.
TEST(MultipassRule, MemoryComparedWithTheValue) {
    struct Case {
        const char* value;
        uint64_t free;
        bool stops;
    };
    const Case cases[] = {
        {"64000", 66500, true},                           // 64000 available
        {"64000", 66501, false}, {"65535", 67500, true},  // 65000 available: at the bound
        {"65535", 67501, false},                          // above 65000 never stops
        {"63035", 1, false},                              // the floor keeps 63036 available
        {"63036", 1, true},      {"-1", 1, true},         // 65535 as an unsigned value
    };
    for (const Case& c : cases) {
        Harness h;
        h.freeMemory = c.free;
        EXPECT_EQ(h.read(std::string("multipass ") + c.value + "\narea /a\n\narea /b\n"), NO_EXIT) << c.value;
        EXPECT_EQ(h.settings.areas.size(), c.stops ? 0u : 2u) << c.value << " " << c.free;
    }
}

TEST(MultipassRule, NoCheckWithoutMultipass) {
    Harness h;
    h.freeMemory = 0;
    // With no free memory the floor gives 63036, which is below 65000, so an armed check would
    // have stopped before the area.
    h.settings.multipassMemory = 65000;  // left from nowhere: only the statement arms the check
    EXPECT_EQ(h.read("area /a\n"), NO_EXIT);
    EXPECT_EQ(h.settings.areas.size(), 1u);
}

}  // namespace
}  // namespace sorvan::test
