/*
 * Tests the bookkeeping that tells new messages from known ones. An AreaTally decides which
 * messages of one area to consider and gathers the fingerprints to remember; a NewMailRun carries
 * the state file through a run. The calls go in order: beginRun loads the file, knownAtStart gives
 * an area's old set, and finishArea takes the tally and saves. Results are checked by comparing
 * the file's bytes with formatState.
 */
#include <sys/stat.h>

#include "newmail_test_util.h"

namespace sorvan::newmail::testing {
namespace {

using Set = std::vector<Fingerprint>;

// Day in bits 0 to 4, month from bit 5, years since 1980 from bit 9. With the year on top, later
// dates are larger numbers: 30 Nov 2026 is 23934 and 1 Dec 2026 is 23937.
constexpr uint16_t dosDate(int year, int month, int day) {
    return static_cast<uint16_t>(day | month << 5 | (year - 1980) << 9);
}

// A known fingerprint is refused whatever its date. An unknown one is refused only if it is dated
// before the from date; that day itself counts, and a message without a date gets the benefit of
// the doubt.
TEST(AreaTallyTest, WhatIsConsidered) {
    const Set known = {10, 20, 30};
    const vellum::DosStamp early{dosDate(2026, 11, 30), 0}, onTheDay{dosDate(2026, 12, 1), 0}, none{0, 0};
    struct Case {
        const char* name;
        // Null means the file has no record of the area.
        const Set* known;
        uint16_t from;
        Fingerprint fingerprint;
        vellum::DosStamp arrived;
        bool considered;
    } cases[] = {
        {"known", &known, 0, 20, onTheDay, false},
        {"not known", &known, 0, 25, onTheDay, true},
        {"no record", nullptr, 0, 20, onTheDay, true},
        {"before the from date", nullptr, dosDate(2026, 12, 1), 25, early, false},
        {"on the from date", nullptr, dosDate(2026, 12, 1), 25, onTheDay, true},
        {"known, on the from date", &known, dosDate(2026, 12, 1), 30, onTheDay, false},
        {"no arrival date", nullptr, dosDate(2026, 12, 1), 25, none, true},
    };
    for (const auto& c : cases) {
        AreaTally tally(c.known, c.from);
        EXPECT_EQ(tally.consider(c.fingerprint, c.arrived), c.considered) << c.name;
    }
}

// A walk that stopped early cannot tell a deleted message from one it did not reach, so the old
// set is merged in: 20 and 30 stay. After a whole walk they are dropped. Either way the result is
// sorted and the second 40 disappears.
TEST(AreaTallyTest, ResultIsPrunedOnlyAfterAWholeWalk) {
    const Set known = {10, 20, 30};
    for (bool complete : {true, false}) {
        AreaTally tally(&known, 0);
        for (Fingerprint f : {40, 10, 40, 5}) tally.keep(f);
        if (complete) tally.markComplete();
        EXPECT_EQ(tally.result(), complete ? Set({5, 10, 40}) : Set({5, 10, 20, 30, 40}));
    }
    AreaTally fresh(nullptr, 0);
    fresh.keep(3);
    EXPECT_EQ(fresh.result(), Set({3}));
}

// A tally as a finished walk leaves it, so its result is just the kept fingerprints.
AreaTally walked(const Set* known, const Set& kept) {
    AreaTally tally(known, 0);
    for (Fingerprint f : kept) tally.keep(f);
    tally.markComplete();
    return tally;
}

// A save puts a new file in place, so an unchanged number shows that none took place. Gives 0 if
// stat fails.
ino_t inodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(NewMailRunTest, AreasAreSavedAsTheyFinish) {
    ScratchDir dir;
    NewMailRun run;
    run.path = dir / "sorvan.new";
    EXPECT_EQ(beginRun(run).condition, StateCondition::Missing);
    EXPECT_EQ(knownAtStart(run, vellum::TYPE_JAM, "/a"), nullptr);
    ASSERT_TRUE(finishArea(run, vellum::TYPE_JAM, "/a", walked(nullptr, {2, 1})).ok());
    EXPECT_EQ(readFile(run.path), formatState({{vellum::TYPE_JAM, "/a", {1, 2}}}));
    // An area without messages is recorded too, with an empty set.
    ASSERT_TRUE(finishArea(run, vellum::TYPE_MSG, "/b", walked(nullptr, {})).ok());
    EXPECT_EQ(readFile(run.path), formatState({{vellum::TYPE_JAM, "/a", {1, 2}}, {vellum::TYPE_MSG, "/b", {}}}));

    // The next run: the same path of another type is another area; an area
    // whose set did not change leaves the file alone.
    NewMailRun next;
    next.path = run.path;
    EXPECT_EQ(beginRun(next).condition, StateCondition::Sound);
    ASSERT_NE(knownAtStart(next, vellum::TYPE_JAM, "/a"), nullptr);
    EXPECT_EQ(*knownAtStart(next, vellum::TYPE_JAM, "/a"), Set({1, 2}));
    EXPECT_EQ(knownAtStart(next, vellum::TYPE_MSG, "/a"), nullptr);
    const ino_t before = inodeOf(run.path);
    ASSERT_TRUE(
        finishArea(next, vellum::TYPE_JAM, "/a", walked(knownAtStart(next, vellum::TYPE_JAM, "/a"), {1, 2})).ok());
    EXPECT_EQ(inodeOf(run.path), before);
    // The second finish of this area in one run: {1, 2} and {2, 3} leave only 2 in the file. The
    // record of /b, which this run has not visited, is carried over.
    ASSERT_TRUE(finishArea(next, vellum::TYPE_JAM, "/a", walked(nullptr, {2, 3})).ok());
    EXPECT_EQ(readFile(run.path), formatState({{vellum::TYPE_JAM, "/a", {2}}, {vellum::TYPE_MSG, "/b", {}}}));
}

TEST(NewMailRunTest, AnAreaListedTwiceKeepsWhatBothConsidered) {
    ScratchDir dir;
    NewMailRun run;
    run.path = dir / "sorvan.new";
    beginRun(run);
    // Message 3 arrived between the two listings: the first never saw it.
    ASSERT_TRUE(finishArea(run, vellum::TYPE_MSG, "/a", walked(nullptr, {1, 2})).ok());
    // The file keeps the intersection, so 3 is left out and still counts as new in the next run.
    ASSERT_TRUE(finishArea(run, vellum::TYPE_MSG, "/a", walked(nullptr, {1, 2, 3})).ok());
    EXPECT_EQ(readFile(run.path), formatState({{vellum::TYPE_MSG, "/a", {1, 2}}}));
    // Both listings look up what the file held at the start.
    EXPECT_EQ(knownAtStart(run, vellum::TYPE_MSG, "/a"), nullptr);
}

TEST(NewMailRunTest, ADamagedFileIsReplacedAtTheFirstAreaDone) {
    ScratchDir dir;
    NewMailRun run;
    run.path = dir / "sorvan.new";
    // Both records check out; only the bytes behind the end line are wrong.
    writeFile(run.path, formatState({{vellum::TYPE_MSG, "/a", {1}}, {vellum::TYPE_MSG, "/b", {5}}}) + "junk");
    LoadedState loaded = beginRun(run);
    EXPECT_EQ(loaded.condition, StateCondition::Damaged);
    EXPECT_EQ(loaded.reason, "bytes follow its end line");
    // The set of /a is unchanged, which would skip the save after a Sound load, but here the file
    // is written anew. The record of /b survives although the area was not finished.
    ASSERT_TRUE(finishArea(run, vellum::TYPE_MSG, "/a", walked(knownAtStart(run, vellum::TYPE_MSG, "/a"), {1})).ok());
    EXPECT_EQ(readFile(run.path), formatState({{vellum::TYPE_MSG, "/a", {1}}, {vellum::TYPE_MSG, "/b", {5}}}));
}

TEST(NewMailRunTest, AForeignFileIsNeverWritten) {
    ScratchDir dir;
    // One text is no state file at all, the other has the right heading with another version
    // number. Both must be left untouched.
    for (const std::string bytes : {"my notes\n", "SORVAN NEW-MAIL STATE 9\nwhatever\n"}) {
        NewMailRun run;
        run.path = dir / "sorvan.new";
        writeFile(run.path, bytes);
        EXPECT_EQ(beginRun(run).condition, StateCondition::Foreign);
        EXPECT_FALSE(run.mayWrite);
        // Leaving the file alone is not an error: finishArea still returns ok.
        EXPECT_TRUE(finishArea(run, vellum::TYPE_MSG, "/a", walked(nullptr, {1})).ok());
        EXPECT_EQ(readFile(run.path), bytes);
    }
}

TEST(NewMailRunTest, AFailedSaveIsReported) {
    ScratchDir dir;
    NewMailRun run;
    // The parent directory does not exist, so the temporary file cannot be created when the area
    // is saved.
    run.path = dir / "gone/sorvan.new";
    beginRun(run);
    const Status saved = finishArea(run, vellum::TYPE_MSG, "/a", walked(nullptr, {1}));
    EXPECT_TRUE(saved.isIoError());
    EXPECT_EQ(saved.reason(), "`" + run.path + ".tmp': No such file or directory");
}

}  // namespace
}  // namespace sorvan::newmail::testing
