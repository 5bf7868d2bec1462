// What the scanner hands a sink: every hit with its deciding term and the
// field it matched in, and the deletions, which a sink may refuse.
#include <gtest/gtest.h>

#include "scan_test_util.h"

namespace sorvan::testing_scan {
namespace {

using Numbers = std::vector<uint32_t>;

struct SeenHit {
    size_t topicIndex;
    uint32_t visitCount;
    int decidingTerm;
    MatchField field;
    bool copy;
    std::string text;

    bool operator==(const SeenHit&) const = default;
};

// Records what it is handed; writes nothing and lets no message go unless
// told to.
class RecordingSink : public HitSink {
public:
    void hit(const Hit& hit) override {
        hits.push_back({hit.topicIndex, hit.visitCount, hit.decidingTerm, hit.field, hit.copy, std::string(hit.text)});
    }
    bool mayDelete(const Deletion& deletion) override {
        asked.push_back(deletion.messageNumber);
        copiedWhenAsked.push_back(deletion.copied);
        return allowDelete;
    }

    std::vector<SeenHit> hits;
    std::vector<uint32_t> asked;
    std::vector<bool> copiedWhenAsked;
    bool allowDelete = false;
};

class HitSinkTest : public ScanFixture {};

TEST_F(HitSinkTest, DecidingTermAndField) {
    struct Case {
        uint16_t flags;
        const char* expression;
        int decidingTerm;  // -1: no hit
        MatchField field;
    } cases[] = {
        {FLAG_S, "hello", 0, MatchField::Subject},
        {FLAG_S | FLAG_T, "mary", 0, MatchField::To},
        {FLAG_S | FLAG_T, "john", 0, MatchField::From},
        {FLAG_T | FLAG_M, "body", 0, MatchField::Text},
        {FLAG_S | FLAG_M, "hello & body", 1, MatchField::Text},  // the last term of the chain decides
        {FLAG_S | FLAG_T, "nothing | smith", 1, MatchField::From},
        {FLAG_S | FLAG_T | FLAG_M, "to: mary", 0, MatchField::To},  // subject first, then To, From, text
        {FLAG_M, "hello", -1, MatchField::None},
        {FLAG_F, "", -1, MatchField::None},  // attributes alone: a hit without a term
    };
    for (const auto& c : cases) {
        base = FakeBase{};
        area.topics.clear();
        area.needsText = false;
        FakeMessage m;
        m.subject = "hello there";
        m.to = "Mary";
        m.from = "John Smith";
        m.text = "the body\r";
        base.messages = {m};
        addLine(c.flags | FLAG_N, c.expression);
        RecordingSink sink;
        scanAreaInto(sink);
        const bool hit = c.decidingTerm >= 0 || (c.flags & FLAG_F);
        ASSERT_EQ(sink.hits.size(), hit ? 1u : 0u) << c.expression;
        if (!hit) continue;
        EXPECT_EQ(sink.hits[0].decidingTerm, c.decidingTerm) << c.expression;
        EXPECT_EQ(sink.hits[0].field, c.field) << c.expression;
        EXPECT_FALSE(sink.hits[0].copy) << "flag N asks for no copy";
    }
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
    RecordingSink sink;
    scanAreaInto(sink);
    EXPECT_TRUE(base.deleted.empty());
    EXPECT_EQ(base.opened, (Numbers{1, 2, 3}));
    EXPECT_EQ(sink.asked, (Numbers{1, 3}));
    EXPECT_EQ(sink.copiedWhenAsked, (std::vector<bool>{true, true}));
    EXPECT_EQ(sink.hits, (std::vector<SeenHit>{{0, 1, 0, MatchField::Subject, true, "spam one text\r"},
                                               {0, 3, 0, MatchField::Subject, true, "spam two text\r"}}));
    EXPECT_FALSE(std::filesystem::exists(out("spam.txt"))) << "the sink writes the copies, not the scanner";

    // The same scan with a sink that lets them go.
    base.opened.clear();
    RecordingSink allowing;
    allowing.allowDelete = true;
    scanAreaInto(allowing);
    EXPECT_EQ(base.deleted, (Numbers{1, 2}));  // the second spam moved down to number 2
    EXPECT_EQ(base.opened, (Numbers{1, 1, 2}));
}

}  // namespace
}  // namespace sorvan::testing_scan
