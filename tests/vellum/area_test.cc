// Behaviour of both area formats, one table of behaviours run over every
// format written by the writer.
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats.h"
#include "test_util.h"
#include "vellum/vellum.h"
#include "vellum/writer.h"

namespace sorvan::vellum::testing {
namespace {

// Messages with known contents are written to a scratch directory in each format from
// allFormats(), opened again through openArea and compared with what went in. samples() pairs a
// message for the writer with the header expected back, messagesOf() strips the expectations, and
// expectMessage() reads one number and checks header and text. After a deletion the later messages
// either move down or leave a gap, and the tests branch on shiftsOnDelete for that. The fixture
// sets the time zone first, because the expected headers hold wall-clock times. The last test
// covers appending, for JAM bases alone.
struct Sample {
    WrittenMessage message;
    std::string expectedHeader;  // headerDump form
};

NetAddress addr(uint16_t z, uint16_t n, uint16_t f, uint16_t p) { return NetAddress{z, n, f, p}; }

WrittenMessage message(std::string from, std::string to, std::string subject, NetAddress orig, NetAddress dest,
                       uint32_t attribute, std::time_t written, std::time_t arrived, std::string text) {
    WrittenMessage m;
    m.from = std::move(from);
    m.to = std::move(to);
    m.subject = std::move(subject);
    m.orig = orig;
    m.dest = dest;
    m.attribute = attribute;
    m.written = written;
    m.arrived = arrived;
    m.text = std::move(text);
    return m;
}

// Netmail with the kludges that carry zones and points, so that every
// format (also *.MSG with stamps) holds the full addresses.
std::vector<Sample> samples() {
    // Both are longer than a header gives back: of the 40 and 80 characters written, the expected
    // header keeps 35 and 71.
    std::string longName(40, 'N');
    std::string longSubject(80, 'S');
    // The INTL line names the destination before the origin, and the points travel apart: INTL
    // 2:200/100 2:200/1 with FMPT 5 gives origin 2:200/1.5, while TOPT 5 in the second sample
    // belongs to the destination. Attributes appear in decimal, so 0x0081 is expected as 129 and
    // 0x1A02 as 6658. The first literal is split before FMPT because F is a hex digit and would
    // otherwise be taken into the escape \x01. The third sample has arrival time 0, for which the
    // written time is expected back, and a byte 0x8d that must survive inside the text.
    return {
        {message("John Doe", "Sysop", "Hello", addr(2, 200, 1, 5), addr(2, 200, 100, 0), 0x0081,
                 wallClock(2024, 2, 29, 13, 7, 42), wallClock(2024, 3, 1, 8, 0, 0),
                 "\x01INTL 2:200/100 2:200/1\r\x01"
                 "FMPT 5\rHello there.\r"),
         "John Doe|Sysop|Hello|2:200/1.5|2:200/100.0|129|2024-02-29 13:07:42|2024-03-01 08:00:00|29 Feb 24  13:07:42"},
        {message("Jane Roe", "John Doe", "Re: Hello", addr(1, 123, 456, 0), addr(2, 200, 1, 5), 0x1A02,
                 wallClock(1999, 12, 31, 23, 59, 58), wallClock(2000, 1, 1, 0, 0, 10),
                 "\x01INTL 2:200/1 1:123/456\r\x01TOPT 5\rLine one\rLine two\r"),
         "Jane Roe|John Doe|Re: Hello|1:123/456.0|2:200/1.5|6658|1999-12-31 23:59:58|2000-01-01 00:00:10|31 Dec 99  "
         "23:59:58"},
        {message(longName, "All", longSubject, addr(3, 640, 1, 0), addr(3, 640, 2, 0), 0x0108,
                 wallClock(2025, 7, 4, 9, 30, 0), 0, "\x01INTL 3:640/2 3:640/1\rPlain\x8dtext.\r"),
         std::string(35, 'N') + "|All|" + std::string(71, 'S') +
             "|3:640/1.0|3:640/2.0|264|2025-07-04 09:30:00|2025-07-04 09:30:00|04 Jul 25  09:30:00"},
    };
}

// Copies in order, so element i becomes message i + 1 in a new area and a test can change the
// result without touching its expectations.
std::vector<WrittenMessage> messagesOf(const std::vector<Sample>& s) {
    std::vector<WrittenMessage> out;
    for (const auto& x : s) out.push_back(x.message);
    return out;
}

class AreaTest : public ::testing::Test {
protected:
    // Fixes the zone whatever the machine uses, since the expected headers spell out local times;
    // tzset() makes the C library take up the changed variable. The setting stays in the process
    // after the test.
    void SetUp() override {
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
    }
};

void expectMessage(AreaHandle& area, uint32_t number, const Sample& sample, const char* format) {
    MessageHeader h;
    std::string text;
    // A failed ASSERT here returns from this helper and not from the calling test, so the test
    // goes on to its next check.
    ASSERT_TRUE(readWhole(area, number, h, text)) << format << " #" << number;
    EXPECT_EQ(headerDump(h), sample.expectedHeader) << format << " #" << number;
    EXPECT_EQ(text, sample.message.text) << format << " #" << number;
}

TEST_F(AreaTest, RoundTripsEveryField) {
    for (const Format& f : allFormats()) {
        ScratchDir dir;
        auto s = samples();
        std::string path = f.write(dir.path(), messagesOf(s));
        auto area = openArea(path, f.type);
        ASSERT_TRUE(area) << f.name;
        ASSERT_EQ(area->messageCount(), 3u) << f.name;
        for (uint32_t n = 1; n <= 3; ++n) expectMessage(*area, n, s[n - 1], f.name);
        area->closeArea();
    }
}

TEST_F(AreaTest, NumbersOutsideTheAreaFail) {
    for (const Format& f : allFormats()) {
        ScratchDir dir;
        auto area = openArea(f.write(dir.path(), messagesOf(samples())), f.type);
        ASSERT_TRUE(area) << f.name;
        EXPECT_FALSE(area->openMessage(0)) << f.name;
        EXPECT_FALSE(area->openMessage(4)) << f.name;
        EXPECT_FALSE(area->deleteMessage(0)) << f.name;
        EXPECT_FALSE(area->deleteMessage(4)) << f.name;
        EXPECT_EQ(area->messageCount(), 3u) << f.name;
    }
}

TEST_F(AreaTest, DeletionRemovesOneMessageAndNumbersFollowTheFormat) {
    for (const Format& f : allFormats()) {
        ScratchDir dir;
        auto s = samples();
        std::string path = f.write(dir.path(), messagesOf(s));
        auto area = openArea(path, f.type);
        ASSERT_TRUE(area) << f.name;
        ASSERT_TRUE(area->openMessage(2)) << f.name;  // only a message that was read is deleted
        ASSERT_TRUE(area->deleteMessage(2)) << f.name;
        // The first pass checks the handle that made the deletion, the second a handle opened
        // afresh from the files, so a change held only in memory would show up.
        for (int pass = 0; pass < 2; ++pass) {
            if (f.shiftsOnDelete) {
                ASSERT_EQ(area->messageCount(), 2u) << f.name;
                expectMessage(*area, 1, s[0], f.name);
                expectMessage(*area, 2, s[2], f.name);
            } else {
                // The count stays 3 because the numbers stay: 2 is now a gap that can be neither
                // opened nor deleted again, and the third message is still 3.
                ASSERT_EQ(area->messageCount(), 3u) << f.name;
                expectMessage(*area, 1, s[0], f.name);
                EXPECT_FALSE(area->openMessage(2)) << f.name;
                EXPECT_FALSE(area->deleteMessage(2)) << f.name;
                expectMessage(*area, 3, s[2], f.name);
            }
            area = openArea(path, f.type);  // the base on disk says the same
            ASSERT_TRUE(area) << f.name;
        }
    }
}

TEST_F(AreaTest, OpenMessageSurvivesDeletionOfAnother) {
    for (const Format& f : allFormats()) {
        ScratchDir dir;
        auto s = samples();
        auto area = openArea(f.write(dir.path(), messagesOf(s)), f.type);
        ASSERT_TRUE(area) << f.name;
        // Opened before the deletion and used after it; it has to go on meaning the third message
        // even where the number 3 no longer exists.
        auto third = area->openMessage(3);
        ASSERT_TRUE(third) << f.name;
        ASSERT_TRUE(area->openMessage(1)) << f.name;
        ASSERT_TRUE(area->deleteMessage(1)) << f.name;
        EXPECT_EQ(area->messageCount(), f.shiftsOnDelete ? 2u : 3u) << f.name;
        MessageHeader h;
        ASSERT_NE(third->readMessage(&h, 0, 0, nullptr), READ_ERROR) << f.name;
        ASSERT_TRUE(third->completeAddresses(h)) << f.name;
        EXPECT_EQ(headerDump(h), s[2].expectedHeader) << f.name;
        // From here on the message handle has to work without its area: the text below is read for
        // the first time after closing.
        area->closeArea();
        std::string text(third->textLength(), '\0');
        uint32_t got = third->readMessage(nullptr, 0, static_cast<uint32_t>(text.size()), text.data());
        ASSERT_NE(got, READ_ERROR) << f.name;
        // textLength() is used as the size of the buffer and the returned count as the real
        // length, so the comparison stops at got.
        EXPECT_EQ(text.substr(0, got), s[2].message.text) << f.name;
        third->closeMessage();
        EXPECT_EQ(third->readMessage(&h, 0, 0, nullptr), READ_ERROR) << f.name;
    }
}

TEST_F(AreaTest, TextReadsHonourOffsetAndCount) {
    for (const Format& f : allFormats()) {
        ScratchDir dir;
        auto s = samples();
        auto area = openArea(f.write(dir.path(), messagesOf(s)), f.type);
        ASSERT_TRUE(area) << f.name;
        auto m = area->openMessage(2);
        ASSERT_TRUE(m) << f.name;
        const std::string& text = s[1].message.text;
        EXPECT_EQ(m->readPosition(), 0u) << f.name;
        MessageHeader h;
        // A header read asks for zero bytes of text, so success is 0; failure would be READ_ERROR.
        EXPECT_EQ(m->readMessage(&h, 0, 0, nullptr), 0u) << f.name;
        char buffer[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
        // Five bytes from offset 3 fill buffer[0] to buffer[4] and leave the read position at 3 +
        // 5 = 8.
        EXPECT_EQ(m->readMessage(nullptr, 3, 5, buffer), 5u) << f.name;
        EXPECT_EQ(std::string(buffer, 5), text.substr(3, 5)) << f.name;
        EXPECT_EQ(buffer[5], 'x') << f.name;  // nothing beyond the count asked for
        EXPECT_EQ(m->readPosition(), 8u) << f.name;
        uint32_t last = static_cast<uint32_t>(text.size()) - 2;
        EXPECT_EQ(m->readMessage(nullptr, last, 8, buffer), 2u) << f.name;
        EXPECT_EQ(std::string(buffer, 2), text.substr(last)) << f.name;
        // An offset past the end counts as the end of the text and gives 0, not READ_ERROR.
        EXPECT_EQ(m->readMessage(nullptr, static_cast<uint32_t>(text.size()) + 10, 8, buffer), 0u) << f.name;
        // A *.MSG message reads from the start again after a rewind, as a
        // fresh one; a JAM message says it cannot.
        if (m->rewind()) {
            EXPECT_EQ(f.type, TYPE_MSG) << f.name;
            EXPECT_EQ(m->readPosition(), 0u) << f.name;
            EXPECT_EQ(m->readMessage(nullptr, m->readPosition(), 5, buffer), 5u) << f.name;
            EXPECT_EQ(std::string(buffer, 5), text.substr(0, 5)) << f.name;
        } else {
            EXPECT_EQ(f.type, TYPE_JAM) << f.name;
        }
    }
}

// A *.MSG message read whole (texts expected) can let its file go and
// reads on from memory, the same bytes; a JAM message keeps its files.
TEST_F(AreaTest, AMessageReadWholeReadsTheSameAfterItsFileIsReleased) {
    for (const Format& f : allFormats()) {
        ScratchDir dir;
        auto s = samples();
        auto area = openArea(f.write(dir.path(), messagesOf(s)), f.type);
        ASSERT_TRUE(area) << f.name;
        area->expectTexts(true);
        auto m = area->openMessage(2);
        ASSERT_TRUE(m) << f.name;
        MessageHeader before, after;
        // Both buffers are 8 bytes longer than the text and start with the same filler, so
        // comparing them whole also shows a second read that writes more or fewer bytes than the
        // first.
        std::string text(s[1].message.text.size() + 8, 'x'), again = text;
        ASSERT_NE(m->readMessage(&before, 0, static_cast<uint32_t>(text.size()), text.data()), READ_ERROR) << f.name;
        const bool released = m->releaseFile();
        EXPECT_EQ(released, f.type == TYPE_MSG) << f.name;
        if (!released) continue;
        ASSERT_TRUE(m->rewind()) << f.name;
        ASSERT_NE(m->readMessage(&after, m->readPosition(), static_cast<uint32_t>(again.size()), again.data()),
                  READ_ERROR)
            << f.name;
        EXPECT_EQ(again, text) << f.name;
        EXPECT_EQ(std::string(after.subject), std::string(before.subject)) << f.name;
        EXPECT_EQ(std::string(after.senderName), std::string(before.senderName)) << f.name;
        EXPECT_TRUE(m->completeAddresses(after)) << f.name;
        EXPECT_TRUE(m->completeAddresses(before)) << f.name;
        EXPECT_EQ(after.origin.zone, before.origin.zone) << f.name;
        EXPECT_EQ(after.origin.point, before.origin.point) << f.name;
        m->closeMessage();
        EXPECT_EQ(m->readMessage(&after, 0, 0, nullptr), READ_ERROR) << f.name;
    }
}

TEST_F(AreaTest, MessagesWrittenAsDeletedAreNotCounted) {
    for (const Format& f : allFormats()) {
        ScratchDir dir;
        auto s = samples();
        auto messages = messagesOf(s);
        messages[1].deleted = true;
        auto area = openArea(f.write(dir.path(), messages), f.type);
        ASSERT_TRUE(area) << f.name;
        if (f.shiftsOnDelete) {
            ASSERT_EQ(area->messageCount(), 2u) << f.name;
            expectMessage(*area, 2, s[2], f.name);
        } else {
            ASSERT_EQ(area->messageCount(), 3u) << f.name;
            EXPECT_FALSE(area->openMessage(2)) << f.name;
            expectMessage(*area, 3, s[2], f.name);
        }
    }
}

// hasMessage agrees with the count, whether it is asked before the count
// (a JAM base then numbers only as far as asked) or after it.
TEST_F(AreaTest, HasMessageAgreesWithTheCount) {
    for (const Format& f : allFormats()) {
        for (bool countFirst : {false, true}) {
            ScratchDir dir;
            auto messages = messagesOf(samples());
            // The area now holds five messages, and after the next lines those at numbers 1 and 4
            // are deleted. Formats that shift count the three that are left; the others count up
            // to the highest number, 5.
            messages.push_back(messages[0]);
            messages.push_back(messages[1]);
            messages[0].deleted = true;
            messages[3].deleted = true;
            const std::string path = f.write(dir.path(), messages);
            const uint32_t expected = f.shiftsOnDelete ? 3u : 5u;
            auto area = openArea(path, f.type);
            ASSERT_TRUE(area) << f.name;
            if (countFirst) {
                EXPECT_EQ(area->messageCount(), expected) << f.name;
            }
            // The order goes down as well as up, so an answer must not depend on the numbers
            // having been asked in turn. With expected = 3 the sequence is 2, 1, 0, 3, 3, 4, 7, 1.
            // A gap counts as present: with expected = 5, number 1 is deleted and hasMessage(1) is
            // still true.
            for (uint32_t n : {2u, 1u, 0u, 3u, expected, expected + 1, 7u, 1u})
                EXPECT_EQ(area->hasMessage(n), n >= 1 && n <= expected) << f.name << " #" << n;
            EXPECT_EQ(area->messageCount(), expected) << f.name;
        }
    }
}

// The scan's walk: each number in turn, deleting as it goes (the number
// of a deleted JAM message is visited again). Every other message is
// deleted, out of many, and the base ends with exactly the others.
TEST_F(AreaTest, DeletingWhileWalkingKeepsEveryOtherMessage) {
    const int total = 301;
    std::vector<WrittenMessage> messages;
    for (int i = 0; i < total; ++i) {
        WrittenMessage m = messagesOf(samples())[0];
        m.subject = "Number " + std::to_string(i);
        m.deleted = i % 7 == 5;  // some already deleted
        messages.push_back(m);
    }
    auto keeps = [](int i) { return i % 2 == 0; };
    std::vector<std::string> expected;
    // Only the even indexes not deleted beforehand remain: 0 to 10 in steps of 2, then 14, because
    // 12 was written as deleted.
    for (int i = 0; i < total; ++i)
        if (!messages[i].deleted && keeps(i)) expected.push_back("Number " + std::to_string(i));
    // The count asked before the walk follows every deletion.
    for (const Format& f : allFormats())
        for (bool counted : {false, true}) {
            ScratchDir dir;
            const std::string path = f.write(dir.path(), messages);
            auto area = openArea(path, f.type);
            ASSERT_TRUE(area) << f.name;
            const uint32_t count = counted ? area->messageCount() : 0;
            uint32_t deletions = 0;
            for (uint32_t n = 1; area->hasMessage(n); ++n) {
                auto m = area->openMessage(n);
                if (!m) continue;  // a gap in the numbers
                MessageHeader h;
                ASSERT_NE(m->readMessage(&h, 0, 0, nullptr), READ_ERROR) << f.name;
                m->closeMessage();
                // "Number " is 7 characters long, so the rest of the subject is the index: "Number
                // 13" gives 13.
                const int i = std::stoi(std::string(h.subject).substr(7));
                if (keeps(i)) continue;
                ASSERT_TRUE(area->deleteMessage(n)) << f.name << " #" << n;
                ++deletions;
                // The next message has taken over number n, and the loop's ++n comes back to it.
                // At n = 1 this gives 0 for a moment and then 1 again, so the unsigned value does
                // not wrap.
                if (f.shiftsOnDelete) --n;
                if (counted) {
                    EXPECT_EQ(area->messageCount(), f.shiftsOnDelete ? count - deletions : count)
                        << f.name << " #" << n;
                }
            }
            for (int pass = 0; pass < 2; ++pass) {
                std::vector<std::string> left;
                for (uint32_t n = 1; n <= area->messageCount(); ++n) {
                    MessageHeader h;
                    std::string text;
                    // Gaps fail to read and are passed over; a message lost by mistake would then
                    // be missing from left and fail the comparison.
                    if (readWhole(*area, n, h, text)) left.push_back(h.subject);
                }
                EXPECT_EQ(left, expected) << f.name << " pass " << pass;
                area = openArea(path, f.type);  // the base on disk says the same
                ASSERT_TRUE(area) << f.name;
            }
        }
}

TEST_F(AreaTest, EmptyAreasOpenWithNoMessages) {
    for (const Format& f : allFormats()) {
        ScratchDir dir;
        std::string path = f.write(dir.path(), {});
        EXPECT_EQ(areaExists(f.type, path), 1) << f.name;
        auto area = openArea(path, f.type);
        ASSERT_TRUE(area) << f.name;
        EXPECT_EQ(area->messageCount(), 0u) << f.name;
        EXPECT_FALSE(area->openMessage(1)) << f.name;
    }
}

TEST_F(AreaTest, ExistenceNeedsTheRightKindOfArea) {
    for (const Format& f : allFormats()) {
        ScratchDir dir;
        std::string path = f.write(dir.path(), messagesOf(samples()));
        int other = f.type == TYPE_MSG ? TYPE_JAM : TYPE_MSG;
        EXPECT_EQ(areaExists(f.type, path), 1) << f.name;
        EXPECT_EQ(areaExists(other, path), 0) << f.name;
        EXPECT_FALSE(openArea(path, other)) << f.name;
        EXPECT_EQ(areaExists(f.type, path + "x"), 0) << f.name;
        EXPECT_FALSE(openArea(path + "x", f.type)) << f.name;
        // A type number that openArea does not know fails even on a path that holds an area.
        EXPECT_FALSE(openArea(path, 3)) << f.name;
    }
}

TEST_F(AreaTest, MultiMegabyteTextIsReadWhole) {
    std::string big;
    for (int i = 0; big.size() < 5'000'000; ++i) big += "Line " + std::to_string(i) + " of a very long text.\r";
    for (const Format& f : allFormats()) {
        ScratchDir dir;
        auto s = samples();
        // The new text has no INTL line, so only the text is compared below, not the header.
        s[0].message.text = big;
        auto area = openArea(f.write(dir.path(), messagesOf(s)), f.type);
        ASSERT_TRUE(area) << f.name;
        MessageHeader h;
        std::string text;
        ASSERT_TRUE(readWhole(*area, 1, h, text)) << f.name;
        EXPECT_EQ(text, big) << f.name;
    }
}

}  // namespace
}  // namespace sorvan::vellum::testing

namespace sorvan::vellum::testing {
namespace {

TEST_F(AreaTest, JamAppendAddsBehindTheExistingMessages) {
    for (bool upper : {false, true}) {
        ScratchDir dir;
        auto s = samples();
        std::string base = dir / "base";
        ASSERT_TRUE(writeJamBase(base, messagesOf(s), JamWriteOptions{false, upper}).ok());
        {
            // The inner scope destroys the area handle before the append works on the same files.
            auto area = openArea(base, TYPE_JAM);
            ASSERT_TRUE(area);
            ASSERT_TRUE(area->deleteMessage(1));
        }
        std::vector<WrittenMessage> more = {s[0].message, s[1].message};
        // Index 0 is added as deleted. The base then has five records, of which the old first and
        // the new first are deleted, leaving s[1], s[2] and s[1] again as 1 to 3.
        more[0].deleted = true;
        const sorvan::Status appended = appendJamBase(base, more, JamWriteOptions{false, upper});
        ASSERT_TRUE(appended.ok()) << appended.reason();
        auto area = openArea(base, TYPE_JAM);
        ASSERT_TRUE(area);
        ASSERT_EQ(area->messageCount(), 3u);
        expectMessage(*area, 1, s[1], "append");
        expectMessage(*area, 2, s[2], "append");
        expectMessage(*area, 3, s[1], "append");
        std::string jhr = readFile(base + (upper ? ".JHR" : ".jhr"));
        EXPECT_EQ(static_cast<uint8_t>(jhr[12]), 3);  // ActiveMsgs
        EXPECT_EQ(static_cast<uint8_t>(jhr[8]), 5);   // ModCounter: 3 written, 1 deletion, 1 append
        // Deleted messages keep their index records of 8 bytes: 3 written and 2 appended make 5 *
        // 8 = 40.
        EXPECT_EQ(readFile(base + (upper ? ".JDX" : ".jdx")).size(), 5u * 8);
    }
    // Appending needs an existing base; without one the status is an I/O error whose reason
    // carries the path and the system's text.
    const sorvan::Status missing = appendJamBase("/nonexistent/base", {}, {});
    EXPECT_TRUE(missing.isIoError());
    EXPECT_EQ(missing.reason(), "no JAM base at /nonexistent/base: No such file or directory");
}

}  // namespace
}  // namespace sorvan::vellum::testing
