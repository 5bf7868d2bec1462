// Interop with the crashmail tosser: packets written with crashwrite are
// tossed into a *.MSG netmail area, a *.MSG echo area and JAM echo areas,
// and vellum must return what the tosser stored. Deletions by vellum and
// by crashmaint must look alike, and the tosser must keep working on bases
// that vellum changed or its writer made. Skipped where the peer is not
// installed. The peer's clock is pinned with faketime.
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/crashmail.h"
#include "test_util.h"
#include "vellum/vellum.h"
#include "vellum/writer.h"

namespace sorvan::vellum::testing {
namespace {

using sorvan::testing_common::CrashmailSystem;
using sorvan::testing_common::Post;

// The peer's scratch directory, made before the system in it.
struct PeerDir {
    ScratchDir scratch_;
};

// A crashmail system in a scratch directory: AKA 2:200/100, netmail and
// echo area OS2 as *.MSG, echo areas FIDOTALK and MIRROR as JAM (MIRROR
// keeps 2 messages when maintained).
class Peer : private PeerDir, public CrashmailSystem {
public:
    Peer()
        : CrashmailSystem(scratch_.path(), "AREA \"OS2\" 2:200/100.0 MSG \"" + (scratch_ / "os2") +
                                               "\"\nEXPORT 2:200/1.0\nAREA \"FIDOTALK\" 2:200/100.0 JAM \"" +
                                               (scratch_ / "fidotalk") +
                                               "\"\nEXPORT 2:200/1.0\nAREA \"MIRROR\" 2:200/100.0 JAM \"" +
                                               (scratch_ / "mirror") + "\"\nEXPORT 2:200/1.0\nKEEPNUM 2\n") {}
    std::string echo() const { return scratch_ / "os2"; }
    std::string jam() const { return scratch_ / "fidotalk"; }
    std::string mirror() const { return scratch_ / "mirror"; }
};

class InteropTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = sorvan::testing_common::missingCrashmailTool();
        if (!missing.empty())
            GTEST_SKIP() << missing << " is not installed; interop with the crashmail tosser not tested";
        // Local time differs from UTC, so that mixing the two shows.
        ::setenv("TZ", "America/New_York", 1);
        ::tzset();
    }
};

std::string subjects(AreaHandle& area) {
    std::string out;
    for (uint32_t n = 1; n <= area.messageCount(); ++n) {
        MessageHeader h;
        std::string text;
        out += readWhole(area, n, h, text) ? std::string(h.subject) : std::string("?");
        out += ";";
    }
    return out;
}

std::string storedMsgText(const std::string& file) {
    std::string s = readFile(file).substr(190);
    return s.substr(0, s.find('\0'));
}

std::string localStampOfFile(const std::string& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    std::tm tm{};
    localtime_r(&st.st_mtime, &tm);
    char buffer[40];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:", &tm);
    int second = tm.tm_sec / 2 * 2;  // DOS stamps count two-second steps
    return buffer + std::string(1, static_cast<char>('0' + second / 10)) + static_cast<char>('0' + second % 10);
}

TEST_F(InteropTest, TossedMessagesReadBackAsStored) {
    Peer peer;
    ASSERT_TRUE(peer.post(
        {"John Doe", "2:200/1.5", "Sysop Test", "2:200/100", "Modem trouble", "", "Hello sysop,\nmy modem hangs up.\n"},
        "2024-02-29 13:07:42"));
    ASSERT_TRUE(peer.post({"Jane Roe", "2:200/1", "All", "", "OS/2 Warp 4 fixpack", "OS2", "Fixpack 17 is out.\n"},
                          "2024-02-29 13:07:42"));
    ASSERT_TRUE(
        peer.post({"Jim Beam", "2:200/1", "Everybody", "", "Old cars", "FIDOTALK", "My 1972 Volvo still runs.\n"},
                  "2024-02-29 13:07:42"));
    ASSERT_TRUE(peer.toss("2024-03-01 08:00:00"));

    struct Expected {
        const char* name;
        std::string path;
        int type;
        uint32_t number;     // as the tosser numbered it
        std::string header;  // headerDump with "" for the arrival stamp when it is the file's
        std::string storedText;
    };
    std::string netFile = peer.netmail() + "/2.msg", echoFile = peer.echo() + "/2.msg";
    Expected cases[] = {
        // The tosser starts numbering at 2, marks tossed mail Sent, writes
        // zones and points at offset 176 and INTL/FMPT kludges.
        {"netmail", peer.netmail(), TYPE_MSG, 2,
         "John Doe|Sysop Test|Modem trouble|2:200/1.5|2:200/100.0|9|2024-02-29 13:07:42|" + localStampOfFile(netFile) +
             "|29 Feb 24  13:07:42",
         storedMsgText(netFile)},
        // Echomail: the tosser stores no addresses at all in *.MSG.
        {"echo", peer.echo(), TYPE_MSG, 2,
         "Jane Roe|All|OS/2 Warp 4 fixpack|0:0/0.0|0:0/0.0|8|2024-02-29 13:07:42|" + localStampOfFile(echoFile) +
             "|29 Feb 24  13:07:42",
         storedMsgText(echoFile)},
        // JAM: local times as seconds; DateProcessed is the toss time.
        {"jam", peer.jam(), TYPE_JAM, 1,
         "Jim Beam|Everybody|Old cars|2:200/1.0|0:0/0.0|8|2024-02-29 13:07:42|2024-03-01 08:00:00|29 Feb 24  13:07:42",
         readFile(peer.jam() + ".jdt")},
    };
    for (const auto& c : cases) {
        auto area = openArea(c.path, c.type);
        ASSERT_TRUE(area) << c.name;
        EXPECT_EQ(area->messageCount(), c.number) << c.name;
        MessageHeader h;
        std::string text;
        ASSERT_TRUE(readWhole(*area, c.number, h, text)) << c.name;
        EXPECT_EQ(headerDump(h), c.header) << c.name;
        EXPECT_EQ(text, c.storedText) << c.name;
    }
    // The texts as the tosser built them from the packets.
    std::string net = storedMsgText(netFile);
    EXPECT_TRUE(
        net.starts_with("\x01"
                        "FMPT 5\r\x01INTL 2:200/100 2:200/1\r\x01MSGID: 2:200/1.5 "))
        << net;
    EXPECT_NE(net.find("\rHello sysop,\rmy modem hangs up.\r"), std::string::npos);
    EXPECT_NE(storedMsgText(echoFile).find("\r * Origin: Test BBS (2:200/1.0)\r\x01PATH: 200/100\r"),
              std::string::npos);
    EXPECT_EQ(readFile(peer.jam() + ".jdt").substr(0, 27), "My 1972 Volvo still runs.\r-");
}

TEST_F(InteropTest, TosserAppendsAfterAVellumDeletion) {
    Peer peer;
    for (const char* s : {"Alpha", "Bravo", "Charlie"})
        ASSERT_TRUE(peer.post({"Jim Beam", "2:200/1", "All", "", s, "FIDOTALK", "Text\n"}, "2024-02-29 13:07:42"));
    ASSERT_TRUE(peer.toss("2024-03-01 08:00:00"));
    {
        auto area = openArea(peer.jam(), TYPE_JAM);
        ASSERT_TRUE(area);
        ASSERT_EQ(subjects(*area), "Alpha;Bravo;Charlie;");
        ASSERT_TRUE(area->deleteMessage(2));
        EXPECT_EQ(subjects(*area), "Alpha;Charlie;");
    }
    for (const char* s : {"Delta", "Echo"})
        ASSERT_TRUE(peer.post({"Jim Beam", "2:200/1", "All", "", s, "FIDOTALK", "Text\n"}, "2024-03-02 10:00:00"));
    ASSERT_TRUE(peer.toss("2024-03-02 11:00:00"));
    auto area = openArea(peer.jam(), TYPE_JAM);
    ASSERT_TRUE(area);
    EXPECT_EQ(subjects(*area), "Alpha;Charlie;Delta;Echo;");
    std::string jhr = readFile(peer.jam() + ".jhr");
    EXPECT_EQ(static_cast<uint8_t>(jhr[12]), 4);  // ActiveMsgs kept right by both writers
}

TEST_F(InteropTest, CrashmaintDeletesAsVellumDoes) {
    Peer peer;
    for (const char* s : {"One", "Two", "Three"})
        for (const char* a : {"FIDOTALK", "MIRROR"})
            ASSERT_TRUE(peer.post({"Jim Beam", "2:200/1", "All", "", s, a, "Text\n"}, "2024-02-29 13:07:42"));
    ASSERT_TRUE(peer.toss("2024-03-01 08:00:00"));
    std::string jdxBefore = readFile(peer.mirror() + ".jdx");
    {
        auto ours = openArea(peer.jam(), TYPE_JAM);
        ASSERT_TRUE(ours);
        ASSERT_TRUE(ours->deleteMessage(1));
    }
    ASSERT_TRUE(peer.maintain());  // MIRROR keeps 2: its first message goes
    EXPECT_EQ(readFile(peer.mirror() + ".jdx"), jdxBefore);
    auto ours = openArea(peer.jam(), TYPE_JAM);
    auto theirs = openArea(peer.mirror(), TYPE_JAM);
    ASSERT_TRUE(ours && theirs);
    EXPECT_EQ(subjects(*ours), "Two;Three;");
    EXPECT_EQ(subjects(*theirs), "Two;Three;");
    std::string a = readFile(peer.jam() + ".jhr"), b = readFile(peer.mirror() + ".jhr");
    ASSERT_EQ(a.size(), b.size());
    for (size_t at : {size_t{8}, size_t{12}})  // ModCounter and ActiveMsgs
        EXPECT_EQ(a.substr(at, 4), b.substr(at, 4)) << at;
    EXPECT_EQ(a.substr(1024 + 52, 4), b.substr(1024 + 52, 4));  // Attribute with MSG_DELETED
    EXPECT_EQ(static_cast<uint8_t>(a[1024 + 55]) & 0x80, 0x80);
}

TEST_F(InteropTest, TosserAppendsToBasesOurWriterMade) {
    Peer peer;
    std::vector<WrittenMessage> ours(2);
    for (int i = 0; i < 2; ++i) {
        ours[i].from = "Writer";
        ours[i].to = "All";
        ours[i].subject = "Ours " + std::to_string(i + 1);
        ours[i].orig = NetAddress{2, 200, 100, 0};
        ours[i].written = wallClock(2024, 2, 1 + i, 9, 0, 0);
        ours[i].text = "AREA:OS2\r\x01MSGID: 2:200/100 1234567" + std::to_string(i) +
                       "\rWritten by us.\r--- \r"
                       " * Origin: Ours (2:200/100)\rSEEN-BY: 200/1 100\r\x01PATH: 200/100\r";
    }
    ASSERT_TRUE(writeJamBase(peer.jam(), ours).ok());
    ours.push_back(ours[1]);
    ours[2].subject = "Ours 3";
    ASSERT_TRUE(writeJamBase(peer.mirror(), ours).ok());
    ours.pop_back();
    ASSERT_TRUE(writeMsgArea(peer.echo(), ours, 1, MsgWriteOptions{MsgExtra::ZonesPoints}).ok());
    ASSERT_TRUE(peer.post({"Jim Beam", "2:200/1", "All", "", "Theirs", "FIDOTALK", "Text\n"}, "2024-03-02 10:00:00"));
    ASSERT_TRUE(peer.post({"Jim Beam", "2:200/1", "All", "", "Theirs", "OS2", "Text\n"}, "2024-03-02 10:00:00"));
    ASSERT_TRUE(peer.toss("2024-03-02 11:00:00"));
    for (auto [path, type] : {std::pair{peer.jam(), TYPE_JAM}, std::pair{peer.echo(), TYPE_MSG}}) {
        auto area = openArea(path, type);
        ASSERT_TRUE(area) << path;
        EXPECT_EQ(subjects(*area), "Ours 1;Ours 2;Theirs;") << path;
    }
    // The maintenance tool works on our base too: MIRROR keeps 2.
    ASSERT_TRUE(peer.maintain());
    auto mirror = openArea(peer.mirror(), TYPE_JAM);
    ASSERT_TRUE(mirror);
    EXPECT_EQ(subjects(*mirror), "Ours 2;Ours 3;");
    // Our JAM writer moved the kludges, SEEN-BY and PATH into subfields.
    auto area = openArea(peer.jam(), TYPE_JAM);
    ASSERT_TRUE(area);
    MessageHeader h;
    std::string text;
    ASSERT_TRUE(readWhole(*area, 2, h, text));
    EXPECT_EQ(text, "Written by us.\r--- \r * Origin: Ours (2:200/100)\r");
    EXPECT_EQ(headerDump(h),
              "Writer|All|Ours 2|2:200/100.0|0:0/0.0|0|2024-02-02 09:00:00|2024-02-02 09:00:00|02 Feb 24  09:00:00");
}

}  // namespace
}  // namespace sorvan::vellum::testing
