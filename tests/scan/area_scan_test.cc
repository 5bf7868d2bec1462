#include <gtest/gtest.h>

#include "scan_test_util.h"

namespace sorvan::testing_scan {
namespace {

using Numbers = std::vector<uint32_t>;

class AreaScanTest : public ScanFixture {
protected:
    // Subjects count from 1 in each call, so on an empty base message n gets the subject "message
    // n" and a test can pick it by number. Messages are appended, and a count of 0 adds none.
    void addMessages(int count) {
        for (int i = 0; i < count; ++i) {
            FakeMessage m;
            m.subject = "message " + std::to_string(i + 1);
            base.messages.push_back(m);
        }
    }
};

TEST_F(AreaScanTest, OpenStripsDollarAndChoosesType) {
    struct Case {
        const char* path;
        const char* opened;
        int type;
    } cases[] = {{"$/fido/jam/base", "/fido/jam/base", vellum::TYPE_JAM}, {"/fido/msg", "/fido/msg", vellum::TYPE_MSG}};
    for (const auto& c : cases) {
        std::string path;
        int type = -1;
        scan.areaOpener = [&](const std::string& p, int t) {
            path = p;
            type = t;
            return std::make_unique<FakeArea>(base);
        };
        area.path = c.path;
        ASSERT_TRUE(openCurrentArea(scan, prepared()));
        EXPECT_EQ(path, c.opened);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(&scan.area->parsed, &area);
        closeCurrentArea(scan);
    }
    EXPECT_EQ(base.areaCloses, 2);
    scan.areaOpener = [](const std::string&, int) { return std::unique_ptr<vellum::AreaHandle>(); };
    EXPECT_FALSE(openCurrentArea(scan, prepared()));
    EXPECT_EQ(console.text(), "");
}

// An area is skipped only when it holds fewer messages than the minimum: 3 messages against 5 skip
// it, 3 against 3 do not. With a minimum of 0 or -1 even an empty area counts as scanned, while a
// minimum of 1 skips it.
TEST_F(AreaScanTest, MinimumRule) {
    struct Case {
        int16_t minimum;
        int messages;
        bool skipped;
    } cases[] = {{5, 3, true}, {3, 3, false}, {-1, 0, false}, {0, 0, false}, {1, 0, true}};
    for (const auto& c : cases) {
        // The base also holds the list of opened numbers, so without a new one the visits of
        // earlier cases would add up in the size check below.
        base = FakeBase{};
        console.clear();
        addMessages(c.messages);
        area.minMessages = c.minimum;
        scanArea();
        if (c.skipped) {
            // The whole console text is compared, so a skipped area prints this one line and
            // nothing else, not even the first spinner frame.
            EXPECT_EQ(console.text(), "  05 Mar 14:07:09 SRVN Area skipped - Only " + std::to_string(c.messages) +
                                          " messages, " + std::to_string(c.minimum) + " requested\n");
            EXPECT_TRUE(base.opened.empty());
        } else {
            EXPECT_EQ(base.opened.size(), static_cast<size_t>(c.messages)) << c.minimum;
            EXPECT_EQ(countOf(console.text(), "skipped"), 0u);
        }
    }
}

// The area learns whether a deletion may follow (some line has D), and the
// text length is asked only when a text is read.
TEST_F(AreaScanTest, TheAreaIsToldWhatTheScanNeeds) {
    struct Line {
        uint16_t flags;
        const char* keyword;
    };
    struct Case {
        const char* name;
        std::vector<Line> lines;
        bool deletions;
        int textLengthCalls;
    } cases[] = {
        {"header lines, no hit", {{FLAG_S | FLAG_T, "absent"}, {FLAG_S, "absent"}}, false, 0},
        {"a deleting line", {{FLAG_S, "absent"}, {FLAG_S | FLAG_D, "absent"}}, true, 0},
        {"a deleting line without copy", {{FLAG_S | FLAG_N | FLAG_D, "absent"}}, true, 0},
        {"a header hit copies the text", {{FLAG_S, "message 2"}}, false, 1},
        {"a text line reads every text", {{FLAG_M, "absent"}}, false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        base = FakeBase{};
        area.topics.clear();
        addMessages(3);
        for (const Line& line : c.lines) addLine(line.flags, line.keyword, "out.txt");
        scanArea();
        EXPECT_EQ(base.deletionsExpected, c.deletions ? 1 : 0);
        EXPECT_EQ(base.textLengthCalls, c.textLengthCalls);
    }
}

TEST_F(AreaScanTest, MaximumRuleCountsVisitsIncludingFailedOpens) {
    struct Case {
        // Upper limit on visits: -1 means no limit and 0 means that no message is opened.
        int16_t maximum;
        Numbers opened;
    } cases[] = {
        {10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {0, {}},
        {-1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {3, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        base = FakeBase{};
        addMessages(12);
        base.messages[1].openable = false;  // numbers that fail still count
        area.maxMessages = c.maximum;
        scanArea();
        // The opened list records attempts, so message 2 appears in it although it cannot be
        // opened. With a maximum of 3 the scan therefore ends at 3 and does not go on to 4 to make
        // up for the failure.
        EXPECT_EQ(base.opened, c.opened) << c.maximum;
    }
}

// Frames are due at visits 1, 6, 11, 16 and 21. Visit 11 fails to open and draws nothing, which
// leaves four: a bar at 1, a slash at 6, a backslash at 16 and a bar at 21. The backspace after
// each frame lets the next output overwrite it.
TEST_F(AreaScanTest, SpinnerEveryFifthVisit) {
    addMessages(22);
    base.messages[10].openable = false;  // visit 11 writes nothing
    scanArea();
    EXPECT_EQ(console.text(), "|\b/\b\\\b|\b");
}

TEST_F(AreaScanTest, NoSpinnerOffATerminalOrWhenQuiet) {
    addMessages(22);
    reporter.setQuiet(true);
    scanArea();
    EXPECT_EQ(console.text(), "");

    StringConsole captured;  // a file or a pipe
    Reporter plain(captured, [] { return std::tm{}; });
    KitchenSink other;
    scanAreaInto(other, nullptr, &plain);
    EXPECT_EQ(captured.text(), "");
    EXPECT_EQ(base.opened.size(), 44u);  // both scans visited every message
}

// The error takes the place of message 2 between the two hits, and the scan goes on to message 3.
// A line with F and no expression hits on attributes alone and is reported as "Floobydust".
TEST_F(AreaScanTest, HeaderReadErrorIsReportedAndSkipped) {
    addMessages(3);
    base.messages[1].headerFails = true;
    addLine(FLAG_F | FLAG_L | FLAG_N, "");
    scanArea();
    EXPECT_EQ(reports(), (std::vector<std::string>{"#Found in #1: Floobydust", "!Error reading msghdr#2",
                                                   "#Found in #3: Floobydust"}));
    // The message whose header could not be read has to be closed like the others, or this count
    // would stay above 0.
    EXPECT_EQ(base.openMessages, 0);
}

TEST_F(AreaScanTest, DateDumpFormat) {
    FakeMessage m;
    // A DOS time stores the seconds divided by two, so the seconds here are even and come back
    // unchanged in the dump.
    m.written = dosStamp(1994, 3, 5, 13, 7, 42);
    m.arrived = dosStamp(2001, 12, 24, 8, 0, 2);
    m.asciiDate = "05 Mar 94  13:07:42";
    base.messages = {m};
    settings.dateDebug = true;
    settings.dateWindow = DateWindow::Today;  // not selected: the dump is printed all the same
    scanArea();
    // The bar and backspace are the spinner frame of visit 1. Dates print as month-day-year, and
    // the ASCII stamp is printed as the message holds it.
    EXPECT_EQ(console.text(),
              "|\b"
              "Msg #1   : Date written: 13:07:42  03-05-1994\n"
              "           Date arrived: 08:00:02  12-24-2001\n"
              "            ASCII stamp: 05 Mar 94  13:07:42\n\n");
}

// Only the calendar day of arrival is compared, so 23:59:58 still belongs to Today. Yesterday has
// to step back over month and year ends: from 1 March 2024 it is 29 February, from 1 March 2100 it
// is 28 February, and from 1 January 2025 it is 31 December 2024 but not 31 December 2025.
TEST(DateWindow, AllTodayYesterday) {
    struct Case {
        std::tm start;
        DateWindow window;
        vellum::DosStamp arrived;
        bool selected;
    } cases[] = {
        {localDate(1994, 3, 5), DateWindow::All, dosStamp(1985, 1, 1), true},
        {localDate(1994, 3, 5), DateWindow::Today, dosStamp(1994, 3, 5, 23, 59, 58), true},
        {localDate(1994, 3, 5), DateWindow::Today, dosStamp(1994, 3, 4), false},
        {localDate(1994, 3, 5), DateWindow::Today, dosStamp(1995, 3, 5), false},
        {localDate(1994, 3, 5), DateWindow::Yesterday, dosStamp(1994, 3, 4, 0, 0, 0), true},
        {localDate(1994, 3, 5), DateWindow::Yesterday, dosStamp(1994, 3, 5), false},
        {localDate(2024, 3, 1), DateWindow::Yesterday, dosStamp(2024, 2, 29), true},  // leap year
        {localDate(2024, 3, 1), DateWindow::Yesterday, dosStamp(2024, 2, 28), false},
        {localDate(2023, 3, 1), DateWindow::Yesterday, dosStamp(2023, 2, 28), true},
        {localDate(2000, 3, 1), DateWindow::Yesterday, dosStamp(2000, 2, 29), true},  // divisible by 400
        {localDate(2100, 3, 1), DateWindow::Yesterday, dosStamp(2100, 2, 28), true},  // by 100, not 400
        {localDate(2025, 1, 1), DateWindow::Yesterday, dosStamp(2024, 12, 31), true},
        {localDate(2025, 1, 1), DateWindow::Yesterday, dosStamp(2025, 12, 31), false},
        {localDate(2025, 5, 1), DateWindow::Yesterday, dosStamp(2025, 4, 30), true},
        {localDate(2025, 8, 1), DateWindow::Yesterday, dosStamp(2025, 7, 31), true},
        {localDate(2025, 8, 1), DateWindow::Yesterday, dosStamp(2025, 7, 30), false},
    };
    // The failure text unpacks both dates. tm_year counts from 1900 and tm_mon from 0, while the
    // DOS date keeps the year since 1980 above bit 8, the month in bits 5-8 and the day in bits
    // 0-4. For example, 22621 is year 44, month 2, day 29: 2024-2-29.
    for (const auto& c : cases)
        EXPECT_EQ(inDateWindow(c.window, c.arrived, c.start), c.selected)
            << c.start.tm_year + 1900 << "-" << c.start.tm_mon + 1 << "-" << c.start.tm_mday << " arrived "
            << (c.arrived.date >> 9) + 1980 << "-" << ((c.arrived.date >> 5) & 15) << "-" << (c.arrived.date & 31);
}

TEST_F(AreaScanTest, WindowUsesStartTimeAndDateArrived) {
    // Yesterday is 29 February here. Message 1 was written that day and message 2 arrived that
    // day, so the single report for #2 shows that the arrival date decides. Going by the written
    // date would give #1 instead.
    start = localDate(2024, 3, 1, 0, 0, 1);
    clock = localDate(1994, 3, 5);  // the report clock differs: only the start time counts
    FakeMessage m;
    m.written = dosStamp(2024, 2, 29);
    m.arrived = dosStamp(2024, 2, 28);  // written yesterday, arrived the day before
    base.messages.push_back(m);
    m.written = dosStamp(2024, 2, 27);
    m.arrived = dosStamp(2024, 2, 29, 23, 0, 0);
    base.messages.push_back(m);
    settings.dateWindow = DateWindow::Yesterday;
    addLine(FLAG_F | FLAG_L | FLAG_N, "");
    scanArea();
    EXPECT_EQ(reports(), (std::vector<std::string>{"#Found in #2: Floobydust"}));
}

// A *.MSG-like area: deleted numbers stay gaps, the scan goes on with the
// next number, and the sink has every copy before it is asked to let the
// original go.
TEST_F(AreaScanTest, DeletionInMsgAreaAfterCopiesReachTheDisk) {
    addMessages(4);
    base.messages[1].text = "second message body\r";
    base.messages[2].text = "third message body\r";
    addLine(FLAG_S | FLAG_D | FLAG_L, "message & 2 | message & 3", "hits.txt");
    std::vector<std::string> onDiskAtDelete;
    base.deleteHook = [&](uint32_t) {
        onDiskAtDelete.push_back(sink.copies[out("hits.txt")]);
        return true;
    };
    sink.writeFiles = true;
    scanArea();
    EXPECT_EQ(base.deleted, (Numbers{2, 3}));
    EXPECT_EQ(base.opened, (Numbers{1, 2, 3, 4}));
    ASSERT_EQ(onDiskAtDelete.size(), 2u);
    EXPECT_NE(onDiskAtDelete[0].find("second message body"), std::string::npos);
    EXPECT_NE(onDiskAtDelete[1].find("third message body"), std::string::npos);
    // Each deletion names its copy and the size of the topic file with it.
    ASSERT_EQ(base.deletionRecords.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(base.deletionRecords[i].copies.size(), 1u);
        EXPECT_EQ(base.deletionRecords[i].copies[0].path, out("hits.txt"));
        EXPECT_EQ(base.deletionRecords[i].copies[0].size, onDiskAtDelete[i].size());
    }
    EXPECT_EQ(reports(),
              (std::vector<std::string>{"#Found in #2: Message & 2 (Deleted)", "#Found in #3: Message & 3 (Deleted)"}));
    EXPECT_EQ(sink.events, (std::vector<std::string>{
                               "begin /areas/test",
                               "examined #1 lines 1",
                               "hit #2 line 0 term 1 in subject at 14: 2 copy",
                               "examined #2 lines 1",
                               "may delete #2 copied",
                               "deleted #2",
                               "hit #3 line 0 term 3 in subject at 14: 3 copy",
                               "examined #3 lines 1",
                               "may delete #3 copied",
                               "deleted #3",
                               "examined #4 lines 1",
                               "finish /areas/test",
                           }));
}

// A JAM-like area: after a deletion the same number is scanned again while
// the visit count goes on.
TEST_F(AreaScanTest, DeletionInDollarAreaScansSameNumberAgain) {
    area.path = "$/areas/jam";
    base.shifting = true;
    addMessages(4);
    base.messages[1].subject = "kill b";
    base.messages[2].subject = "kill c";
    addLine(FLAG_S | FLAG_D | FLAG_N | FLAG_L, "kill");
    scanArea();
    // Visit 2 deletes "kill b" and "kill c" moves down to 2; visit 3 deletes that and "message 4"
    // moves down to 2; visit 4 reads it. The reports below name visits 2 and 3, although both
    // deletions were of number 2.
    EXPECT_EQ(base.opened, (Numbers{1, 2, 2, 2}));
    EXPECT_EQ(base.deleted, (Numbers{2, 2}));
    ASSERT_EQ(base.messages.size(), 2u);
    EXPECT_EQ(base.messages[1].subject, "message 4");
    EXPECT_EQ(reports(), (std::vector<std::string>{"#Found in #2: Kill (Deleted)", "#Found in #3: Kill (Deleted)"}));
}

// After deletions in a '$' area the number passed to the library lags the
// visit count: the date dump and the hit report count visits, the header
// and text errors name the number that was opened.
TEST_F(AreaScanTest, DollarAreaReportsNumberOrVisitAsEachReportSays) {
    area.path = "$/areas/jam";
    base.shifting = true;
    addMessages(5);
    base.messages[0].subject = "kill a";
    base.messages[1].subject = "kill b";
    base.messages[2].headerFails = true;
    base.messages[3].lengthOverride = 70000;
    base.messages[4].text = "the body\r";
    addLine(FLAG_S | FLAG_D | FLAG_N | FLAG_L, "kill");
    addLine(FLAG_M | FLAG_N | FLAG_L, "body");
    settings.dateDebug = true;
    scanArea();
    // Visits 1 and 2 each delete number 1, so from then on the number opened is the visit count
    // less 2: visit 3 opens 1, visit 4 opens 2 and visit 5 opens 3.
    EXPECT_EQ(base.opened, (Numbers{1, 1, 1, 2, 3}));
    EXPECT_EQ(reports(), (std::vector<std::string>{"#Found in #1: Kill (Deleted)", "#Found in #2: Kill (Deleted)",
                                                   "!Error reading msghdr#1", "!Not enough memory to read message #2!",
                                                   "#Found in #5: Body"}));
    std::vector<std::string> dumped;
    const std::string& text = console.text();
    // The capital M finds only the dump headings and not the "msghdr#" of the error report. Visit
    // 3 is absent from the result because its header could not be read, so there were no dates to
    // print.
    for (size_t at = text.find("Msg #"); at != std::string::npos; at = text.find("Msg #", at + 1))
        dumped.push_back(text.substr(at, 9));
    EXPECT_EQ(dumped, (std::vector<std::string>{"Msg #1   ", "Msg #2   ", "Msg #4   ", "Msg #5   "}));
}

TEST_F(AreaScanTest, FailedDeleteIsReportedAndMessageKept) {
    for (const char* path : {"/areas/msg", "$/areas/jam"}) {
        base = FakeBase{};
        console.clear();
        area.path = path;
        // Only the '$' area renumbers after a deletion, so the fake base has to follow the kind of
        // path under test.
        base.shifting = path[0] == '$';
        addMessages(3);
        base.messages[1].subject = "kill me";
        // Returning false makes the deletion fail, here for number 2 alone.
        base.deleteHook = [](uint32_t number) { return number != 2; };
        area.maxMessages = 10;  // a scan stuck on one number fails instead of hanging
        area.topics.clear();
        addLine(FLAG_S | FLAG_D | FLAG_N, "kill");
        scanArea();
        // No step back after a failed delete: each number once, no loop.
        EXPECT_EQ(base.opened, (Numbers{1, 2, 3})) << path;
        EXPECT_TRUE(base.deleted.empty()) << path;
        EXPECT_EQ(base.messages.size(), 3u);
        // The line has no L, so the hit itself is not reported and the error stands alone.
        EXPECT_EQ(reports(), (std::vector<std::string>{"!Error deleting message #2!"})) << path;
    }
}

}  // namespace
}  // namespace sorvan::testing_scan
