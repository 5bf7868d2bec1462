// The search ahead on worker threads: a scan that takes the workers'
// decisions sends the sink exactly the events of a scan on one thread, over
// real bases of both formats with deletions, and the walk takes a decision
// only when it was made on the inputs it read.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "../common/seeded_mail.h"
#include "scan_test_util.h"
#include "vellum/writer.h"

namespace sorvan::testing_scan {
namespace {

using testing_common::Random;
using testing_common::seededMessage;

struct Format {
    const char* name;
    bool jam;
};

class ParallelSearchTest : public ScanFixture, public ::testing::WithParamInterface<Format> {
protected:
    // The same seeded messages in a base under `name`; the area points at it.
    void writeArea(const std::string& name, int count) {
        Random random(77);
        std::vector<vellum::WrittenMessage> messages;
        for (int n = 1; n <= count; ++n) messages.push_back(seededMessage(random, n));
        const bool jam = GetParam().jam;
        area.path = (jam ? "$" : "") + dir + "/" + name;
        std::filesystem::remove_all(dir + "/" + name);
        const Status written = jam ? vellum::writeJamBase(dir + "/" + name, messages)
                                   : vellum::writeMsgArea(dir + "/" + name, messages);
        ASSERT_TRUE(written.ok()) << written.reason();
    }

    void addLines(bool deleting = true) {
        addLine(FLAG_M | FLAG_L, "modem", "modem.txt");
        addLine(FLAG_M | FLAG_L | FLAG_N, "isdn & qwk");
        addLine(FLAG_S | FLAG_M | FLAG_L, "zmodem | \x8c\xae\xa4\xa5\xac", "cyr.txt");
        addLine(FLAG_M | FLAG_R | FLAG_L, "os/2.*warp", "warp.txt");
        addLine(FLAG_M | FLAG_L | (deleting ? FLAG_D : 0), "\xa4\x41\xa4\x61 & linux", "gone.txt");
        addLine(FLAG_T | FLAG_L | FLAG_X, "sysop");
        addLine(FLAG_M | FLAG_L | FLAG_N, "after nul");
        addLine(FLAG_F | FLAG_L | FLAG_N, "");
    }

    // Scans the area with the real library; with `workers` threads
    // searching ahead when not 0. The events and the reports it made.
    std::pair<std::vector<std::string>, std::vector<std::string>> scanWith(unsigned workers, uint64_t* taken,
                                                                           uint64_t* handedOver = nullptr,
                                                                           unsigned* heldLimit = nullptr) {
        sink = KitchenSink{};
        sink.writeFiles = true;
        sink.wantsOffsets = false;
        console.clear();
        std::optional<ParallelSearch> ahead;
        if (workers) ahead.emplace(workers);
        if (ahead) ahead->waitForWorkers();
        scan.parallel = ahead ? &*ahead : nullptr;
        scan.areaOpener = nullptr;
        EXPECT_TRUE(openCurrentArea(scan, prepared()));
        DateWindowFilter dates(settings.dateWindow, start);
        scanCurrentArea(scan, ScanEnv{sink, dates, reporter, nullptr, false});
        closeCurrentArea(scan);
        scan.parallel = nullptr;
        if (taken) *taken = ahead ? ahead->taken() : 0;
        if (handedOver) *handedOver = ahead ? ahead->handedOver() : 0;
        if (heldLimit) *heldLimit = ahead ? ahead->heldLimit() : 0;
        return {sink.events, reports()};
    }
};

TEST_P(ParallelSearchTest, TakesDecisionsAndSendsTheEventsOfOneThread) {
    addLines();
    writeArea("one", 700);
    const auto alone = scanWith(0, nullptr);
    for (unsigned workers : {1u, 3u}) {
        SCOPED_TRACE(workers);
        writeArea("one", 700);
        uint64_t taken = 0;
        const auto ahead = scanWith(workers, &taken);
        EXPECT_EQ(ahead.first, alone.first);
        EXPECT_EQ(ahead.second, alone.second);
        // The workers decided every message, and the walk took each
        // decision: the messages it deleted moved the later ones down.
        EXPECT_EQ(taken, 700u);
    }
    // The run deleted and hit something: the comparison means something.
    const auto count = [&](const std::string& what) {
        return std::count_if(alone.first.begin(), alone.first.end(),
                             [&](const std::string& event) { return event.starts_with(what); });
    };
    EXPECT_GT(count("deleted #"), 3);
    EXPECT_GT(count("hit #"), 700);
}

// Where the walk deletes nothing from a *.MSG area, it reads each message
// through the handle the worker opened; a JAM base's handle stays the
// worker's, as does any handle in an area the walk deletes from.
TEST_P(ParallelSearchTest, TheWalkReadsAMsgAreaWithoutDeletionsThroughTheWorkersHandles) {
    for (bool deleting : {false, true}) {
        SCOPED_TRACE(deleting);
        area.topics.clear();
        addLines(deleting);
        writeArea("one", 700);
        const auto alone = scanWith(0, nullptr);
        writeArea("one", 700);
        uint64_t taken = 0, handedOver = 0;
        unsigned heldLimit = 0;
        const auto ahead = scanWith(2, &taken, &handedOver, &heldLimit);
        EXPECT_EQ(ahead.first, alone.first);
        EXPECT_EQ(ahead.second, alone.second);
        EXPECT_EQ(taken, 700u);
        // Two workers read at most eight chunks ahead: every message, when
        // that many may be held open (a hard limit of descriptors may
        // allow fewer).
        if (GetParam().jam || deleting) EXPECT_EQ(handedOver, 0u);
        else if (heldLimit >= 8 * ParallelSearch::CHUNK_MESSAGES) EXPECT_EQ(handedOver, 700u);
        else EXPECT_LE(handedOver, 700u);
    }
}

// The descriptor limit raised for the messages held open is put back.
TEST(ParallelSearchLimits, TheDescriptorLimitIsRaisedWhileSearchingAndPutBack) {
    struct rlimit original {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
    if (original.rlim_max != RLIM_INFINITY && original.rlim_max < 2048) GTEST_SKIP() << "a hard limit below 2048";
    // The common soft limit.
    struct rlimit low = original;
    low.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    struct rlimit during {}, after {};
    {
        ParallelSearch ahead(2);
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &during), 0);
        EXPECT_GT(during.rlim_cur, 1024u);
        EXPECT_GT(ahead.heldLimit(), 0u);
    }
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, 1024u);
    EXPECT_EQ(after.rlim_max, original.rlim_max);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &original), 0);
}

// The walk compares what it read with what the worker decided on: a
// message that differs in any searched input is searched by the walk.
TEST_P(ParallelSearchTest, HandsOutDecisionsOnlyForTheInputsTheyWereMadeOn) {
    addLines();
    writeArea("base", 400);
    const PassArea& passArea = prepared();
    scan.areaOpener = nullptr;
    ASSERT_TRUE(openCurrentArea(scan, passArea));
    scan.plan = std::make_unique<SearchPlan>(passArea);
    ParallelSearch ahead(2);
    ahead.waitForWorkers();
    DateWindowFilter dates(settings.dateWindow, start);
    ahead.beginArea(passArea, dates, true);
    for (uint32_t number : {1u, 70u, 200u, 399u}) {
        SCOPED_TRACE(number);
        auto message = scan.areaHandle->openMessage(number);
        ASSERT_NE(message, nullptr);
        scan.message = MessageState{};
        ASSERT_NE(message->readMessage(&scan.message.header, 0, 0, nullptr), vellum::READ_ERROR);
        scan.messageHandle = std::move(message);
        ASSERT_TRUE(loadMessageText(scan, reporter));
        std::vector<LineDecision> expected;
        decideLines(scan, expected);
        const vellum::MessageHeader& h = scan.message.header;
        const std::string text(scan.workBuffer.data(), scan.message.textLength);

        std::string changed = text;
        changed.back() ^= 0x20;
        vellum::MessageHeader otherSubject = h, otherAttribute = h, otherName = h;
        otherSubject.subject[0] ^= 0x20;
        otherAttribute.attribute ^= 1;
        otherName.recipientName[0] ^= 0x20;
        EXPECT_EQ(ahead.decisionsFor(number, {h, changed.data(), static_cast<uint32_t>(changed.size())}), nullptr);
        EXPECT_EQ(ahead.decisionsFor(number, {h, text.data(), static_cast<uint32_t>(text.size() - 1)}), nullptr);
        EXPECT_EQ(ahead.decisionsFor(number, {otherSubject, text.data(), static_cast<uint32_t>(text.size())}), nullptr);
        EXPECT_EQ(ahead.decisionsFor(number, {otherAttribute, text.data(), static_cast<uint32_t>(text.size())}),
                  nullptr);
        EXPECT_EQ(ahead.decisionsFor(number, {otherName, text.data(), static_cast<uint32_t>(text.size())}), nullptr);
        EXPECT_EQ(ahead.decisionsFor(number, {h, nullptr, 0}), nullptr);
        // The message after it is another message.
        EXPECT_EQ(ahead.decisionsFor(number + 1, {h, text.data(), static_cast<uint32_t>(text.size())}), nullptr);

        const std::vector<LineDecision>* decided =
            ahead.decisionsFor(number, {h, text.data(), static_cast<uint32_t>(text.size())});
        ASSERT_NE(decided, nullptr);
        ASSERT_EQ(decided->size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ((*decided)[i].line, expected[i].line);
            EXPECT_EQ((*decided)[i].term, expected[i].term);
            EXPECT_EQ((*decided)[i].field, expected[i].field);
            EXPECT_EQ((*decided)[i].offset, expected[i].offset);
        }
        scan.messageHandle->closeMessage();
        scan.messageHandle.reset();
    }
    EXPECT_EQ(ahead.taken(), 4u);
    ahead.endArea();
}

INSTANTIATE_TEST_SUITE_P(Formats, ParallelSearchTest, ::testing::Values(Format{"Msg", false}, Format{"Jam", true}),
                         [](const ::testing::TestParamInfo<Format>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorvan::testing_scan
