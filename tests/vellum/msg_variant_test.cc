// The two meanings of the 8 bytes at offset 176 of a *.MSG header, the
// address kludges and the dates taken from them.
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "raw_msg.h"
#include "test_util.h"
#include "vellum/dates.h"
#include "vellum/vellum.h"

namespace sorvan::vellum::testing {
namespace {

// Packs a DOS date: day in bits 0-4, month in bits 5-8, years since 1980 from bit 9. For
// 1994-03-05 that is 5 + 96 + 7168 = 7269, a value that could equally be a zone number.
constexpr uint16_t date(int y, int m, int d) { return static_cast<uint16_t>(d | m << 5 | (y - 1980) << 9); }
// Packs a DOS time: half the seconds in bits 0-4, minutes from bit 5, hours from bit 11. Odd
// seconds are lost, so 07:06:05 comes back as 07:06:04.
constexpr uint16_t clock(int h, int m, int s) { return static_cast<uint16_t>(s / 2 | m << 5 | h << 11); }

// The time zone is fixed first because the files' modification times are set from local time and
// compared as local time again; the setting stays in force for the rest of the process.
TEST(MsgVariantTest, StampsOrZonesAndKludges) {
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    // File modification time of every message: 2024-03-01 08:00:00 local.
    const std::string mtime = "2024-03-01 08:00:00";
    // The rows pin down how the header is read. The words count as stamps when the first is a date
    // on the ASCII day, or a valid date while the ASCII date is unreadable; a valid date of
    // another day, such as 7268 for 1994-03-04, is taken as a zone.
    struct {
        const char* name;
        std::string dateTime;
        // As stamps, the four words are date and time written, then date and time arrived. As
        // zones and points, they are destination zone, origin zone, destination point, origin
        // point: {2, 1, 3, 4} gives origin 1:200/1.4 and destination 2:201/2.3.
        uint16_t extra[4];
        // INTL names the destination before the origin. In the row across the window's end, FMPT's
        // digits start at offset 4094, so just "12" of "12345" fits in the 4096 bytes and TOPT is
        // not seen. The literals are split before FMPT because F is a hex digit and would join the
        // \x01 escape.
        std::string text;
        // The arrival falls back to the file's modification time where the words are no stamps or
        // the arrival stamp is zero. The written time prefers a stamp to the ASCII date, which
        // shows in the row with 07:06:05: it expects second 04.
        std::string expected;  // orig|dest|written|arrived
    } cases[] = {
        {"stamps on the ASCII day",
         "05 Mar 94  13:07:42",
         {date(1994, 3, 5), clock(13, 7, 42), date(1994, 3, 6), clock(1, 2, 4)},
         "Hi\r",
         "0:200/1.0|0:201/2.0|1994-03-05 13:07:42|1994-03-06 01:02:04"},
        {"zones and points",
         "05 Mar 94  13:07:42",
         {2, 1, 3, 4},
         "Hi\r",
         "1:200/1.4|2:201/2.3|1994-03-05 13:07:42|2024-03-01 08:00:00"},
        {"zone that reads as a valid date of another day",
         "05 Mar 94  13:07:42",
         {date(1994, 3, 4), 1, 0, 0},
         "Hi\r",
         "1:200/1.0|" + std::to_string(date(1994, 3, 4)) + ":201/2.0|1994-03-05 13:07:42|2024-03-01 08:00:00"},
        {"stamps with no ASCII date",
         "garbage",
         {date(2001, 9, 8), clock(7, 6, 5), date(2001, 9, 9), clock(8, 0, 0)},
         "Hi\r",
         "0:200/1.0|0:201/2.0|2001-09-08 07:06:04|2001-09-09 08:00:00"},
        {"stamps with an empty arrival stamp",
         "08 Sep 01  07:06:05",
         {date(2001, 9, 8), clock(7, 6, 5), 0, 0},
         "Hi\r",
         "0:200/1.0|0:201/2.0|2001-09-08 07:06:04|2024-03-01 08:00:00"},
        {"kludges win over zones",
         "05 Mar 94  13:07:42",
         {2, 2, 7, 7},
         "\x01INTL 1:201/2 3:200/1\r\x01"
         "FMPT 9\r\x01TOPT 8\rHi\r",
         "3:200/1.9|1:201/2.8|1994-03-05 13:07:42|2024-03-01 08:00:00"},
        {"kludges behind AREA: and with LF",
         "05 Mar 94  13:07:42",
         {0, 0, 0, 0},
         "AREA:NET\r\n\x01INTL 1:201/2 3:200/1\r\n\x01"
         "FMPT 9\rHi\r",
         "3:200/1.9|1:201/2.0|1994-03-05 13:07:42|2024-03-01 08:00:00"},
        {"kludges after the text are not address kludges",
         "05 Mar 94  13:07:42",
         {2, 2, 0, 0},
         "Hi\r\x01INTL 1:201/2 3:200/1\r",
         "2:200/1.0|2:201/2.0|1994-03-05 13:07:42|2024-03-01 08:00:00"},
        {"kludges end at a NUL",
         "05 Mar 94  13:07:42",
         {2, 2, 0, 0},
         std::string("\x01INTL 1:201/2 3:200/1\r\0\x01"
                     "FMPT 9\rHi\r",
                     28),
         "3:200/1.0|1:201/2.0|1994-03-05 13:07:42|2024-03-01 08:00:00"},
        // Kludges are looked for in the first 4096 bytes of the text: a line
        // across that edge is read as far as it goes.
        {"a kludge across the end of the window",
         "05 Mar 94  13:07:42",
         {0, 0, 0, 0},
         "\x01" + std::string(4086, 'X') +
             "\r\x01"
             "FMPT 12345\r\x01TOPT 7\rHi\r",
         "0:200/1.12|0:201/2.0|1994-03-05 13:07:42|2024-03-01 08:00:00"},
        {"malformed INTL is ignored",
         "05 Mar 94  13:07:42",
         {2, 2, 0, 0},
         "\x01INTL 1:201 3:200/1\r\x01"
         "FMPT x\rHi\r",
         "2:200/1.0|2:201/2.0|1994-03-05 13:07:42|2024-03-01 08:00:00"},
        {"old date form",
         "Sat  5 Mar 94 13:07",
         {0, 0, 0, 0},
         "Hi\r",
         "0:200/1.0|0:201/2.0|1994-03-05 13:07:00|2024-03-01 08:00:00"},
        {"no date at all", "", {0, 0, 0, 0}, "Hi\r", "0:200/1.0|0:201/2.0|1980-00-00 00:00:00|2024-03-01 08:00:00"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        RawMsg raw;
        raw.dateTime = c.dateTime;
        for (int i = 0; i < 4; ++i) raw.extra[i] = c.extra[i];
        raw.text = c.text;
        // The number 2 leaves a gap at 1, so the checks below can tell the highest number, which
        // messageCount() gives, from the number of files.
        std::string file = dir / "2.msg";
        writeFile(file, raw.bytes());
        CalendarTime t{2024, 3, 1, 8, 0, 0};
        std::time_t stamp = localTimeStampOf(t);
        // The time is set after the file is written, since writing would move it to the present.
        ASSERT_TRUE(sorvan::testing_common::setFileTime(file, stamp));

        // Every way a scan comes by the addresses: completed after a header
        // read, taken from the text read behind it, or read with the header
        // when the area expects its texts.
        enum Route { AfterHeader, FromText, WithHeader };
        for (const Route route : {AfterHeader, FromText, WithHeader}) {
            SCOPED_TRACE(route == AfterHeader ? "after the header" : route == FromText ? "from the text" : "with it");
            // A fresh area for each route keeps one route from profiting from what another has
            // already read.
            auto area = openArea(dir.path(), TYPE_MSG);
            ASSERT_TRUE(area) << c.name;
            area->expectTexts(route == WithHeader);
            EXPECT_EQ(area->messageCount(), 2u) << c.name;
            EXPECT_FALSE(area->openMessage(1)) << c.name;
            auto m = area->openMessage(2);
            ASSERT_TRUE(m) << c.name;
            MessageHeader h;
            ASSERT_EQ(m->readMessage(&h, 0, 0, nullptr), 0u) << c.name;
            // Only an area that expects texts has the addresses ready with the header; on the
            // other two routes they are still to be completed.
            EXPECT_EQ(h.addressesPending, route != WithHeader) << c.name;
            if (route == FromText) {
                std::string text(m->textLength(), '\0');
                // The count is not compared with textLength(), because a text with a NUL inside
                // returns fewer bytes than are stored.
                ASSERT_NE(m->readMessage(nullptr, 0, m->textLength(), text.data()), READ_ERROR) << c.name;
            }
            // On the last route nothing is pending any more, and the call must still succeed and
            // leave the addresses as they are.
            ASSERT_TRUE(m->completeAddresses(h)) << c.name;
            EXPECT_FALSE(h.addressesPending) << c.name;
            std::string got = addressDump(h.origin) + "|" + addressDump(h.destination) + "|" +
                              stampDump(h.dateWritten) + "|" + stampDump(h.dateArrived);
            EXPECT_EQ(got, c.expected) << c.name;
            // 19 characters are what the header's 20-byte date field holds besides its closing
            // NUL.
            EXPECT_EQ(std::string(h.asciiDate), c.dateTime.substr(0, 19)) << c.name;
        }
    }
}

TEST(MsgVariantTest, NamesNumbersAndCaseOfExtensions) {
    ScratchDir dir;
    RawMsg raw;
    struct {
        const char* file;
        bool isMessage;
    } files[] = {{"2.msg", true},
                 {"7.MSG", true},
                 {"5.Msg", true},
                 {"010.msg", false},
                 {"0.msg", false},
                 {"3.msg.bak", false},
                 {"x3.msg", false},
                 {"99999999999.msg", false},
                 // The highest 32-bit number: a scan counting up to it could never stop.
                 {"4294967295.msg", false},
                 {"4.txt", false}};
    for (const auto& f : files) {
        // The subject repeats the file name, so a message that is opened tells which file it came
        // from.
        raw.subject = f.file;
        writeFile(dir / f.file, raw.bytes());
    }
    auto area = openArea(dir.path(), TYPE_MSG);
    ASSERT_TRUE(area);
    // This is the highest accepted number, not the three files accepted; counting "010.msg" as 10
    // would raise it.
    EXPECT_EQ(area->messageCount(), 7u);
    for (uint32_t n : {2u, 5u, 7u}) {
        auto m = area->openMessage(n);
        ASSERT_TRUE(m) << n;
        MessageHeader h;
        ASSERT_EQ(m->readMessage(&h, 0, 0, nullptr), 0u);
        // Comparing up to the dot, as in "7." for "7.MSG", checks the number and leaves the case
        // of the extension open.
        EXPECT_EQ(std::string(h.subject).substr(0, std::to_string(n).size() + 1), std::to_string(n) + ".");
    }
    // Numbers 3 and 4 occur only in rejected names, 1 and 6 are gaps, and 8 lies past the end.
    for (uint32_t n : {1u, 3u, 4u, 6u, 8u}) EXPECT_FALSE(area->openMessage(n)) << n;
}

// Two files of one number: the lower-case ".msg" is the message, whatever
// the order the directory lists them in; a deleted one is gone.
TEST(MsgVariantTest, LowerCaseNameWinsAndDeletedFilesAreGone) {
    ScratchDir dir;
    RawMsg raw;
    // Number 8 has three spellings, with the lower-case one written between the others, while 12
    // has no lower-case file and so must be found under its mixed-case name. This needs a file
    // system that tells case apart.
    for (const char* file : {"8.MSG", "8.msg", "8.mSg", "12.MsG", "3.msg"}) {
        raw.subject = file;
        writeFile(dir / file, raw.bytes());
    }
    auto area = openArea(dir.path(), TYPE_MSG);
    ASSERT_TRUE(area);
    EXPECT_EQ(area->messageCount(), 12u);
    struct {
        uint32_t number;
        const char* subject;
    } cases[] = {{8, "8.msg"}, {12, "12.MsG"}, {3, "3.msg"}};
    for (const auto& c : cases) {
        auto m = area->openMessage(c.number);
        ASSERT_TRUE(m) << c.number;
        MessageHeader h;
        ASSERT_EQ(m->readMessage(&h, 0, 0, nullptr), 0u);
        EXPECT_STREQ(h.subject, c.subject);
    }
    // The deletion relies on the loop above having opened and read message 12; a *.MSG area
    // refuses to delete a message that was not read.
    ASSERT_TRUE(area->deleteMessage(12));
    EXPECT_FALSE(std::filesystem::exists(dir / "12.MsG"));
    EXPECT_FALSE(area->openMessage(12));
    // With the file gone and the number no longer opening, a repeated deletion must fail, while
    // message 8 is unaffected.
    EXPECT_FALSE(area->deleteMessage(12));
    EXPECT_TRUE(area->openMessage(8));
}

TEST(MsgVariantTest, TextEndsAtTheFirstNul) {
    ScratchDir dir;
    RawMsg raw;
    // The length is given because a string built from the bare literal would stop at the NUL: 12
    // bytes of text, the NUL, then 14 bytes behind it make 27.
    raw.text = std::string("Visible\rtext\0hidden garbage", 27);
    writeFile(dir / "1.msg", raw.bytes());
    auto area = openArea(dir.path(), TYPE_MSG);
    ASSERT_TRUE(area);
    auto m = area->openMessage(1);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->textLength(), 27u);  // the stored bytes; the text is shorter
    std::string buffer(27, 'x');
    EXPECT_EQ(m->readMessage(nullptr, 0, 27, buffer.data()), 12u);
    // The buffer began as all 'x', so the 15 zeros show that the read clears the space after the
    // text and hands out nothing from behind the NUL.
    EXPECT_EQ(buffer, std::string("Visible\rtext", 12) + std::string(15, '\0'));
    EXPECT_EQ(m->readMessage(nullptr, 14, 5, buffer.data()), 0u);
    // Offset 8 is just after the carriage return, so 12 - 8 = 4 bytes remain of the 10 asked for.
    EXPECT_EQ(m->readMessage(nullptr, 8, 10, buffer.data()), 4u);
    EXPECT_EQ(buffer.substr(0, 4), "text");
    auto fresh = area->openMessage(1);  // a NUL not yet seen before the offset
    ASSERT_TRUE(fresh);
    // Offset 13 is one past the NUL and the bytes from there on contain none, so the reader has to
    // look at the earlier bytes to know that the text is already over.
    EXPECT_EQ(fresh->readMessage(nullptr, 13, 5, buffer.data()), 0u);
}

}  // namespace
}  // namespace sorvan::vellum::testing
