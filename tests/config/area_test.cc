/*
 * Feeds configuration snippets through the reader and compares the exit status, the console text
 * and a compact dump of the areas or All blocks that came out. A `Harness` decides which paths
 * exist, so no message areas are needed on disk. NO_EXIT means that the reader returned, even if
 * it printed errors; another status came with a `FatalExit`. The settings stay readable after such
 * an exit, so tests can check what had been stored by then.
 */
#include <gtest/gtest.h>

#include "harness.h"
#include "support/paths.h"

namespace sorvan::test {
namespace {

struct Case {
    std::string config;
    std::string console;
    int status;
    std::string areas;  // dumpAreas of the areas read
};

// A new `Harness` for each case keeps line numbers and areas from carrying over. The checks are
// EXPECT, so one failing case does not hide the rest.
void runCases(const std::vector<Case>& cases, std::set<std::string> missing = {}) {
    for (const Case& c : cases) {
        Harness h;
        h.missingAreas = missing;
        EXPECT_EQ(h.read(c.config), c.status) << c.config;
        EXPECT_EQ(h.console.text(), c.console) << c.config;
        EXPECT_EQ(dumpAreas(h.settings.areas), c.areas) << c.config;
    }
}

// The dump starts with the kind, 1 for area, 2 for netarea and 4 for echoarea, and ends with the
// minimum and maximum counts, where -1 is none. A count of 0 also becomes -1, so `0 50` gives
// -1,50. Reading a number stops at the first character that does not fit, so `7x` is 7. An
// out-of-range count costs one message, so `0 65537` prints one.
TEST(Areas, AreaLines) {
    const std::string cwd = currentDirectory();
    runCases({
        {"area /msg/net\n", "", NO_EXIT, "1:/msg/net -1,-1"},
        {"netarea /msg/net/ \"Net mail\" 0 50\n", "", NO_EXIT, "2:/msg/net \"Net mail\" -1,50"},
        {"echoarea $/jam/Base 5 10\n", "", NO_EXIT, "4:$/jam/Base 5,10"},
        {"AREA /\n", "", NO_EXIT, "1:/ -1,-1"},
        {"area $/\n", "", NO_EXIT, "1:$/ -1,-1"},
        {"area msg/here\n", "", NO_EXIT, "1:" + makeAbsolutePath("msg/here", cwd) + " -1,-1"},
        {"area $msg\n", "", NO_EXIT, "1:$" + makeAbsolutePath("msg", cwd) + " -1,-1"},
        {"area /a/./b/../c/\n", "", NO_EXIT, "1:/a/c -1,-1"},
        {"area /p \"Two  words\"\n", "", NO_EXIT, "1:/p \"Two  words\" -1,-1"},
        {"area /p -5 7x\n", "", NO_EXIT, "1:/p -5,7"},
        {"area /p 3\n", "", NO_EXIT, "1:/p 3,-1"},
        // Counts the 16-bit fields cannot hold are invalid and mean none.
        {"area /p 32767 -32768\n", "", NO_EXIT, "1:/p 32767,-32768"},
        {"area msgs/p 40000\n", "Error!  Invalid message count in line 1 of configuration file!\n", NO_EXIT,
         "1:" + makeAbsolutePath("msgs/p", cwd) + " -1,-1"},
        {"area /p 0 65537\n", "Error!  Invalid message count in line 1 of configuration file!\n", NO_EXIT,
         "1:/p -1,-1"},
        {"area /p -32769 99999999999999999999\n",
         "Error!  Invalid message count in line 1 of configuration file!\n"
         "Error!  Invalid message count in line 1 of configuration file!\n",
         NO_EXIT, "1:/p -1,-1"},
        {"area /p \"d\"12 13\n", "", NO_EXIT, "1:/p \"d\" 12,13"},
        {"area /p \"open 5\n", "", NO_EXIT, "1:/p \"open 5\" -1,-1"},
        {"area /p \"\" 5 6\n", "", NO_EXIT, "1:/p 5,6"},
        {"area /p \"a\tb\" 5 6\n", "", NO_EXIT, "1:/p \"a\" 5,6"},
        // Tabs are blanks: the description is still the quoted word 3.
        {"area\t/p\t\"Desc here\"\t3\t4\n", "", NO_EXIT, "1:/p \"Desc here\" 3,4"},
        {"area /a\n\narea /b\n", "", NO_EXIT, "1:/a -1,-1\n1:/b -1,-1"},
        // Statements may follow area blocks.
        {"area /a\n\nlog x\narea /b\n", "", NO_EXIT, "1:/a -1,-1\n1:/b -1,-1"},
    });
}

TEST(Areas, ExistenceCheck) {
    Harness h;
    h.missingAreas = {"/gone", "/Jam/Gone"};
    EXPECT_EQ(h.read("area /gone\nT \"x\" /o\n\narea $/Jam/Gone\n\narea /here\n"), NO_EXIT);
    EXPECT_EQ(h.console.text(),
              "Error!  Message area `/gone' does not exist!\n"
              "Error!  Message area `$/Jam/Gone' does not exist!\n");
    // A missing *.MSG path is also looked for as a JAM base.
    EXPECT_EQ(h.checkedAreas, (std::vector<std::string>{"1:/gone", "2:/gone", "2:/Jam/Gone", "1:/here"}));
    EXPECT_EQ(dumpAreas(h.settings.areas), "1:/gone -1,-1 {T o=/o \"x\".}\n1:$/Jam/Gone -1,-1\n1:/here -1,-1");
    // One warning per missing area, not per lookup: /gone was looked up twice but counts once.
    EXPECT_EQ(h.parser.warnings, 2);
}

// The harness answers no for type 1 and yes for type 2 here, so the second lookup succeeds and
// adds the hint with the `$` form.
TEST(Areas, MissingAreaThatIsAJamBaseSaysSo) {
    Harness h;
    h.jamBasesOnly = {"/fido/jam/chat"};  // chat.jhr exists, no directory
    EXPECT_EQ(h.read("area /fido/jam/chat\n"), NO_EXIT);
    EXPECT_EQ(h.console.text(),
              "Error!  Message area `/fido/jam/chat' does not exist!\n"
              "(a JAM base: write `$/fido/jam/chat')\n");
}

// The path is listed as missing, yet nothing is printed. The empty `checkedAreas` proves that the
// lookup was skipped and not merely silent.
TEST(Areas, DateConvertedPathsAreCheckedOnceExpanded) {
    Harness h;
    h.missingAreas = {"/fido/%Y"};
    EXPECT_EQ(h.read("area /fido/%Y\n"), NO_EXIT);
    EXPECT_EQ(h.console.text(), "");
    EXPECT_TRUE(h.checkedAreas.empty());
}

// All blocks are stored as area entries, so `dumpAreas` renders them too, with an empty path. The
// leading number adds up the kinds: a bare `all` gives 1 + 2 + 4 = 7, and `all area echoarea`
// gives 1 + 4 = 5. An unknown kind is reported and skipped, which leaves 2 for `NetArea bogus`.
TEST(Areas, AllBlocks) {
    struct AllCase {
        std::string config;
        std::string console;
        int status;
        std::string blocks;
    };
    const AllCase cases[] = {
        {"all\n", "", NO_EXIT, "7: 0,0"},
        {"all area echoarea\n", "", NO_EXIT, "5: 0,0"},
        {"ALL NetArea bogus\n", "Error!  Invalid area type in line 1 of configuration file!\n", NO_EXIT, "2: 0,0"},
        {"all\nTL \"k\" /o\n", "", NO_EXIT, "7: 0,0 {TL o=/o \"k\".}"},
        {"all\nM \"k\" /o\n\nall\nF /p\n", "", NO_EXIT,
         "7: 0,0 text {M o=/o \"k\".}\n7: 0,0 text {F o=/p \"\".}"},
        {"area /a\n\nall\n",
         "Error on line 3 of configuration file!  `All' statements must come\n"
         "before the first Area/NetArea/EchoArea verb!\n",
         2, ""},
    };
    for (const AllCase& c : cases) {
        Harness h;
        EXPECT_EQ(h.read(c.config), c.status) << c.config;
        EXPECT_EQ(h.console.text(), c.console) << c.config;
        EXPECT_EQ(dumpAreas(h.settings.allBlocks), c.blocks) << c.config;
    }
    std::string ten;
    for (int i = 0; i < 10; ++i) ten += "all\n\n";
    Harness h;
    EXPECT_EQ(h.read(ten + "all\n"), 2);
    EXPECT_EQ(h.console.text(), "Too many all statements in line 21 of configuration file!  (Max 10)\n");
}

// The bare `all` matches both areas, `all echoarea` only /e. Copied lines come first, in block
// order, and the area's own lines follow.
TEST(Areas, AllBlockLinesAreCopiedInOrder) {
    Harness h;
    const char* config =
        "all\n"
        "TR \"one\" & \"uno\" /o1\n"
        "\n"
        "all echoarea\n"
        "M \"two\" /o2\n"
        "\n"
        "echoarea /e\n"
        "S \"own\" /o3\n"
        "\n"
        "area /a\n";
    ASSERT_EQ(h.read(config), NO_EXIT);
    EXPECT_EQ(h.console.text(), "");
    EXPECT_EQ(dumpAreas(h.settings.areas, &h.settings),
              "4:/e -1,-1 text {TR o=/o1 all=0 ~\"one\"& ~\"uno\".} {M o=/o2 all=1 \"two\".}"
              " {S o=/o3 \"own\".}\n"
              "1:/a -1,-1 {TR o=/o1 all=0 ~\"one\"& ~\"uno\".}");
    // The areas' copies are the All block's own record, shared.
    const auto& original = h.settings.allBlocks[0]->topics[0];
    EXPECT_EQ(h.settings.areas[0]->topics[0], original);
    EXPECT_EQ(h.settings.areas[1]->topics[0], original);
    EXPECT_EQ(h.settings.areas[0]->topics[1], h.settings.allBlocks[1]->topics[0]);
    // One owner is the All block and two are the areas; `original` is a reference and adds none.
    EXPECT_EQ(original.use_count(), 3);
    // Releasing the pass's areas leaves the All block's line intact.
    const Pattern* pattern = original->terms[0].pattern.get();
    // Must drop only the areas' shares of the line, since a later pass copies from the All block
    // again.
    releaseAreas(h.settings);
    EXPECT_TRUE(h.settings.areas.empty());
    EXPECT_EQ(original.use_count(), 1);
    EXPECT_EQ(original->terms[0].pattern.get(), pattern);
    EXPECT_EQ(original->terms[0].pattern.use_count(), 1);
    EXPECT_EQ(original->terms[0].text, "one");
    EXPECT_TRUE(pattern->ok());
    // Frees the All blocks, so `original` and `pattern` dangle from here on and must not be read.
    releaseRunTables(h.settings);
    EXPECT_TRUE(h.settings.allBlocks.empty());
    EXPECT_TRUE(h.settings.macros.empty());
}

TEST(Areas, Limits) {
    std::string config;
    for (int i = 0; i < 512; ++i) config += "area /a" + std::to_string(i) + "\n\n";
    Harness ok;
    EXPECT_EQ(ok.read(config), NO_EXIT);
    EXPECT_EQ(ok.settings.areas.size(), 512u);
    Harness h;
    EXPECT_EQ(h.read(config + "area /b\n"), 2);
    EXPECT_EQ(h.console.text(), "Too many areas in line 1025 of configuration file!  (Max 512)\n");

    // Copied lines count against the hundred.
    std::string all = "all\n";
    for (int i = 0; i < 60; ++i) all += "T \"k\" /o\n";
    Harness copies;
    // `substr(4)` drops the leading `all` line. Each block has 60 topics, within the limit alone,
    // but the area would receive 120. The error names the area line, where the copying happens.
    EXPECT_EQ(copies.read(all + "\nall\n" + all.substr(4) + "\narea /a\n"), 2);
    EXPECT_EQ(copies.console.text(), "Too many topics in line 125 of configuration file!  (Max 100)\n");
}

// After a fatal flag error the half-read line stays in the dump. `area` leaves AR and `NetArea`
// leaves N, as those letters are valid flags, while `echoarea` fails at its first letter.
TEST(Areas, BlockBoundaries) {
    runCases({
        // A comment-only line ends the block; what follows is read as statements.
        {"area /a\nT \"k\" /o\n   ; end\nT \"j\" /p\n", "Error!  Invalid verb in line 4 of configuration file!\n",
         NO_EXIT, "1:/a -1,-1 {T o=/o \"k\".}"},
        {"area /a\nT \"k\" /o\n \t \nlog x\n", "", NO_EXIT, "1:/a -1,-1 {T o=/o \"k\".}"},
        // An area line without the blank line before it is a bad flag group.
        {"area /a\nT \"k\" /o\narea /b\n",
         "Invalid flag `E' on line 3 of configuration file!\n"
         "(Could you have forgotten to insert a blank line between each area?)\n",
         2, "1:/a -1,-1 {T o=/o \"k\".} {AR}"},
        {"area /a\nechoarea /b\n",
         "Invalid flag `E' on line 2 of configuration file!\n"
         "(Could you have forgotten to insert a blank line between each area?)\n",
         2, "1:/a -1,-1 {}"},
        {"area /a\nNetArea /b\n",
         "Invalid flag `E' on line 2 of configuration file!\n"
         "(Could you have forgotten to insert a blank line between each area?)\n",
         2, "1:/a -1,-1 {N}"},
    });
}

}  // namespace
}  // namespace sorvan::test

namespace sorvan::test {
namespace {

// The existence callback throws std::bad_alloc, and only `FatalExit` is caught, so the reader
// itself has to turn one into the other.
TEST(Areas, AllocationFailureIsOutOfMemory) {
    StringConsole console;
    Settings settings;
    ParserState parser;
    ReaderEnv env{console, [] { return uint64_t{1} << 30; },
                  [](int, const std::string&) -> int { throw std::bad_alloc(); }};
    int status = NO_EXIT;
    try {
        readConfigurationText("log x\narea /a\n", settings, parser, env);
    } catch (const FatalExit& fatal) {
        status = fatal.status;
    }
    EXPECT_EQ(status, 3);
    EXPECT_EQ(console.text(), "Ran out of memory while parsing configuration file!\n");
}

}  // namespace
}  // namespace sorvan::test
