/*
 * Checks which topic lines hit a message, how the hit is described, when the text is read and when
 * a message is deleted or kept. Apart from the mask test, which calls attributesPass directly,
 * each test fills the fixture's base with messages, adds lines to its area and runs scanArea().
 * The results are then read from three places: reports from the console, copies and examined lines
 * from the sink, deletions and text reads from the base. These keep their contents between scans,
 * so loops reset the ones they check before each case.
 */
#include <gtest/gtest.h>

#include "scan_test_util.h"

namespace sorvan::testing_scan {
namespace {

using Reports = std::vector<std::string>;
using Numbers = std::vector<uint32_t>;

constexpr uint16_t PVT = 1u << 0;
constexpr uint16_t CRASH = 1u << 1;
constexpr uint16_t KILL = 1u << 7;

// The four masks are joined by "and", and a zero mask asks for nothing. That matters for the
// any-masks, since no bit of an empty mask could be set or clear. With KILL in all-set and PVT |
// CRASH in any-set, CRASH alone satisfies the second mask but fails the first.
TEST(AttributeTest, Masks) {
    struct Case {
        uint16_t allSet, allClear, anySet, anyClear;
        uint32_t attribute;
        bool passes;
    } cases[] = {
        {0, 0, 0, 0, 0xFFFF, true},
        {0, 0, 0, 0, 0, true},
        {PVT, 0, 0, 0, PVT | KILL, true},
        {PVT, 0, 0, 0, KILL, false},
        {0, PVT, 0, 0, KILL, true},
        {0, PVT, 0, 0, PVT, false},
        {0, 0, PVT | CRASH, 0, CRASH, true},  // either bit of the any-set mask
        {0, 0, PVT | CRASH, 0, PVT, true},
        {0, 0, PVT | CRASH, 0, KILL, false},
        {0, 0, 0, PVT | CRASH, PVT, true},  // some bit of the any-clear mask is clear
        {0, 0, 0, PVT | CRASH, PVT | CRASH, false},
        {KILL, 0, PVT | CRASH, 0, CRASH, false},  // the all-part must pass as well
        {KILL, 0, PVT | CRASH, 0, CRASH | KILL, true},
        {0, 0, 0, PVT, 0x10000u | PVT, false},  // bits 16-31 play no part
        {0, 0, 0, 0, 0x10000u, true},
    };
    for (const auto& c : cases) {
        TopicLine line;
        line.attrAllSet = c.allSet;
        line.attrAllClear = c.allClear;
        line.attrAnySet = c.anySet;
        line.attrAnyClear = c.anyClear;
        EXPECT_EQ(attributesPass(line, c.attribute), c.passes)
            << c.allSet << " " << c.allClear << " " << c.anySet << " " << c.anyClear << " on " << c.attribute;
    }
}

class MatchTest : public ScanFixture {
protected:
    // Messages are numbered by position from 1, so base.messages[0] is the one reported as #1.
    void addMessage(const std::string& subject, const std::string& text = "Hello.\r") {
        FakeMessage m;
        m.subject = subject;
        m.text = text;
        base.messages.push_back(m);
    }
};

// & binds tighter than |, and the report names just the alternative that hit. For "a1 | b1 & c1 |
// d1" on "c1 d1", a1 is missing, b1 fails the middle pair although c1 is there, and d1 gives "D1".
// Each word is reported with a capital, also behind an apostrophe or hyphen.
TEST_F(MatchTest, ExpressionAndDescription) {
    struct Case {
        uint16_t flags;
        const char* expression;
        const char* subject;
        const char* report;  // empty: no hit
    } cases[] = {
        {FLAG_S, "cars & trucks | bikes", "cars and trucks", "Cars & Trucks"},
        {FLAG_S, "cars & trucks | bikes", "my bikes", "Bikes"},
        {FLAG_S, "cars & trucks | bikes", "cars only", ""},
        {FLAG_S, "cars & trucks | bikes", "trucks only", ""},
        {FLAG_S, "bikes | cars & trucks", "cars and trucks", "Cars & Trucks"},
        {FLAG_S, "a1 & b1 | c1 & d1", "b1 c1 d1", "C1 & D1"},
        {FLAG_S, "a1 & b1 | c1 & d1", "b1 a1 d1", "A1 & B1"},
        {FLAG_S, "a1 | b1 & c1 | d1", "c1 d1", "D1"},
        {FLAG_S, "a1 & b1 & c1", "c1 b1 a1", "A1 & B1 & C1"},
        {FLAG_S, "a1 & b1 & c1", "c1 a1", ""},
        {FLAG_S, "FIDO", "about FidoNet", "Fido"},
        {FLAG_S, "o'neil-jr", "Mr. O'NEIL-JR", "O'Neil-Jr"},
        {FLAG_S | FLAG_D, "fido", "fido", "Fido (Deleted)"},
        {FLAG_F, "", "anything", "Floobydust"},
        {FLAG_F | FLAG_D, "", "anything", "Floobydust (Deleted)"},
        {FLAG_S | FLAG_R, "a[0-9]+x", "code a12x here", "A[0-9]+X"},  // a pattern reports its text
        {FLAG_S | FLAG_R, "a[0-9]+x", "code ax here", ""},
        {FLAG_S, "subj:", "anything", "Subj:"},  // the label is part of the searched text
        {FLAG_T, "to: john", "x", "To: John"},   // recipient John Smith
        {FLAG_T, "from: john", "x", "From: John"},
        {FLAG_T, "to: all", "x", ""},  // recipient "Mary", sender "John Smith" below
        {FLAG_M, "body", "x", "Body"},
        {FLAG_S, "body", "x", ""},
        {FLAG_M, "after", "x", "After"},  // behind a NUL byte of the text
    };
    for (const auto& c : cases) {
        base = FakeBase{};
        console.clear();
        area.topics.clear();
        FakeMessage m;
        m.subject = c.subject;
        m.from = "John Smith";
        m.to = std::string(c.expression) == "to: all" ? "Mary" : "John Smith";
        // The length is given because a string made from the bare literal would end at the NUL: 9
        // bytes before it, the NUL itself and 6 after make 16.
        m.text = std::string("the body\r\0after\r", 16);
        base.messages = {m};
        addLine(c.flags | FLAG_L | FLAG_N, c.expression);
        scanArea();
        const Reports expected = *c.report ? Reports{std::string("#Found in #1: ") + c.report} : Reports{};
        EXPECT_EQ(reports(), expected) << c.expression << " in " << c.subject;
    }
}

TEST_F(MatchTest, DescriptionUsesPreparedKeyword) {
    addMessage("issue 0305 out");
    TopicLine& line = addLine(FLAG_S | FLAG_L | FLAG_N, "x");
    // The raw term holds date macros: on March 5 %m%d becomes 0305. The report must show that
    // prepared form, not the macros.
    line.terms[0].text = "ISSUE %m%d";
    scanArea();
    EXPECT_EQ(reports(), (Reports{"#Found in #1: Issue 0305"}));
}

TEST_F(MatchTest, LongDescriptionIsReportedWhole) {
    std::string expression, expected;
    // Ten words of 18 characters and ten of 19, with 19 separators of 3, make a description of 427
    // characters before " (Deleted)" is added.
    for (int i = 0; i < 20; ++i) {
        const std::string word = "keyword" + std::to_string(i) + std::string(10, 'x');
        expression += (i ? " & " : "") + word;
        expected += (i ? " & " : "") + std::string("K") + word.substr(1);
    }
    addMessage("x");
    base.messages[0].text = expression + "\r";
    addLine(FLAG_M | FLAG_L | FLAG_N | FLAG_D, expression);
    scanArea();
    EXPECT_EQ(reports(), (Reports{"#Found in #1: " + expected + " (Deleted)"}));
}

TEST_F(MatchTest, HitsOnSeveralLinesAndX) {
    for (bool stop : {false, true}) {
        base = FakeBase{};
        area.topics.clear();
        sink = KitchenSink{};
        addMessage("fido news", "body text\r");
        addLine(FLAG_S | (stop ? FLAG_X : 0), "fido", "one.txt");
        addLine(FLAG_S, "news", "two.txt");
        scanArea();
        EXPECT_EQ(countOf(sink.copies[out("one.txt")], "body text"), 1u);
        EXPECT_EQ(sink.copies.count(out("two.txt")), stop ? 0u : 1u);
        // Guarded because operator[] would add an empty entry for a copy that was not made.
        if (!stop) {
            EXPECT_EQ(countOf(sink.copies[out("two.txt")], "body text"), 1u);
        }
        EXPECT_EQ(sink.only("examined"), (std::vector<std::string>{stop ? "examined #1 lines 1" : "examined #1 lines 2"}));
        EXPECT_EQ(base.textReads, (Numbers{1})) << "the text is read once";
    }
}

TEST_F(MatchTest, NoCopyWithNAndDeleteWithND) {
    addMessage("spam one");
    addMessage("ham");
    addLine(FLAG_S | FLAG_N | FLAG_D, "spam");
    addLine(FLAG_S | FLAG_N, "ham");
    scanArea();
    EXPECT_EQ(base.deleted, (Numbers{1}));
    // Both lines test the subject and make no copy, so even the deletion goes through without the
    // text being read.
    EXPECT_TRUE(base.textReads.empty()) << "no copy, no text";
    EXPECT_TRUE(sink.copies.empty());
}

TEST_F(MatchTest, HeaderOnlyLinesLoadTextOnlyForCopies) {
    addMessage("nothing here");
    addMessage("fido here", "copied body\r");
    addLine(FLAG_S | FLAG_T, "fido", "out.txt");
    scanArea();
    // The first message hits nothing and is left unread; the second is read when its hit needs a
    // copy.
    EXPECT_EQ(base.textReads, (Numbers{2}));
    EXPECT_EQ(countOf(sink.copies[out("out.txt")], "copied body"), 1u);
}

TEST_F(MatchTest, TextThatDoesNotFitIsReportedNeverCut) {
    struct Case {
        int64_t length;
        bool fits;
    } cases[] = {
        {64999, true},
        {65000, false},
        {65536 + 10, false},  // wrapped to 16 bits this would look like 10 bytes
        {0x100000000ll - 1, false},
    };
    for (const auto& c : cases) {
        base = FakeBase{};
        console.clear();
        area.topics.clear();
        // The stored text stays below 65000 bytes while lengthOverride claims the length under
        // test, so the largest case needs no 4 GB string. That length, 4294967295, would be -1 as
        // a signed 32-bit number and look small enough.
        addMessage("x", std::string(static_cast<size_t>(std::min<int64_t>(c.length, 64999)), 'a'));
        base.messages[0].lengthOverride = c.length;
        addLine(FLAG_F | FLAG_L | FLAG_N | FLAG_D, "");  // needs the text up front
        scanArea();
        if (c.fits) {
            EXPECT_EQ(reports(), (Reports{"#Found in #1: Floobydust (Deleted)"}));
            EXPECT_EQ(base.deleted, (Numbers{1}));
        } else {
            EXPECT_EQ(reports(), (Reports{"!Not enough memory to read message #1!"})) << c.length;
            EXPECT_TRUE(base.deleted.empty());
            EXPECT_TRUE(base.textReads.empty());
        }
    }
}

// The first line has already asked for deletion when the second needs the text for its copy. The
// failed load ends the tests for this message and cancels the deletion, the first line's request
// included. The error comes out before the held-back hit report, which then says "(Not deleted)".
TEST_F(MatchTest, LazyLoadThatDoesNotFitKeepsTheMessage) {
    addMessage("big fido");
    base.messages[0].lengthOverride = 70000;
    addLine(FLAG_S | FLAG_N | FLAG_D, "big");              // asks for deletion without a copy
    addLine(FLAG_S | FLAG_L | FLAG_D, "fido", "out.txt");  // its copy cannot be made
    addLine(FLAG_S | FLAG_L | FLAG_N, "fido");             // not tested any more
    scanArea();
    // The hit report waits for the deletion, which does not come.
    EXPECT_EQ(reports(), (Reports{"!Not enough memory to read message #1!", "#Found in #1: Fido (Not deleted)"}));
    EXPECT_TRUE(base.deleted.empty()) << "a copy that was asked for is missing";
    EXPECT_EQ(sink.copies.count(out("out.txt")), 0u);
    EXPECT_EQ(sink.only("examined"), (std::vector<std::string>{"examined #1 lines 2"}));
}

TEST_F(MatchTest, TextReadErrorKeepsTheMessage) {
    addMessage("fido");
    base.messages[0].textFails = true;
    addLine(FLAG_S | FLAG_D, "fido", "out.txt");
    scanArea();
    // Without FLAG_L the hit itself is not reported, so the read error stands alone.
    EXPECT_EQ(reports(), (Reports{"!Error reading message #1!"}));
    EXPECT_TRUE(base.deleted.empty());
    EXPECT_EQ(sink.copies.count(out("out.txt")), 0u);
}

TEST_F(MatchTest, CopyHoldsTextBehindNulByte) {
    // 11 bytes, the NUL and 12 more make 24; a copy made up to the first NUL would lose the second
    // part.
    addMessage("fido", std::string("first part\r\0second part\r", 24));
    addLine(FLAG_S, "fido", "out.txt");
    scanArea();
    const std::string copy = sink.copies[out("out.txt")];
    EXPECT_NE(copy.find("first part"), std::string::npos);
    EXPECT_NE(copy.find("second part"), std::string::npos);
}

TEST_F(MatchTest, AttributeMasksGateEveryLine) {
    addMessage("fido");
    base.messages[0].attribute = PVT;
    TopicLine& crash = addLine(FLAG_S | FLAG_L | FLAG_N, "fido");
    crash.attrAllSet = CRASH;
    TopicLine& pvt = addLine(FLAG_F | FLAG_L | FLAG_N, "");
    pvt.attrAnySet = PVT | CRASH;
    scanArea();
    // The first line's keyword is in the subject, but the message lacks CRASH, so that line cannot
    // hit. The second has no expression and hits on its mask alone, as PVT is one of its two bits.
    EXPECT_EQ(reports(), (Reports{"#Found in #1: Floobydust"}));
}

}  // namespace
}  // namespace sorvan::testing_scan
