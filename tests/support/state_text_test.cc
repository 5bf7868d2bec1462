/*
 * Fixes the text forms of small state files: hex and decimal numbers, lines, and whole files read
 * under a size limit. Input that is cut short, padded or too long is refused, not read in part.
 */
#include "support/state_text.h"

#include <gtest/gtest.h>

#include "../common/files.h"
#include "../common/scratch.h"

namespace sorvan {
namespace {

TEST(StateTextTest, NumbersReadBackAsWritten) {
    struct Case {
        std::string_view text;
        size_t digits;
        bool ok;
        uint64_t value;
    };
    // The width is exact: "0ff" fails for 4 digits. Upper case is refused, so a value has one
    // spelling.
    const Case hex[] = {{"00ff", 4, true, 0xff},   {"00FF", 4, false, 0}, {"0ff", 4, false, 0},
                        {"ffffffffffffffff", 16, true, ~0ull}, {"", 0, false, 0}, {"12 4", 4, false, 0}};
    for (const Case& c : hex) {
        uint64_t value = 0;
        EXPECT_EQ(parseHex(c.text, c.digits, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    std::string out;
    appendHex(out, 0xabc, 8);
    appendHex64(out, 1);
    EXPECT_EQ(out, "00000abc0000000000000001");

    // Here the digit count is a maximum: "0" passes with 10, while the eleven digits of
    // "12345678901" do not.
    const Case decimal[] = {{"0", 10, true, 0},   {"4294967295", 10, true, 4294967295ull}, {"12345678901", 10, false, 0},
                            {"", 10, false, 0},  {"-1", 10, false, 0}, {"1844674407370955161", 19, true, 1844674407370955161ull}};
    for (const Case& c : decimal) {
        uint64_t value = 0;
        EXPECT_EQ(parseDecimal(c.text, value, c.digits), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(StateTextTest, LinesEndWithTheirNewline) {
    LineReader reader("one\ntwo\nthree");
    std::string_view line;
    ASSERT_TRUE(reader.next(line));
    EXPECT_EQ(line, "one");
    ASSERT_TRUE(reader.next(line));
    EXPECT_EQ(line, "two");
    // "three" has no newline, so it is not handed out, and atEnd() stays false. That lets a caller
    // tell a cut text from one read to its end.
    EXPECT_FALSE(reader.next(line));
    EXPECT_FALSE(reader.atEnd());
}

TEST(StateTextTest, ReadsSmallRegularFilesOnly) {
    testing_common::ScratchDir dir;
    EXPECT_EQ(readStateBytes(dir / "none", 100).result, StateRead::Missing);
    testing_common::writeFile(dir / "f", "hello");
    const StateBytes read = readStateBytes(dir / "f", 100);
    EXPECT_EQ(read.result, StateRead::Read);
    EXPECT_EQ(read.bytes, "hello");
    // Five bytes against a limit of 4: the file is refused with a reason, not shortened.
    const StateBytes large = readStateBytes(dir / "f", 4);
    EXPECT_EQ(large.result, StateRead::Unreadable);
    EXPECT_EQ(large.reason, "it is too large");
    EXPECT_EQ(readStateBytes(dir.path(), 100).reason, "it is not a regular file");
}

}  // namespace
}  // namespace sorvan
