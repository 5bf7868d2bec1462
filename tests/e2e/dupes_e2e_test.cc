// End to end: the dupes statement on *.MSG areas and JAM bases written by
// the project's writer. A message goes into a topic file at most once:
// across lines, areas, passes and runs, by MSGID or by fingerprint, and a
// deletion never relies on a copy that is not on the disk.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "dupes/dupes.h"
#include "e2e_support.h"
#include "vellum/vellum.h"

namespace sorvan::e2e {
namespace {

// A message about `subject` from `from`, with `msgid` as its ^AMSGID: line
// (none when empty).
vellum::WrittenMessage mail(const std::string& from, const std::string& subject, const std::string& msgid) {
    const std::string kludge = msgid.empty() ? "" : "\x01MSGID: " + msgid + "\r";
    auto m = message(from, "All", subject, kludge + "Body of " + subject + " by " + from + ".\r");
    m.written = vellum::wallClock(2026, 3, 1, 10, 0, 0);
    return m;
}

class DupesTest : public E2E, public testing::WithParamInterface<Format> {
protected:
    Area area(const std::string& name) const {
        return Area(GetParam(), path(GetParam() == Format::Jam ? "jam/" + name : "msg/" + name));
    }
    // An area line for `a`, after the blank line that ends a block.
    std::string areaLine(const Area& a, const char* verb = "echoarea") const {
        return "\n" + std::string(verb) + " " + a.configPath() + "\n";
    }
    size_t copies(const std::string& file) const { return copyBlocks(readFile(path(file))).size(); }
    std::vector<std::string> subjects(const Area& a) const { return subjectsIn(a.path(), GetParam() == Format::Jam); }
    std::string found(int visit, const std::string& note) const {
        return "# TS SRVN Found in #" + std::to_string(visit) + ": Topic" + note + "\n";
    }
    std::string skipped(const std::string& file, int n) const {
        return "# TS SRVN Duplicates skipped in topic file " + path(file).string() + ": " + std::to_string(n) + "\n";
    }
};

TEST_P(DupesTest, TwoLinesSharingAFileMakeOneCopy) {
    const Area echo = area("echo");
    echo.create({mail("Ann", "Topic one", "2:5020/1 00000001"), mail("Bob", "Other", "2:5020/2 00000001")});
    writeFile(path("SORVAN.CFG"), "dupes\n" + areaLine(echo) + "SL \"topic\" a.txt\nSL \"one\" a.txt\nS \"other\" b.txt\n");
    RunResult r = run({});
    ASSERT_EQ(r.status, 0) << r.raw;
    EXPECT_EQ(copies("a.txt"), 1u);
    EXPECT_EQ(copies("b.txt"), 1u);
    EXPECT_NE(r.output.find(found(1, "") + "# TS SRVN Found in #1: One (Duplicate)\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("# TS SRVN Copies written: 2\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(skipped("a.txt", 1)), std::string::npos) << r.output;
    EXPECT_TRUE(fs::exists(path("SORVAN.dup")));
    const RunResult check = run({"--check"});
    EXPECT_NE(check.output.find("  multipass: none\n  dupes: 30 days\n"), std::string::npos) << check.output;

    // Without the statement both lines copy, as always.
    writeFile(path("SORVAN.CFG"), areaLine(echo) + "SL \"topic\" c.txt\nSL \"one\" c.txt\n");
    r = run({});
    ASSERT_EQ(r.status, 0) << r.raw;
    EXPECT_EQ(copies("c.txt"), 2u);
    EXPECT_EQ(r.output.find("Duplicate"), std::string::npos) << r.output;
}

TEST_P(DupesTest, ACrosspostAndAnAllBlockLineMakeOneCopy) {
    const Area a1 = area("one"), a2 = area("two"), a3 = area("three"), net = area("net");
    const auto post = mail("Ann", "Topic", "2:5020/1 0000abcd");
    for (const Area* a : {&a1, &a2, &a3}) a->create({post});
    net.create({post, mail("Cy", "Topic", "")});
    writeFile(path("SORVAN.CFG"), "dupes 10\nall echoarea netarea\nS \"topic\" all.txt\n" + areaLine(a1) +
                                      "S \"topic\" t.txt\n" + areaLine(a2) + "S \"topic\" t.txt\n" + areaLine(a3) +
                                      areaLine(net, "netarea") + "SL \"topic\" t.txt\n");
    RunResult r = run({});
    ASSERT_EQ(r.status, 0) << r.raw;
    EXPECT_EQ(copies("t.txt"), 2u);    // the post once, Cy's message
    EXPECT_EQ(copies("all.txt"), 2u);  // likewise
    EXPECT_NE(r.output.find(found(1, " (Duplicate)") + found(2, "")), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(skipped("all.txt", 3) + skipped("t.txt", 2)), std::string::npos) << r.output;
}

TEST_P(DupesTest, LaterRunsCopyAgainOnlyAfterTheDays) {
    const Area echo = area("echo");
    echo.create({mail("Ann", "Topic", "2:5020/1 00000001"), mail("Bob", "Topic", "")});
    writeFile(path("SORVAN.CFG"), "dupes 2\n" + areaLine(echo) + "SL \"topic\" a.txt\n");
    ASSERT_EQ(run({}).status, 0);
    EXPECT_EQ(copies("a.txt"), 2u);

    // The state of each earlier run, aged by a day at a time.
    for (int age = 1; age <= 3; ++age) {
        dupes::LoadedState state = dupes::loadStateFile(path("SORVAN.dup"));
        ASSERT_EQ(state.condition, dupes::StateCondition::Sound) << state.reason;
        for (auto& record : state.records)
            for (auto& entry : record.entries) entry.day -= 1;
        ASSERT_TRUE(dupes::saveStateFile(path("SORVAN.dup"), state.records).ok());
        const RunResult r = run({});
        ASSERT_EQ(r.status, 0) << r.raw;
        const bool within = age <= 2;
        EXPECT_EQ(copies("a.txt"), within ? 2u : 4u) << age;
        EXPECT_EQ(r.output.find(found(1, " (Duplicate)") + found(2, " (Duplicate)")) != std::string::npos, within)
            << r.output;
    }
    // --dry-run reads the state and writes nothing.
    const auto before = snapshot(dir_);
    const RunResult dry = run({"--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.raw;
    EXPECT_NE(dry.output.find(found(1, " (Duplicate)")), std::string::npos) << dry.output;
    EXPECT_NE(dry.output.find("# TS SRVN Duplicates that would be skipped in topic file " + path("a.txt").string() +
                              ": 2\n"),
              std::string::npos)
        << dry.output;
    EXPECT_TRUE(snapshot(dir_) == before);
}

TEST_P(DupesTest, AMsgidOfAnotherSenderIsCopiedAndReported) {
    const Area a1 = area("one"), a2 = area("two");
    a1.create({mail("Ann", "Topic", "2:5020/1 00000001")});
    a2.create({mail("Bob", "Topic", "2:5020/1   00000001  "), mail("Ann", "Topic", "2:5020/1 00000001")});
    writeFile(path("SORVAN.CFG"), "dupes\n" + areaLine(a1) + "S \"topic\" a.txt\n" + areaLine(a2) + "S \"topic\" a.txt\n");
    const RunResult r = run({});
    EXPECT_EQ(r.status, 6) << r.raw;
    EXPECT_NE(r.output.find("! TS SRVN Duplicate MSGID `2:5020/1 00000001' with another sender in #1\n"),
              std::string::npos)
        << r.output;
    const std::vector<std::string> blocks = copyBlocks(readFile(path("a.txt")));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_NE(blocks[0].find("by Ann"), std::string::npos);
    EXPECT_NE(blocks[1].find("by Bob"), std::string::npos);
}

TEST_P(DupesTest, MessagesWithoutMsgidGoByFingerprint) {
    const Area a1 = area("one"), a2 = area("two");
    auto other = mail("Ann", "Topic", "");
    other.text += "More.\r";
    a1.create({mail("Ann", "Topic", "")});
    a2.create({mail("Ann", "Topic", ""), other});
    writeFile(path("SORVAN.CFG"), "dupes\n" + areaLine(a1) + "S \"topic\" a.txt\n" + areaLine(a2) + "S \"topic\" a.txt\n");
    ASSERT_EQ(run({}).status, 0);
    EXPECT_EQ(copies("a.txt"), 2u);
}

TEST_P(DupesTest, ADeletionWaitsForACopyInEveryFileItsLinesName) {
    const Area a1 = area("one"), a2 = area("two");
    const auto post = mail("Ann", "Topic", "2:5020/1 00000001");
    a1.create({post});
    a2.create({post});
    // The second area's copy into a.txt is a duplicate of the first's; its
    // message goes once b.txt holds it too.
    writeFile(path("SORVAN.CFG"), "dupes\n" + areaLine(a1) + "S \"topic\" a.txt\n" + areaLine(a2) +
                                      "SDL \"topic\" a.txt\nS \"topic\" b.txt\n");
    const RunResult r = run({});
    ASSERT_EQ(r.status, 0) << r.raw;
    EXPECT_NE(r.output.find(found(1, " (Duplicate) (Deleted)")), std::string::npos) << r.output;
    EXPECT_EQ(copies("a.txt"), 1u);
    EXPECT_EQ(copies("b.txt"), 1u);
    EXPECT_EQ(subjects(a1), std::vector<std::string>{"Topic"});
    EXPECT_TRUE(subjects(a2).empty());
}

TEST_P(DupesTest, AnArchivedTopicFileForgetsWhatItHeld) {
    const Area echo = area("echo");
    echo.create({mail("Ann", "Topic", "2:5020/1 00000001")});
    writeFile(path("SORVAN.CFG"), "dupes\n" + areaLine(echo) + "S \"topic\" a.txt\n");
    ASSERT_EQ(run({}).status, 0);
    ASSERT_EQ(run({}).status, 0);
    EXPECT_EQ(copies("a.txt"), 1u);
    fs::rename(path("a.txt"), path("a.old"));
    ASSERT_EQ(run({}).status, 0);
    EXPECT_EQ(copies("a.txt"), 1u);
    // A file cut shorter has lost its copies too.
    fs::resize_file(path("a.txt"), 10);
    ASSERT_EQ(run({}).status, 0);
    EXPECT_EQ(copyBlocks(readFile(path("a.txt"))).size(), 1u);
}

TEST_P(DupesTest, ADamagedStateFileVouchesForNothing) {
    const Area echo = area("echo");
    echo.create({mail("Ann", "Topic", "2:5020/1 00000001")});
    writeFile(path("SORVAN.CFG"), "dupes\n" + areaLine(echo) + "S \"topic\" a.txt\n");
    ASSERT_EQ(run({}).status, 0);
    std::string state = readFile(path("SORVAN.dup"));
    state[state.find("\n", state.find("file ")) + 3] ^= 1;
    writeFile(path("SORVAN.dup"), state);
    RunResult r = run({});
    EXPECT_EQ(r.status, 6) << r.raw;
    EXPECT_NE(r.output.find("! TS SRVN Duplicate state file `" + path("SORVAN.dup").string() + "' is damaged (the record of `" +
                            path("a.txt").string() + "' fails its check): no copy it records is trusted\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(copies("a.txt"), 2u);
    // Written anew: the next run trusts it.
    r = run({});
    EXPECT_EQ(r.status, 0) << r.raw;
    EXPECT_EQ(copies("a.txt"), 2u);

    // Another program's file is left alone; only the run's own copies count.
    writeFile(path("SORVAN.dup"), "not a state file\n");
    r = run({});
    EXPECT_EQ(r.status, 6) << r.raw;
    EXPECT_NE(r.output.find("cannot be used (it is not a duplicate state file): it is left alone"), std::string::npos);
    EXPECT_EQ(readFile(path("SORVAN.dup")), "not a state file\n");
    EXPECT_EQ(copies("a.txt"), 3u);
}

// A run killed while it works through the second area (once its first
// copy there is made), then a normal run. Wherever the kill fell: no
// message is missing from its area without a copy in a.txt, and after the
// second run a.txt holds every message once and the second area is empty.
TEST_P(DupesTest, AKilledRunLosesNothing) {
    const Area a1 = area("one"), a2 = area("two");
    std::vector<vellum::WrittenMessage> posts;
    char id[32];
    for (int i = 1; i <= 200; ++i) {
        std::snprintf(id, sizeof id, "2:5020/1 %08x", i);
        posts.push_back(mail("Ann", "Topic " + std::to_string(i), id));
    }
    a1.create(posts);
    a2.create(posts);
    writeFile(path("SORVAN.CFG"), "dupes\n" + areaLine(a1) + "SD \"topic\" a.txt\n" + areaLine(a2) +
                                      "SD \"topic\" a.txt\nS \"topic\" b.txt\n");
    const pid_t pid = startSorvan(dir_, {}, path("killed.out"));
    for (int i = 0; i < 60000 && !fs::exists(path("b.txt")); ++i) ::usleep(1000);
    ::kill(pid, SIGKILL);
    waitFor(pid);
    EXPECT_TRUE(subjects(a1).empty());  // the first area was done
    const std::vector<std::string> left = subjects(a2);
    const std::set<std::string> kept(left.begin(), left.end());
    const Copies inA = splitCopies(readFile(path("a.txt")));
    for (const auto& post : posts) {
        if (!kept.count(post.subject)) {
            EXPECT_EQ(inA.count(post.subject), 1u) << post.subject << " deleted uncopied";
        }
    }

    // The next run may find a deletion the kill cut off and finish or undo it.
    const RunResult r = run({});
    EXPECT_TRUE(r.status == 0 || (r.status == 6 && r.output.find("!Restored ") != std::string::npos)) << r.raw;
    const Copies held = splitCopies(readFile(path("a.txt")));
    EXPECT_EQ(copyBlocks(readFile(path("a.txt"))).size(), posts.size());
    for (const auto& post : posts) EXPECT_EQ(held.count(post.subject), 1u) << post.subject;
    // b.txt holds every message too (one whose copy the kill left unrecorded
    // may stand in it twice).
    const Copies inB = splitCopies(readFile(path("b.txt")));
    for (const auto& post : posts) EXPECT_EQ(inB.count(post.subject), 1u) << post.subject;
    EXPECT_TRUE(subjects(a2).empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, DupesTest, testing::Values(Format::Msg, Format::Jam), formatName);

}  // namespace
}  // namespace sorvan::e2e
