// The description language of the mkareas tool, and the bundled example
// description, which must build areas that vellum reads back.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mkareas/description.h"
#include "../vellum/test_util.h"
#include "vellum/vellum.h"

namespace sorvan::vellum::testing {
namespace {

// The day after a leap day, so that "yesterday" has to cross a month's end and land on 29
// February.
const mkareas::Today TODAY{2024, 3, 1};

// One text goes through most of the language: two areas of different kinds, options, comments, a
// CR before the newline, relative and absolute dates, and a body.
TEST(MkareasTest, ParsesAreasMessagesAndRelativeDates) {
    const std::string text =
        "# comment\n"
        "area msg net first 5 zones upper\n"
        "message\n"
        "from: A B\r\n"
        "to: C\n"
        "subject:  Hi there  \n"
        "orig: 2:200/1.5\n"
        "dest: 1:2/3@fidonet\n"
        "attr: Pvt crash KILL urq\n"
        "written: yesterday 23:59:58\n"
        "arrived: today+1 00:00\n"
        "text:\n"
        "^AINTL 1:2/3 2:200/1\n"
        "  indented ^A line\n"
        "\n"
        ".\n"
        "area jam base raw\n"
        "message\n"
        "written: 1999-12-31 12:00\n"
        "deleted: yes\n";
    std::vector<mkareas::AreaDescription> areas;
    std::string error;
    ASSERT_TRUE(mkareas::parseDescription(text, TODAY, areas, error)) << error;
    ASSERT_EQ(areas.size(), 2u);
    const auto& a = areas[0];
    EXPECT_FALSE(a.jam);
    EXPECT_EQ(a.path, "net");
    EXPECT_EQ(a.firstNumber, 5u);
    EXPECT_EQ(a.msgOptions.extra, MsgExtra::ZonesPoints);
    EXPECT_TRUE(a.msgOptions.upperCaseNames);
    ASSERT_EQ(a.messages.size(), 1u);
    const auto& m = a.messages[0];
    // The CR after "A B" and the blanks around "Hi there" are gone; blanks inside a value stay.
    EXPECT_EQ(m.from + "|" + m.to + "|" + m.subject, "A B|C|Hi there");
    // The domain after `@' is dropped, and an address without a point gets point 0.
    EXPECT_EQ(addressDump(m.orig) + " " + addressDump(m.dest), "2:200/1.5 1:2/3.0");
    // The four words, in whatever case, set four bits: 0x8000 + 0x80 + 0x2 + 0x1.
    EXPECT_EQ(m.attribute, 0x8083u);
    EXPECT_EQ(m.written, wallClock(2024, 2, 29, 23, 59, 58));
    // "today+1" is 2 March; seconds left out count as 0.
    EXPECT_EQ(m.arrived, wallClock(2024, 3, 2, 0, 0, 0));
    // "^A" becomes the byte 1 only at the start of a line, so the indented one stays as two
    // characters. Each line ends in a CR, the empty one is a CR alone, and the closing `.' is not
    // part of the text.
    EXPECT_EQ(m.text, "\x01INTL 1:2/3 2:200/1\r  indented ^A line\r\r");
    EXPECT_TRUE(areas[1].jam);
    EXPECT_FALSE(areas[1].jamOptions.kludgesToSubfields);
    // at(0) throws if the list is empty, which also covers the plain index on the next line.
    EXPECT_TRUE(areas[1].messages.at(0).deleted);
    EXPECT_EQ(areas[1].messages[0].written, wallClock(1999, 12, 31, 12, 0, 0));
}

TEST(MkareasTest, RejectsMalformedLinesWithTheirNumber) {
    // The number is that of the offending line, or of the last line when the text is never closed.
    // Some rows are wrong only in context: `first' is an option for msg but not for jam, "200/1"
    // lacks the zone needed here, and 29 February does not exist in 2023.
    struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"message\n", "line 1: message before the first area"},
        {"area msg\n", "line 1: area needs a kind (msg or jam) and a path"},
        {"area quorble x\n", "line 1: unknown area kind `quorble'"},
        {"area jam x first 3\n", "line 1: unknown area option `first'"},
        {"area msg x\nfrom: y\n", "line 2: field outside a message"},
        {"area msg x\nmessage\norig: 2:200\n", "line 3: bad address `2:200'"},
        {"area msg x\nmessage\norig: 200/1\n", "line 3: bad address `200/1'"},
        {"area msg x\nmessage\nattr: Pvt Bogus\n", "line 3: bad attributes `Pvt Bogus'"},
        {"area msg x\nmessage\nwritten: 2023-02-29 10:00\n", "line 3: bad date `2023-02-29 10:00'"},
        {"area msg x\nmessage\nwritten: today-x 10:00\n", "line 3: bad date `today-x 10:00'"},
        {"area msg x\nmessage\nwritten: today 24:00\n", "line 3: bad date `today 24:00'"},
        {"area msg x\nmessage\ncolour: red\n", "line 3: unknown field `colour'"},
        {"area msg x\nmessage\ntext: hello\n", "line 3: the text starts on the line after `text:'"},
        {"area msg x\nmessage\ntext:\nno end\n", "line 4: text not ended by a line with a single `.'"},
        {"area msg x\nbogus\n", "line 2: unknown line `bogus'"},
    };
    for (const auto& c : cases) {
        std::vector<mkareas::AreaDescription> areas;
        std::string error;
        EXPECT_FALSE(mkareas::parseDescription(c.text, TODAY, areas, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(MkareasTest, TheExampleDescriptionBuildsReadableAreas) {
    std::vector<mkareas::AreaDescription> areas;
    std::string error;
    // The path is built from the source directory, so the test does not depend on where it is
    // started.
    ASSERT_TRUE(mkareas::parseDescription(readFile(std::string(SORVAN_SOURCE_DIR) + "/examples/areas.txt"), TODAY,
                                          areas, error))
        << error;
    ScratchDir dir;
    // The paths in the description are relative; putting the scratch directory in front keeps the
    // areas out of the working directory.
    for (auto& a : areas) a.path = dir / a.path;
    ASSERT_TRUE(mkareas::writeAreas(areas, error)) << error;
    struct {
        const char* path;
        int type;
        uint32_t count;
    } expected[] = {{"netmail", TYPE_MSG, 5}, {"echo/os2", TYPE_MSG, 5}, {"jam/fidotalk", TYPE_JAM, 5}};
    for (const auto& e : expected) {
        auto area = openArea(dir / e.path, e.type);
        // Has to stop the test, since the area is dereferenced from here on.
        ASSERT_TRUE(area) << e.path;
        EXPECT_EQ(area->messageCount(), e.count) << e.path;
        // Message 1 of the TYPE_MSG areas is left out of the check. With five messages that reads
        // 2 to 5 there and 1 to 5 in the JAM area.
        for (uint32_t n = e.type == TYPE_MSG ? 2 : 1; n <= area->messageCount(); ++n) {
            // Fresh for each message, so that a subject or text left from the one before cannot
            // satisfy the checks.
            MessageHeader h;
            std::string text;
            EXPECT_TRUE(readWhole(*area, n, h, text)) << e.path << " #" << n;
            EXPECT_NE(h.subject[0], '\0') << e.path << " #" << n;
            EXPECT_FALSE(text.empty()) << e.path << " #" << n;
        }
    }
}

}  // namespace
}  // namespace sorvan::vellum::testing
