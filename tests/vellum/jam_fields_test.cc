// JAM header fields set byte by byte in a writer-made base, so that the
// reader is checked against the format rather than against the writer:
// the attribute mapping, the two dates, the name cuts and the addresses.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_util.h"
#include "vellum/vellum.h"
#include "vellum/writer.h"

namespace sorvan::vellum::testing {
namespace {

// Stores the low byte first: 1024 becomes 00 04 00 00. at() throws when the four bytes do not fit,
// so the string must already be long enough.
void put32(std::string& s, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) s.at(at + i) = static_cast<char>(value >> (8 * i));
}

// The cast to uint8_t keeps bytes from 0x80 up from being sign-extended and spoiling the higher
// bits.
uint32_t get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s.at(at + i));
    return v;
}

// The first `n` fields of a '|'-separated dump.
std::string firstFields(const std::string& dump, int n) {
    // end moves from bar to bar and the cut falls before the nth one: "a|b|c" with n = 2 gives
    // "a|b". With too few bars it becomes npos, which stops the loop and returns the whole string.
    size_t end = 0;
    for (int i = 0; i < n && end != std::string::npos; ++i) end = dump.find('|', i == 0 ? 0 : end + 1);
    return dump.substr(0, end);
}

// Lays out a two-byte id, two zero bytes, a four-byte length and the data, so 40 characters make
// 48 bytes.
std::string subfield(uint16_t id, const std::string& data) {
    std::string s;
    s.push_back(static_cast<char>(id & 0xFF));
    s.push_back(static_cast<char>(id >> 8));
    s.append(2, '\0');
    std::string length(4, '\0');
    put32(length, 0, static_cast<uint32_t>(data.size()));
    return s + length + data;
}

// A base of one message whose header fields the caller then sets; the
// header starts at offset 1024 of the .jhr.
class JamFieldsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "America/New_York", 1);
        ::tzset();
        WrittenMessage m;
        m.from = "A";
        m.to = "B";
        m.subject = "C";
        m.written = wallClock(2024, 1, 1, 0, 0, 0);
        m.text = "Text\r";
        base_ = dir_ / "base";
        ASSERT_TRUE(writeJamBase(base_, {m}, JamWriteOptions{false, false}).ok());
        jhr_ = readFile(base_ + ".jhr");
        ASSERT_EQ(get32(readFile(base_ + ".jdx"), 4), 1024u);
    }

    // Sets a 32-bit field of the message header.
    void set(size_t field, uint32_t value) { put32(jhr_, 1024 + field, value); }

    // Replaces the subfields of the message header.
    void setSubfields(const std::string& subfields) {
        // Cutting back to the 76-byte fixed header drops the subfields of SetUp or of the previous
        // row. The length at offset 8 must match what is appended.
        jhr_.resize(1024 + 76);
        set(8, static_cast<uint32_t>(subfields.size()));
        jhr_ += subfields;
    }

    // Changes made by set and setSubfields stay in jhr_ until this writes them out. The area is
    // opened anew for each call, so that each row is read from the file just written. EXPECT is
    // used because gtest's ASSERT macros need a function returning void.
    MessageHeader read() {
        writeFile(base_ + ".jhr", jhr_);
        MessageHeader h;
        auto area = openArea(base_, TYPE_JAM);
        EXPECT_TRUE(area);
        if (!area) return h;
        auto m = area->openMessage(1);
        EXPECT_TRUE(m);
        if (m) {
            EXPECT_EQ(m->readMessage(&h, 0, 0, nullptr), 0u);
        }
        return h;
    }

    ScratchDir dir_;
    std::string base_, jhr_;
};

TEST_F(JamFieldsTest, AttributeBitsMapToTheFtsBits) {
    // Each of bits 0 to 30 is tried alone, then all together, which gives 0x1BFF: FTS bits 0 to 9,
    // 11 and 12. Bit 31 marks a deleted message and stays clear.
    struct {
        uint32_t jam;
        uint32_t fts;
    } rows[] = {
        {0x00000004, 1u << 0},
        {0x00000100, 1u << 1},
        {0x00000008, 1u << 2},
        {0x00000010, 1u << 3},
        {0x00002000, 1u << 4},
        {0x00000002, 1u << 5},
        {0x00040000, 1u << 6},
        {0x00000020, 1u << 7},
        {0x00000001, 1u << 8},
        {0x00000080, 1u << 9},
        {0x00001000, 1u << 11},
        {0x00010000, 1u << 12},
        // Bits without an FTS-0001 counterpart give nothing.
        {0x00000040, 0},
        {0x00000200, 0},
        {0x00000400, 0},
        {0x00000800, 0},
        {0x00004000, 0},
        {0x00008000, 0},
        {0x00020000, 0},
        {0x00080000, 0},
        {0x00100000, 0},
        {0x00200000, 0},
        {0x00400000, 0},
        {0x00800000, 0},
        {0x01000000, 0},
        {0x02000000, 0},
        {0x04000000, 0},
        {0x08000000, 0},
        {0x10000000, 0},
        {0x20000000, 0},
        {0x40000000, 0},
        {0x7FFFFFFF, 0x1BFF},
    };
    for (const auto& row : rows) {
        set(52, row.jam);
        EXPECT_EQ(read().attribute, row.fts) << std::hex << row.jam;
    }
}

TEST_F(JamFieldsTest, DatesAreWallClockSecondsAndProcessedDefaultsToWritten) {
    // 2024-02-29 13:07:42 and 2024-03-01 08:00:00 counted as if UTC.
    const uint32_t written = 1709212062, processed = 1709280000;
    // Arrival comes from the processed time, or from the written time when that is 0; the second
    // row shows that the received time is not used instead. With all zero, the stamps clamp to
    // 1980 while the text date still says 1970.
    struct {
        uint32_t written, received, processed;
        const char* expected;  // written|arrived|ascii
    } rows[] = {
        {written, 0, processed, "2024-02-29 13:07:42|2024-03-01 08:00:00|29 Feb 24  13:07:42"},
        {written, processed, 0, "2024-02-29 13:07:42|2024-02-29 13:07:42|29 Feb 24  13:07:42"},
        {0, 0, 0, "1980-01-01 00:00:00|1980-01-01 00:00:00|01 Jan 70  00:00:00"},
    };
    for (const auto& row : rows) {
        set(36, row.written);
        set(40, row.received);
        set(44, row.processed);
        MessageHeader h = read();
        EXPECT_EQ(stampDump(h.dateWritten) + "|" + stampDump(h.dateArrived) + "|" + h.asciiDate, row.expected);
    }
}

TEST_F(JamFieldsTest, NamesAreCutAndAddressesParsed) {
    // Names are cut to 35, 35 and 71 characters, which leaves room for a NUL, and end early at an
    // embedded one. In addresses the domain is dropped and a missing zone or point becomes 0, but
    // "x:2/3" and zone 99999 make the whole address zero.
    struct {
        std::string subfields;
        const char* expected;  // headerDump up to the attribute
    } rows[] = {
        {subfield(2, std::string(40, 'f')) + subfield(3, std::string(36, 't')) + subfield(6, std::string(72, 's')),
         "fffffffffffffffffffffffffffffffffff|ttttttttttttttttttttttttttttttttttt|"
         "sssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssss|0:0/0.0|0:0/0.0"},
        {subfield(2, std::string("Nul\0after", 9)) + subfield(0, "2:200/1.5@fidonet") + subfield(1, "1:2/3"),
         "Nul|||2:200/1.5|1:2/3.0"},
        {subfield(0, "200/1") + subfield(1, "x:2/3"), "|||0:200/1.0|0:0/0.0"},
        {subfield(0, "99999:1/1"), "|||0:0/0.0|0:0/0.0"},
    };
    for (const auto& row : rows) {
        setSubfields(row.subfields);
        MessageHeader h = read();
        EXPECT_EQ(firstFields(headerDump(h), 5), row.expected);
    }
}

// The kludge subfields come back as control lines, in order; the other
// subfields do not, and a subfield cut short ends the list.
TEST_F(JamFieldsTest, KludgeSubfieldsAreControlLines) {
    struct {
        std::string subfields;
        std::vector<std::string> expected;
    } rows[] = {
        {subfield(2, "A") + subfield(2000, "CHRS: CP866 2") + subfield(4, "1:2/3 1") + subfield(2000, "TZUTC: 0300"),
         {"CHRS: CP866 2", "TZUTC: 0300"}},
        {subfield(6, "subject"), {}},
        {subfield(2000, "CODEPAGE: 866") + subfield(2000, "CHRS: x").substr(0, 10), {"CODEPAGE: 866"}},
    };
    for (const auto& row : rows) {
        setSubfields(row.subfields);
        writeFile(base_ + ".jhr", jhr_);
        auto area = openArea(base_, TYPE_JAM);
        ASSERT_TRUE(area);
        auto m = area->openMessage(1);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->controlLines(), row.expected);
    }
}

}  // namespace
}  // namespace sorvan::vellum::testing
