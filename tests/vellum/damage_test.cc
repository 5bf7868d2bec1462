// Damaged bases: every kind of damage fails the area, the message or its
// header read, as the row says, and nothing reads past a buffer (run
// under the sanitizers).
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raw_msg.h"
#include "test_util.h"
#include "vellum/vellum.h"
#include "vellum/writer.h"

namespace sorvan::vellum::testing {
namespace {

// Freshly written areas of three messages are damaged, opened and read, and the failure has to
// appear at the expected step with the expected reason. Each row of damages() holds a change to
// the files, the step that fails (opening the area, opening the message, reading its header, or
// none) and the message concerned. DamageFailsOnlyWhatItTouches runs the table, and
// readEverything() adds a full pass for the sanitizers. Further tests cover full-length fields,
// numbering by the JAM index, and FIFOs, which are opened in a child process under a time limit so
// that a blocked open cannot hang the tests.
enum class Outcome { AreaFails, MessageFails, HeaderFails, Readable };

std::vector<WrittenMessage> threeMessages() {
    std::vector<WrittenMessage> out;
    for (int i = 1; i <= 3; ++i) {
        WrittenMessage m;
        // The message number is in the names, subject and text, so a read that returns the wrong
        // message is noticed.
        m.from = "Sender " + std::to_string(i);
        m.to = "Recipient " + std::to_string(i);
        m.subject = "Subject " + std::to_string(i);
        m.orig = NetAddress{2, 200, static_cast<uint16_t>(i), 0};
        m.dest = NetAddress{2, 200, 100, 0};
        m.written = wallClock(2024, 5, i, 10, 0, 0);
        m.text = "\x01MSGID: 2:200/" + std::to_string(i) + " 0000000" + std::to_string(i) + "\rText of message " +
                 std::to_string(i) + ".\r";
        out.push_back(m);
    }
    return out;
}

// Little-endian: the loop takes the highest byte first, so the bytes 78 56 34 12 give 0x12345678.
// at() throws for an offset past the end of the file.
uint32_t get32(const std::string& file, size_t offset) {
    std::string s = readFile(file);
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s.at(offset + i));
    return v;
}

// Reads the file whole, replaces four bytes and writes it back, so the size stays the same. An
// offset past the end throws instead of making the file longer.
void put32(const std::string& file, size_t offset, uint32_t value) {
    std::string s = readFile(file);
    for (int i = 0; i < 4; ++i) s.at(offset + i) = static_cast<char>(value >> (8 * i));
    writeFile(file, s);
}

size_t fileSizeOf(const std::string& file) { return std::filesystem::file_size(file); }

// Offset in the .jhr of the header of message `n` (1-based index record).
size_t headerOffset(const std::string& base, int n) { return get32(base + ".jdx", (n - 1) * 8 + 4); }

void replaceByDirectory(const std::string& file) {
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
}

struct Damage {
    const char* name;
    int type;
    // For *.MSG the path is the directory, for JAM the base name to which .jhr, .jdt or .jdx is
    // added. It runs before the area is opened.
    std::function<void(const std::string& path)> mutate;
    // The first step that fails; the steps before it have to succeed.
    Outcome outcome;
    uint32_t number;     // the message the outcome is about
    int expectedCount;   // -1: not checked
    const char* reason;  // the status of the step that fails; "" when none does
};

const std::vector<Damage>& damages() {
    // An index record is 8 bytes with the header offset at 4, so offset 12 in the .jdx belongs to
    // message 2, and cutting the file to 19 bytes leaves two whole records and a count of 2. In a
    // message header the rows use the subfield length at 8, the text offset at 60 and the text
    // length at 64; the subfields start at 76. With 0xFFFFFFFF as its offset a record is not
    // counted, so number 2 is then the third message.
    static const std::vector<Damage> rows = {
        {"msg file under 190 bytes", TYPE_MSG, [](const std::string& p) { truncateFile(p + "/2.msg", 189); },
         Outcome::MessageFails, 2, 3, "file shorter than a message header"},
        {"msg file empty", TYPE_MSG, [](const std::string& p) { truncateFile(p + "/3.msg", 0); }, Outcome::MessageFails,
         3, 3, "file shorter than a message header"},
        {"msg header without text", TYPE_MSG, [](const std::string& p) { truncateFile(p + "/2.msg", 190); },
         Outcome::Readable, 2, 3, ""},
        {"msg directory in place of a file", TYPE_MSG, [](const std::string& p) { replaceByDirectory(p + "/2.msg"); },
         Outcome::MessageFails, 2, 3, "no readable regular file"},
        {"msg file in place of the area", TYPE_MSG,
         [](const std::string& p) {
             std::filesystem::remove_all(p);
             writeFile(p, "not a directory");
         },
         Outcome::AreaFails, 1, -1, "no readable directory"},
        {"msg strings without their NUL", TYPE_MSG,
         [](const std::string& p) {
             RawMsg raw;
             raw.fieldsWithoutNul = true;
             writeFile(p + "/2.msg", raw.bytes());
         },
         Outcome::Readable, 2, 3, ""},
        {"jam .jhr shorter than its fixed header", TYPE_JAM,
         [](const std::string& p) { truncateFile(p + ".jhr", 1000); }, Outcome::AreaFails, 1, -1,
         ".jhr shorter than its fixed header"},
        // The index names three messages; the .jhr has room for two headers.
        {"jam .jhr cut inside a message header", TYPE_JAM,
         [](const std::string& p) { truncateFile(p + ".jhr", headerOffset(p, 2) + 40); }, Outcome::AreaFails, 2, 3,
         "the index names more messages than the .jhr can hold"},
        {"jam .jhr cut inside the subfields", TYPE_JAM,
         [](const std::string& p) { truncateFile(p + ".jhr", headerOffset(p, 3) + 76 + 5); }, Outcome::MessageFails, 3,
         3, "subfields run past the .jhr"},
        {"jam .jdt cut short", TYPE_JAM,
         [](const std::string& p) { truncateFile(p + ".jdt", fileSizeOf(p + ".jdt") - 3); }, Outcome::MessageFails, 3,
         3, "text outside the .jdt"},
        {"jam .jdx cut inside a record", TYPE_JAM, [](const std::string& p) { truncateFile(p + ".jdx", 19); },
         Outcome::Readable, 2, 2, ""},
        {"jam wrong base signature", TYPE_JAM, [](const std::string& p) { put32(p + ".jhr", 0, 0x004D4149); },
         Outcome::AreaFails, 1, -1, "bad base signature"},
        {"jam wrong header signature", TYPE_JAM,
         [](const std::string& p) { put32(p + ".jhr", headerOffset(p, 2), 0x12345678); }, Outcome::MessageFails, 2, 3,
         "bad header signature"},
        {"jam subfield longer than its record", TYPE_JAM,
         [](const std::string& p) { put32(p + ".jhr", headerOffset(p, 2) + 76 + 4, 0x7FFFFFF0); }, Outcome::HeaderFails,
         2, 3, "subfield runs past its record"},
        {"jam subfield head cut by SubfieldLen", TYPE_JAM,
         [](const std::string& p) {
             // Shorten the record by 4 bytes: the last subfield runs past it.
             size_t at = headerOffset(p, 2) + 8;
             // The shortened record still lies inside the .jhr, so the message opens and the
             // failure appears when the header read walks the subfields.
             put32(p + ".jhr", at, get32(p + ".jhr", at) - 4);
         },
         Outcome::HeaderFails, 2, 3, "subfield runs past its record"},
        {"jam SubfieldLen past the end of .jhr", TYPE_JAM,
         [](const std::string& p) { put32(p + ".jhr", headerOffset(p, 2) + 8, 0xFFFFFF00); }, Outcome::MessageFails, 2,
         3, "subfields run past the .jhr"},
        {"jam text offset past the end of .jdt", TYPE_JAM,
         [](const std::string& p) { put32(p + ".jhr", headerOffset(p, 2) + 60, 0x00100000); }, Outcome::MessageFails, 2,
         3, "text outside the .jdt"},
        {"jam text length that wraps around", TYPE_JAM,
         [](const std::string& p) {
             // 16 + 0xFFFFFFF8 is 2^32 + 8, which becomes 8 in 32 bits. A check that added the two
             // in 32 bits would find the end inside the .jdt, so the sum must be formed wider or
             // avoided.
             put32(p + ".jhr", headerOffset(p, 2) + 60, 16);
             put32(p + ".jhr", headerOffset(p, 2) + 64, 0xFFFFFFF8);
         },
         Outcome::MessageFails, 2, 3, "text outside the .jdt"},
        {"jam index offset past the end of .jhr", TYPE_JAM,
         [](const std::string& p) { put32(p + ".jdx", 12, 0x00FFFFFF); }, Outcome::MessageFails, 2, 3,
         "header offset outside the .jhr"},
        {"jam index offset inside the fixed header", TYPE_JAM, [](const std::string& p) { put32(p + ".jdx", 12, 10); },
         Outcome::MessageFails, 2, 3, "header offset outside the .jhr"},
        {"jam index record with no header", TYPE_JAM, [](const std::string& p) { put32(p + ".jdx", 12, 0xFFFFFFFF); },
         Outcome::Readable, 2, 2, ""},
        {"jam wrong CRCs and password (as tossers write them)", TYPE_JAM,
         [](const std::string& p) {
             // The four values sit in index record 2, in the fixed header and in the header of
             // message 2; none of them may stop the message from being read.
             put32(p + ".jdx", 8, 0xDEADBEEF);
             put32(p + ".jhr", 16, 0xFEFEFEFF);
             put32(p + ".jhr", headerOffset(p, 2) + 16, 0x12345678);
             put32(p + ".jhr", headerOffset(p, 2) + 68, 0x0BADF00D);
         },
         Outcome::Readable, 2, 3, ""},
        {"jam ActiveMsgs that disagrees with the headers", TYPE_JAM,
         [](const std::string& p) { put32(p + ".jhr", 12, 99); }, Outcome::Readable, 2, 3, ""},
        {"jam directory in place of .jhr", TYPE_JAM, [](const std::string& p) { replaceByDirectory(p + ".jhr"); },
         Outcome::AreaFails, 1, -1, "no .jhr, .jdt and .jdx files"},
        {"jam directory in place of .jdt", TYPE_JAM, [](const std::string& p) { replaceByDirectory(p + ".jdt"); },
         Outcome::AreaFails, 1, -1, "no .jhr, .jdt and .jdx files"},
        {"jam .jdx missing", TYPE_JAM, [](const std::string& p) { std::filesystem::remove(p + ".jdx"); },
         Outcome::AreaFails, 1, -1, "no .jhr, .jdt and .jdx files"},
    };
    return rows;
}

// Reads everything the area offers; damage may fail any step, never more.
void readEverything(AreaHandle& area) {
    for (uint32_t n = 1; n <= area.messageCount(); ++n) {
        auto m = area.openMessage(n);
        if (!m) continue;
        MessageHeader h;
        m->readMessage(&h, 0, 0, nullptr);
        std::string text(m->textLength(), '\0');
        m->readMessage(nullptr, 0, static_cast<uint32_t>(text.size()), text.data());
        m->closeMessage();
    }
}

TEST(DamageTest, DamageFailsOnlyWhatItTouches) {
    // Also where the area expects no deletion and takes a file's status
    // only when it needs it, or reads every file whole and takes the size
    // from the read: the same damage gives the same result.
    for (const bool deletions : {true, false})
    for (const bool texts : {false, true})
    for (const Damage& d : damages()) {
        // Names the run in each failure message, as the row name alone does not tell which of the
        // four it was.
        SCOPED_TRACE(std::string(deletions ? "deletions expected" : "no deletion expected") +
                     (texts ? ", texts expected" : ""));
        ScratchDir dir;
        std::string path;
        if (d.type == TYPE_MSG) {
            path = dir / "area";
            ASSERT_TRUE(writeMsgArea(path, threeMessages(), 1, MsgWriteOptions{MsgExtra::ZonesPoints}).ok());
        } else {
            path = dir / "base";
            ASSERT_TRUE(writeJamBase(path, threeMessages()).ok());
        }
        d.mutate(path);
        sorvan::Status opened;
        auto area = openArea(path, d.type, AreaOptions{}, &opened);
        if (d.outcome == Outcome::AreaFails) {
            EXPECT_FALSE(area) << d.name;
            EXPECT_EQ(opened.reason(), d.reason) << d.name;
            continue;
        }
        EXPECT_TRUE(opened.ok()) << d.name;
        ASSERT_TRUE(area) << d.name;
        area->expectDeletions(deletions);
        area->expectTexts(texts);
        if (d.expectedCount >= 0) {
            EXPECT_EQ(area->messageCount(), static_cast<uint32_t>(d.expectedCount)) << d.name;
        }
        // This comes before the checks, so they run on a handle that has already met the damage.
        readEverything(*area);
        // Message 1 is never touched by a row about another message.
        if (d.number != 1) {
            MessageHeader h;
            std::string text;
            EXPECT_TRUE(readWhole(*area, 1, h, text)) << d.name;
            EXPECT_STREQ(h.senderName, "Sender 1") << d.name;
        }
        auto m = area->openMessage(d.number);
        if (d.outcome == Outcome::MessageFails) {
            EXPECT_FALSE(m) << d.name;
            // Read straight after the failed open, so the reason belongs to that step and not to
            // the deletion below.
            EXPECT_EQ(area->status().reason(), d.reason) << d.name;
            if (d.type == TYPE_JAM) {
                // A JAM message that cannot be opened cannot be deleted by number either; for
                // *.MSG nothing is claimed.
                EXPECT_FALSE(area->deleteMessage(d.number)) << d.name;
            }
            continue;
        }
        ASSERT_TRUE(m) << d.name;
        MessageHeader h;
        uint32_t result = m->readMessage(&h, 0, 0, nullptr);
        // Here the message opens and the header read fails, so the reason is on the message's
        // status, not the area's.
        if (d.outcome == Outcome::HeaderFails) {
            EXPECT_EQ(result, READ_ERROR) << d.name;
            EXPECT_EQ(m->status().reason(), d.reason) << d.name;
        } else {
            EXPECT_EQ(result, 0u) << d.name;
            EXPECT_TRUE(m->status().ok()) << d.name;
            // Holds the table to its own rule: a readable row has an empty reason.
            EXPECT_STREQ(d.reason, "") << d.name;
        }
    }
}

TEST(DamageTest, MsgStringsWithoutNulAreCutInsideTheirFields) {
    ScratchDir dir;
    RawMsg raw;
    raw.fieldsWithoutNul = true;
    raw.dateTime = "05 Mar 94  13:07:42X";  // all 20 bytes used
    writeFile(dir / "1.msg", raw.bytes());
    auto area = openArea(dir.path(), TYPE_MSG);
    ASSERT_TRUE(area);
    auto m = area->openMessage(1);
    ASSERT_TRUE(m);
    MessageHeader h;
    ASSERT_EQ(m->readMessage(&h, 0, 0, nullptr), 0u);
    // A field filled to its last byte gives up one character for the NUL: the date takes 20 bytes,
    // and 19 come back without the X. Names come back with 35 characters and the subject with 71.
    EXPECT_EQ(std::string(h.senderName), std::string(35, 'X'));
    EXPECT_EQ(std::string(h.recipientName), std::string(35, 'X'));
    EXPECT_EQ(std::string(h.subject), std::string(71, 'X'));
    EXPECT_EQ(std::string(h.asciiDate), "05 Mar 94  13:07:42");
}

TEST(DamageTest, MsgGarbageAfterTheNulOfAStringIsNotRead) {
    ScratchDir dir;
    RawMsg raw;
    std::string bytes = raw.bytes();
    std::string garbage =
        "Sender\0\x8f"
        "D\xda\xfc\x7f";
    bytes.replace(0, garbage.size(), garbage);
    writeFile(dir / "1.msg", bytes);
    auto area = openArea(dir.path(), TYPE_MSG);
    ASSERT_TRUE(area);
    auto m = area->openMessage(1);
    ASSERT_TRUE(m);
    MessageHeader h;
    ASSERT_EQ(m->readMessage(&h, 0, 0, nullptr), 0u);
    EXPECT_STREQ(h.senderName, "Sender");
}

TEST(DamageTest, JamNamesAreCutAndMayHoldNoNul) {
    ScratchDir dir;
    auto messages = threeMessages();
    messages[0].from = std::string(35, 'F');
    messages[0].subject = std::string(71, 'S');
    std::string base = dir / "base";
    ASSERT_TRUE(writeJamBase(base, messages).ok());
    auto area = openArea(base, TYPE_JAM);
    ASSERT_TRUE(area);
    MessageHeader h;
    std::string text;
    ASSERT_TRUE(readWhole(*area, 1, h, text));
    EXPECT_EQ(std::string(h.senderName), std::string(35, 'F'));
    EXPECT_EQ(std::string(h.subject), std::string(71, 'S'));
    // The MSGID line that threeMessages() puts first is not part of the text of a JAM message.
    EXPECT_EQ(text, "Text of message 1.\r");
}

// Numbers follow the index, not the order of the headers in the .jhr.
TEST(DamageTest, JamNumbersFollowTheIndexOrder) {
    ScratchDir dir;
    std::string base = dir / "base";
    auto messages = threeMessages();
    messages[1].deleted = true;
    messages.push_back(threeMessages()[0]);
    messages.back().from = "Sender 4";
    ASSERT_TRUE(writeJamBase(base, messages).ok());
    // Index records: 1, 2 (deleted), 3, 4 -> 4, 3, 2 (deleted), 1.
    std::string jdx = readFile(base + ".jdx");
    ASSERT_EQ(jdx.size(), 32u);
    std::string reversed;
    // Whole records of 8 bytes are taken from 24, 16, 8 and 0, so the index is turned round while
    // the headers in the .jhr stay where they are.
    for (int i = 3; i >= 0; --i) reversed += jdx.substr(i * 8, 8);
    writeFile(base + ".jdx", reversed);
    auto area = openArea(base, TYPE_JAM);
    ASSERT_TRUE(area);
    // The deleted message still has a record but no number, so the reversed order 4, 3, 2, 1 gives
    // the numbers 1 to 3 to senders 4, 3 and 1.
    ASSERT_EQ(area->messageCount(), 3u);
    std::vector<std::string> senders;
    for (uint32_t n = 1; n <= 3; ++n) {
        MessageHeader h;
        std::string text;
        ASSERT_TRUE(readWhole(*area, n, h, text)) << n;
        senders.push_back(h.senderName);
    }
    EXPECT_EQ(senders, (std::vector<std::string>{"Sender 4", "Sender 3", "Sender 1"}));
    ASSERT_TRUE(area->deleteMessage(2));
    MessageHeader h;
    std::string text;
    ASSERT_TRUE(readWhole(*area, 2, h, text));
    EXPECT_STREQ(h.senderName, "Sender 1");
}

// Runs `body` in a child process; its result is the child's exit status,
// or -1 when the child has not finished within `limit` (it is then killed).
int statusWithin(std::chrono::milliseconds limit, const std::function<int()>& body) {
    pid_t pid = ::fork();
    // _exit() ends the child without running the exit handlers or flushing the buffers inherited
    // from the test process. The result has to be 0 to 255 to arrive unchanged.
    if (pid == 0) ::_exit(body());
    if (pid < 0) return -2;
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    // With WNOHANG, 0 means the child is still running; its pid or an error ends the loop.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        ::usleep(10'000);
    }
    // The negative results cannot be confused with the child's own, which lie in 0 to 255: -1 is a
    // timeout, -2 a failed fork, -3 an end by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

// A FIFO where a message file or a base file belongs has no writer: opening
// it for reading must not wait for one.
TEST(DamageTest, FifosFailWithoutWaiting) {
    struct {
        const char* name;
        int type;
        const char* fifo;  // replaces this file of the area
        bool areaOpens;
        bool deletionsExpected;
    } rows[] = {
        {"msg", TYPE_MSG, "area/2.msg", true, true},
        {"msg, no deletion expected", TYPE_MSG, "area/2.msg", true, false},
        {"jam .jhr", TYPE_JAM, "base.jhr", false, true},
        {"jam .jdt", TYPE_JAM, "base.jdt", false, true},
        {"jam .jdx", TYPE_JAM, "base.jdx", false, true},
    };
    for (const auto& row : rows) {
        ScratchDir dir;
        std::string path = row.type == TYPE_MSG ? dir / "area" : dir / "base";
        if (row.type == TYPE_MSG) {
            ASSERT_TRUE(writeMsgArea(path, threeMessages()).ok());
        } else {
            ASSERT_TRUE(writeJamBase(path, threeMessages()).ok());
        }
        // mkfifo() fails on a name that exists, so the old file goes first.
        std::filesystem::remove(dir / row.fifo);
        ASSERT_EQ(::mkfifo((dir / row.fifo).c_str(), 0600), 0) << row.name;
        // Assertions made in the child would not reach the test's result, so each failed check has
        // its own exit status: 1 an area that should not have opened, 2 a wrong count or no area,
        // 3 a FIFO opened as a message, 4 a neighbour that no longer opens.
        int status = statusWithin(std::chrono::milliseconds(3000), [&] {
            auto area = openArea(path, row.type);
            if (!row.areaOpens) return area ? 1 : 0;
            // The FIFO's name still counts as a message, so the count stays 3 and the failure
            // comes at openMessage(2).
            if (!area || area->messageCount() != 3) return 2;
            area->expectDeletions(row.deletionsExpected);
            if (area->openMessage(2)) return 3;
            return area->openMessage(3) ? 0 : 4;
        });
        EXPECT_EQ(status, 0) << row.name;
    }
}

}  // namespace
}  // namespace sorvan::vellum::testing
