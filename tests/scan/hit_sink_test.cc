// What the scanner hands a sink: the area's begin and finish, every hit
// with its deciding term and where it matched, the deletions, which a sink
// may refuse, and, when asked for, why each line did or did not hit.
#include <gtest/gtest.h>

#include "scan_test_util.h"

namespace sorvan::testing_scan {
namespace {

using Numbers = std::vector<uint32_t>;
using Events = std::vector<std::string>;

class HitSinkTest : public ScanFixture {
protected:
    void oneMessage() {
        base = FakeBase{};
        area.topics.clear();
        FakeMessage m;
        m.subject = "hello there";
        m.to = "Mary";
        m.from = "John Smith";
        m.text = std::string("the body\r\0and a tail\r", 21);
        base.messages = {m};
    }

    // Scans the message with one line, planned or plain; returns the
    // events that start with `prefix`.
    Events scanOneLine(uint16_t flags, const char* expression, bool planned, const std::string& prefix,
                       bool wantsOffsets = true) {
        oneMessage();
        scan.planSearch = planned;
        addLine(flags | FLAG_N, expression);
        sink = KitchenSink{};
        sink.wantsOffsets = wantsOffsets;
        scanArea();
        return sink.only(prefix);
    }
};

TEST_F(HitSinkTest, DecidingTermFieldAndOffset) {
    struct Case {
        uint16_t flags;
        const char* expression;
        const char* hit;  // the hit event; empty: no hit
    } cases[] = {
        {FLAG_S, "hello", "hit #1 line 0 term 0 in subject at 6: hello there"},
        {FLAG_S, "there", "hit #1 line 0 term 0 in subject at 12: there"},
        {FLAG_S | FLAG_T, "mary", "hit #1 line 0 term 0 in to at 4: Mary"},
        {FLAG_S | FLAG_T, "smith", "hit #1 line 0 term 0 in from at 11: Smith"},
        {FLAG_T | FLAG_M, "body", "hit #1 line 0 term 0 in text at 4: body\r"},
        // Behind a NUL byte the offset still counts from the start of the text.
        {FLAG_M, "tail", "hit #1 line 0 term 0 in text at 16: tail\r"},
        // The last term of the chain decides.
        {FLAG_S | FLAG_M, "hello & body", "hit #1 line 0 term 1 in text at 4: body\r"},
        {FLAG_S | FLAG_T, "nothing | smith", "hit #1 line 0 term 1 in from at 11: Smith"},
        // Subject first, then To, From, text.
        {FLAG_S | FLAG_T | FLAG_M, "to: mary", "hit #1 line 0 term 0 in to at 0: to: Mary"},
        {FLAG_M, "hello", ""},
        {FLAG_F, "", "hit #1 line 0"},  // attributes alone: a hit without a term
    };
    for (bool planned : {true, false}) {
        for (const auto& c : cases) {
            EXPECT_EQ(scanOneLine(c.flags, c.expression, planned, "hit"), *c.hit ? Events{c.hit} : Events{})
                << c.expression << (planned ? " planned" : " plain");
        }
    }
}

// A sink that does not ask where a match is gets no offset for a text
// match the plan vouched for (it is not searched for again); every other
// hit is located as always.
TEST_F(HitSinkTest, OffsetsOnlyForSinksThatAsk) {
    const struct {
        uint16_t flags;
        const char* expression;
        const char* planned;  // the hit event of a planned run
    } cases[] = {
        {FLAG_M, "body", "hit #1 line 0 term 0 in text somewhere"},
        {FLAG_M, "tail", "hit #1 line 0 term 0 in text somewhere"},
        {FLAG_S | FLAG_M, "hello & body", "hit #1 line 0 term 1 in text somewhere"},
        {FLAG_S | FLAG_M, "there", "hit #1 line 0 term 0 in subject at 12: there"},
        {FLAG_M | FLAG_R, "b[o]dy", "hit #1 line 0 term 0 in text at 4: body\r"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scanOneLine(c.flags, c.expression, true, "hit", false), Events{c.planned}) << c.expression;
        const Events located = scanOneLine(c.flags, c.expression, true, "hit", true);
        EXPECT_EQ(scanOneLine(c.flags, c.expression, false, "hit", false), located) << c.expression;
        ASSERT_EQ(located.size(), 1u);
        EXPECT_EQ(located[0].find("somewhere"), std::string::npos) << c.expression;
    }
}

// Under explanations every line is tested in order and the matcher records
// how each test ended: for a line that found nothing, the term that made
// each alternative false.
TEST_F(HitSinkTest, ExplanationsFollowTheExpression) {
    struct Case {
        uint16_t flags;
        const char* expression;
        const char* why;
    } cases[] = {
        {FLAG_S, "absent", "missing:0"},
        {FLAG_S, "hello & absent & there", "missing:1"},
        {FLAG_S, "absent & hello", "missing:0"},
        {FLAG_S, "absent | hello & gone | nothing", "missing:0,2,3"},
        {FLAG_S, "hello & there | absent", "hit"},
        {FLAG_M, "hello", "missing:0"},  // the subject is not searched
    };
    Explanations explanations;
    scan.explanations = &explanations;
    for (bool planned : {true, false}) {
        for (const auto& c : cases) {
            EXPECT_EQ(scanOneLine(c.flags, c.expression, planned, "examined"),
                      Events{std::string("examined #1 lines 1 why ") + c.why})
                << c.expression << (planned ? " planned" : " plain");
        }
    }

    // Attributes that do not pass, a hit that ends the tests, and the line
    // it left untested.
    oneMessage();
    addLine(FLAG_S | FLAG_N, "hello").attrAllSet = 1;
    addLine(FLAG_S | FLAG_N | FLAG_X, "hello");
    addLine(FLAG_S | FLAG_N, "hello");
    sink = KitchenSink{};
    scanArea();
    EXPECT_EQ(sink.only("examined"), Events{"examined #1 lines 2 why attributes hit untested"});

    // Without explanations nothing is recorded.
    scan.explanations = nullptr;
    sink = KitchenSink{};
    scanArea();
    EXPECT_EQ(sink.only("examined"), Events{"examined #1 lines 2"});
}

// A sink that refuses every deletion (as a dry run does) leaves the base
// whole; in a JAM-like base no message is then scanned twice or skipped.
TEST_F(HitSinkTest, RefusedDeletionKeepsEveryMessage) {
    area.path = "$/areas/jam";
    base.shifting = true;
    for (const char* subject : {"spam one", "ham", "spam two"}) {
        FakeMessage m;
        m.subject = subject;
        m.text = std::string(subject) + " text\r";
        base.messages.push_back(m);
    }
    addLine(FLAG_S | FLAG_D, "spam", "spam.txt");
    sink.allowDelete = false;
    scanArea();
    EXPECT_TRUE(base.deleted.empty());
    EXPECT_EQ(base.opened, (Numbers{1, 2, 3}));
    EXPECT_EQ(sink.events, (Events{
                               "begin $/areas/jam",
                               "hit #1 line 0 term 0 in subject at 6: spam one copy",
                               "examined #1 lines 1",
                               "may delete #1 copied",
                               "examined #2 lines 1",
                               "hit #3 line 0 term 0 in subject at 6: spam two copy",
                               "examined #3 lines 1",
                               "may delete #3 copied",
                               "finish $/areas/jam",
                           }));
    EXPECT_EQ(sink.copies[out("spam.txt")], "spam one text\rspam two text\r");
    EXPECT_FALSE(std::filesystem::exists(out("spam.txt"))) << "the sink writes the copies, not the scanner";

    // The same scan with a sink that lets them go.
    base.opened.clear();
    KitchenSink allowing;
    scanAreaInto(allowing);
    EXPECT_EQ(base.deleted, (Numbers{1, 2}));  // the second spam moved down to number 2
    EXPECT_EQ(base.opened, (Numbers{1, 1, 2}));
    EXPECT_EQ(allowing.only("deleted"), (Events{"deleted #1", "deleted #3"}));  // visits 1 and 3
}

// The windows: a message outside is passed over and never tested; the
// minimum and the maximum pass over the area or its rest.
TEST_F(HitSinkTest, PassedOverEvents) {
    for (int i = 0; i < 3; ++i) base.messages.push_back(FakeMessage{});
    base.messages[1].arrived = dosStamp(1994, 3, 4);
    settings.dateWindow = DateWindow::Today;
    area.maxMessages = 2;
    scanArea();
    EXPECT_EQ(sink.events, (Events{"begin /areas/test", "examined #1 lines 0", "passed over #2 date window",
                                   "passed over #3 maximum", "finish /areas/test"}));
    sink = KitchenSink{};
    area.minMessages = 5;
    scanArea();
    EXPECT_EQ(sink.events, (Events{"begin /areas/test", "passed over #0 too few messages", "finish /areas/test"}));
}

}  // namespace
}  // namespace sorvan::testing_scan
