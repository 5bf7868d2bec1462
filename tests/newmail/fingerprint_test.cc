/*
 * Checks that a message keeps its fingerprint when its area is packed, renumbered or marked, and
 * that different messages get different ones. The first test alters one header in memory, one
 * change at a time. The others write areas to disk from messages(), read them with
 * areaFingerprints and, for the survival tests, change the area and read it again. Entry n - 1 of
 * such a list belongs to message number n, so comparing lists checks order as well as values.
 * Fingerprints are compared with each other, not with fixed values.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include "newmail_test_util.h"
#include "vellum/writer.h"

namespace sorvan::newmail::testing {
namespace {

// The cases below index into these strings: subject ends at index 6, so index 10 lies behind its
// NUL, and index 18 is the last digit of asciiDate. Other lengths here could void those cases.
vellum::MessageHeader sampleHeader() {
    vellum::MessageHeader h;
    std::strcpy(h.senderName, "John Smith");
    std::strcpy(h.recipientName, "All");
    std::strcpy(h.subject, "Modems");
    std::strcpy(h.asciiDate, "05 Mar 94  13:07:42");
    h.origin = {2, 250, 101, 3};
    h.destination = {2, 250, 0, 0};
    h.dateWritten = {0x1C65, 0x68F5};
    h.dateArrived = {0x1C65, 0x68F5};
    h.attribute = 0x0100;
    return h;
}

TEST(FingerprintTest, ImmutableFieldsCountAndMutableOnesDoNot) {
    using Change = std::function<void(vellum::MessageHeader&, uint32_t&)>;
    struct Case {
        const char* name;
        // The text length is the second argument of fingerprintOf, not part of the header, so a
        // change receives it by reference as well.
        Change change;
        bool counts;
    } cases[] = {
        {"sender", [](auto& h, auto&) { h.senderName[0] = 'j'; }, true},
        {"recipient", [](auto& h, auto&) { std::strcpy(h.recipientName, "Alll"); }, true},
        {"subject", [](auto& h, auto&) { std::strcpy(h.subject, "Modem"); }, true},
        {"ascii date", [](auto& h, auto&) { h.asciiDate[18] = '3'; }, true},
        {"date written", [](auto& h, auto&) { h.dateWritten.time ^= 1; }, true},
        {"origin net", [](auto& h, auto&) { h.origin.net = 251; }, true},
        {"origin node", [](auto& h, auto&) { h.origin.node = 102; }, true},
        {"destination net", [](auto& h, auto&) { h.destination.net = 1; }, true},
        {"destination node", [](auto& h, auto&) { h.destination.node = 1; }, true},
        {"text length", [](auto&, auto& length) { ++length; }, true},
        // Fields swapped between neighbours must not cancel out.
        {"bytes moved between names",
         [](auto& h, auto&) {
             // Joined, the names read "John SmithAll" before and after, so hashing them without
             // marking where each ends would miss the move.
             std::strcpy(h.senderName, "John Smit");
             std::strcpy(h.recipientName, "hAll");
         },
         true},
        {"attribute", [](auto& h, auto&) { h.attribute |= 0x0004; }, false},
        {"date arrived",
         [](auto& h, auto&) {
             h.dateArrived = {0x1C66, 0};
         },
         false},
        {"zones and points", [](auto& h, auto&) { h.origin.zone = 0, h.origin.point = 0, h.destination.zone = 1; },
         false},
        {"bytes after a NUL", [](auto& h, auto&) { h.subject[10] = 'x'; }, false},
    };
    const vellum::MessageHeader base = sampleHeader();
    const Fingerprint original = fingerprintOf(base, 120);
    for (const auto& c : cases) {
        vellum::MessageHeader h = base;
        uint32_t length = 120;
        c.change(h, length);
        // Checks both directions: the values must differ where counts is true and be equal where
        // it is false.
        EXPECT_EQ(fingerprintOf(h, length) != original, c.counts) << c.name;
    }
}

// Messages 0 and 1 share subject number 0, 2 and 3 number 1, and so on, while senders, nodes and
// days repeat in cycles. The text is 11 + i bytes with its "\r", so its length alone tells any two
// messages apart.
std::vector<vellum::WrittenMessage> messages(int count, const std::string& prefix) {
    std::vector<vellum::WrittenMessage> out;
    for (int i = 0; i < count; ++i) {
        vellum::WrittenMessage m;
        m.from = "Sender " + std::to_string(i % 7);
        m.to = "All";
        // Split messages: the same subject and minute, texts of other lengths.
        m.subject = prefix + std::to_string(i / 2);
        m.orig = {2, 250, static_cast<uint16_t>(101 + i % 3), 0};
        m.written = vellum::wallClock(2026, 12, 1 + i % 28, 20, 15, 0);
        m.text = std::string(static_cast<size_t>(10 + i), 'x') + "\r";
        out.push_back(m);
    }
    return out;
}

TEST(FingerprintTest, DistinctMessagesOfARealBaseDiffer) {
    ScratchDir dir;
    auto written = messages(400, "Topic ");
    ASSERT_TRUE(vellum::writeJamBase(dir / "jam", written).ok());
    ASSERT_TRUE(vellum::writeMsgArea(dir / "msg", written).ok());
    for (auto [path, type] : {std::pair{dir / "jam", vellum::TYPE_JAM}, std::pair{dir / "msg", vellum::TYPE_MSG}}) {
        auto fingerprints = areaFingerprints(path, type);
        ASSERT_EQ(fingerprints.size(), 400u);
        // The set drops equal values, so one collision leaves fewer than 400; so would two numbers
        // that do not open, as both give 0.
        EXPECT_EQ(std::set<Fingerprint>(fingerprints.begin(), fingerprints.end()).size(), 400u) << path;
    }
}

TEST(FingerprintTest, JamFingerprintsSurviveDeletionAndPacking) {
    ScratchDir dir;
    auto written = messages(6, "Jam ");
    ASSERT_TRUE(vellum::writeJamBase(dir / "base", written).ok());
    const auto before = areaFingerprints(dir / "base", vellum::TYPE_JAM);
    ASSERT_EQ(before.size(), 6u);
    {
        auto area = vellum::openArea(dir / "base", vellum::TYPE_JAM);
        // Numbers close up after a deletion: with the 2nd gone, the 5th has become number 4.
        ASSERT_TRUE(area && area->deleteMessage(2) && area->deleteMessage(4));  // the 2nd and the 5th
    }
    const std::vector<Fingerprint> kept = {before[0], before[2], before[3], before[5]};
    EXPECT_EQ(areaFingerprints(dir / "base", vellum::TYPE_JAM), kept);
    // Packed: the survivors written afresh, read and marked Sent on the way.
    std::vector<vellum::WrittenMessage> survivors = {written[0], written[2], written[3], written[5]};
    for (auto& m : survivors) m.attribute = 0x0004 | 0x0008;
    ASSERT_TRUE(vellum::writeJamBase(dir / "base", survivors).ok());
    EXPECT_EQ(areaFingerprints(dir / "base", vellum::TYPE_JAM), kept);
}

TEST(FingerprintTest, MsgFingerprintsSurviveRenumberingAndTouching) {
    ScratchDir dir;
    auto written = messages(5, "Msg ");
    // Zones and points at offset 176, as a tosser writes them: the arrival
    // date is then the file's time.
    ASSERT_TRUE(vellum::writeMsgArea(dir / "area", written, 2, {vellum::MsgExtra::ZonesPoints, true}).ok());
    // The files are 2.msg to 6.msg, so before[0] is 0 and before[2] belongs to 3.msg.
    const auto before = areaFingerprints(dir / "area", vellum::TYPE_MSG);
    ASSERT_EQ(before.size(), 6u);  // 1.msg missing
    // A packer: 2 and 4 deleted, 5 and 6 renamed to 2 and 3, then touched
    // and marked read in place.
    std::filesystem::remove(dir / "area/2.msg");
    std::filesystem::remove(dir / "area/4.msg");
    // The order matters: 3.msg has to move away before 6.msg takes its name, or it would be
    // overwritten.
    std::filesystem::rename(dir / "area/3.msg", dir / "area/1.msg");
    std::filesystem::rename(dir / "area/5.msg", dir / "area/2.msg");
    std::filesystem::rename(dir / "area/6.msg", dir / "area/3.msg");
    testing_common::setFileTime(dir / "area/2.msg", 1700000000);
    std::string bytes = readFile(dir / "area/3.msg");
    // Sets one bit in the low byte of the attribute word; the file keeps its size, and so the text
    // its length.
    bytes[186] = static_cast<char>(bytes[186] | 0x04);
    writeFile(dir / "area/3.msg", bytes);
    // The former 3.msg, 5.msg and 6.msg, now numbers 1 to 3.
    const std::vector<Fingerprint> kept = {before[2], before[4], before[5]};
    EXPECT_EQ(areaFingerprints(dir / "area", vellum::TYPE_MSG), kept);
}

}  // namespace
}  // namespace sorvan::newmail::testing
