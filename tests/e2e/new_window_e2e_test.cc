// End to end: the new window (--new) on *.MSG areas and JAM bases written by
// the project's writer, changed between runs as tossers, packers and other
// tools change them. Every topic file is compared byte for byte with the
// copies a run over a snapshot of the area makes of the messages expected.
// Mail tossed during a run and a kill in the middle of an area are driven
// through held runs: the run waits where it opens a topic file that has a
// hold FIFO beside it, so the test knows which message the run has reached
// and holds it there.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>

#include "../common/crashmail.h"
#include "e2e_support.h"
#include "newmail/newmail.h"
#include "support/exit_status.h"
#include "vellum/vellum.h"

namespace sorvan::e2e {
namespace {

vellum::WrittenMessage topic(int n, const std::string& extra = "") {
    auto m = message("Sender " + std::to_string(n % 3), "All", "Topic " + std::to_string(n) + extra,
                     "Text of message " + std::to_string(n) + ".\r");
    m.written = vellum::wallClock(2026, 12, 1, 10, n % 60, 0);
    m.arrived = vellum::wallClock(2026, 12, 2, 3, 0, 0);
    return m;
}

std::vector<vellum::WrittenMessage> topics(int first, int last) {
    std::vector<vellum::WrittenMessage> out;
    for (int n = first; n <= last; ++n) out.push_back(topic(n));
    return out;
}

class NewWindowTest : public E2E, public testing::WithParamInterface<Format> {
protected:
    Area area(const std::string& name) const {
        return Area(GetParam(), path(GetParam() == Format::Jam ? "jam/" + name : "msg/" + name));
    }

    // Writes SORVAN.CFG: each area with its description and its topic lines.
    void configure(const std::vector<std::pair<const Area*, std::string>>& blocks) {
        config_ = blocks;
        writeFile(path("SORVAN.CFG"), configText(false));
    }

    // What a run that considers every message makes of the areas as they
    // stand now: the same configuration over snapshots of the areas, run
    // in a directory of its own. Keyed by output file name.
    std::map<std::string, Copies> reference() {
        const fs::path ref = path("ref");
        fs::remove_all(ref);
        fs::create_directories(ref);
        for (size_t i = 0; i < config_.size(); ++i) config_[i].first->snapshot(snapshotPath(i));
        writeFile(ref / "SORVAN.CFG", configText(true));
        pid_t pid = startSorvan(ref, {"/A"}, ref / ".out");
        EXPECT_EQ(waitFor(pid), 0) << readFile(ref / ".out");
        std::map<std::string, Copies> out;
        for (const auto& entry : fs::directory_iterator(ref))
            if (entry.is_regular_file() && entry.path().extension() == ".txt")
                out[entry.path().filename().string()] = splitCopies(readFile(entry.path()));
        return out;
    }

    // The copies of `subjects` in that order.
    static std::string copiesOf(const Copies& copies, const std::vector<std::string>& subjects) {
        std::string out;
        for (const auto& s : subjects) {
            auto found = copies.find(s);
            EXPECT_NE(found, copies.end()) << "no reference copy of " << s;
            if (found != copies.end()) out += found->second;
        }
        return out;
    }

    static std::vector<std::string> subjects(int first, int last) {
        std::vector<std::string> out;
        for (int n = first; n <= last; ++n) out.push_back("Topic " + std::to_string(n));
        return out;
    }

    newmail::LoadedState state(const std::string& name = "SORVAN.new") {
        return newmail::parseState(readFile(path(name)));
    }

    // The fingerprint count of the state's record of `a`; -1 when none.
    long recorded(const Area& a) {
        for (const auto& r : state().records)
            if (r.sameArea(a.type(), a.path().string())) return static_cast<long>(r.seen.size());
        return -1;
    }

private:
    fs::path snapshotPath(size_t i) const { return path("ref/area" + std::to_string(i)); }

    std::string configText(bool snapshot) const {
        std::string text;
        for (size_t i = 0; i < config_.size(); ++i) {
            const Area& a = *config_[i].first;
            std::string where = snapshot ? snapshotPath(i).string() : a.path().string();
            if (a.format() == Format::Jam) where = "$" + where;
            text += "echoarea " + where + " \"Echo " + std::to_string(i + 1) + "\"\n" + config_[i].second + "\n";
        }
        return text;
    }

    std::vector<std::pair<const Area*, std::string>> config_;
};

INSTANTIATE_TEST_SUITE_P(Formats, NewWindowTest, testing::Values(Format::Msg, Format::Jam), formatName);

TEST_P(NewWindowTest, ASecondRunCopiesNothingAndOtherWindowsLeaveTheStateAlone) {
    const Area echo = area("echo");
    echo.create(topics(1, 3));
    configure({{&echo, "S \"topic\" topics.txt\n"}});
    auto ref = reference();

    RunResult r = run({"--new"});
    EXPECT_EQ(r.status, 0) << r.raw;
    const std::string first = copiesOf(ref["topics.txt"], subjects(1, 3));
    EXPECT_EQ(readFile(path("topics.txt")), first);
    EXPECT_EQ(state().condition, newmail::StateCondition::Sound);
    EXPECT_EQ(recorded(echo), 3);
    const std::string stateBytes = readFile(path("SORVAN.new"));

    for (const char* window : {"/N", "-N", "--new"}) {
        r = run({window});
        EXPECT_EQ(r.status, 0) << r.raw;
        EXPECT_EQ(readFile(path("topics.txt")), first) << window;
        EXPECT_EQ(r.output.find("Found"), std::string::npos) << r.output;
    }
    // The last window option wins.
    r = run({"--new", "/A"});
    EXPECT_EQ(readFile(path("topics.txt")), first + first);
    r = run({"/A", "/N"});
    EXPECT_EQ(readFile(path("topics.txt")), first + first);
    EXPECT_EQ(readFile(path("SORVAN.new")), stateBytes);
}

TEST_P(NewWindowTest, OnlyTheMailOfTheNightIsCopied) {
    const Area echo = area("echo");
    echo.create(topics(1, 3));
    configure({{&echo, "S \"topic\" topics.txt\n"}});
    run({"--new"});
    std::string expected = readFile(path("topics.txt"));

    echo.toss(topics(4, 5));
    auto ref = reference();
    RunResult r = run({"--new"});
    EXPECT_EQ(r.status, 0) << r.raw;
    expected += copiesOf(ref["topics.txt"], subjects(4, 5));
    EXPECT_EQ(readFile(path("topics.txt")), expected);
    EXPECT_EQ(recorded(echo), 5);
}

TEST_P(NewWindowTest, DeletionsBetweenRunsAndDuringThem) {
    const Area echo = area("echo");
    auto messages = topics(1, 6);
    messages[1] = topic(2, " doomed");  // deleted by the run itself
    echo.create(messages);
    configure({{&echo, "S \"topic\" topics.txt\nSD \"doomed\" doomed.txt\n"}});
    auto ref = reference();
    RunResult r = run({"--new"});
    EXPECT_EQ(r.status, 0) << r.raw;
    std::vector<std::string> all = subjects(1, 6);
    all[1] = "Topic 2 doomed";
    std::string expected = copiesOf(ref["topics.txt"], all);
    EXPECT_EQ(readFile(path("topics.txt")), expected);
    EXPECT_EQ(readFile(path("doomed.txt")), copiesOf(ref["doomed.txt"], {"Topic 2 doomed"}));
    EXPECT_EQ(recorded(echo), 5);  // the deleted message is gone from the base

    // Another tool deletes two more. JAM numbers shift; *.MSG numbers
    // leave gaps.
    echo.remove({"Topic 3", "Topic 5"});
    echo.toss(topics(7, 8));
    ref = reference();
    r = run({"--new"});
    EXPECT_EQ(r.status, 0) << r.raw;
    expected += copiesOf(ref["topics.txt"], subjects(7, 8));
    EXPECT_EQ(readFile(path("topics.txt")), expected);
    EXPECT_EQ(recorded(echo), 5);  // 1, 4, 6, 7, 8
}

TEST_P(NewWindowTest, PackedAndRenumberedBetweenRuns) {
    const Area echo = area("echo");
    echo.create(topics(1, 8));
    configure({{&echo, "S \"topic\" topics.txt\n"}});
    run({"--new"});
    std::string expected = readFile(path("topics.txt"));

    echo.remove({"Topic 1", "Topic 3", "Topic 4"});
    echo.pack();  // 2 5 6 7 8 become 1 to 5
    echo.toss(topics(9, 10));
    auto ref = reference();
    RunResult r = run({"--new"});
    EXPECT_EQ(r.status, 0) << r.raw;
    expected += copiesOf(ref["topics.txt"], subjects(9, 10));
    EXPECT_EQ(readFile(path("topics.txt")), expected);
    // Copies are numbered as the packed base numbers them.
    EXPECT_NE(expected.find("Echo 1 - (7)"), std::string::npos) << expected;
    EXPECT_EQ(recorded(echo), 7);
}

TEST_P(NewWindowTest, MailTossedDuringTheRunIsLeftForTheNext) {
    const Area echo = area("echo");
    std::vector<vellum::WrittenMessage> messages = topics(1, 5);
    messages[1] = topic(2, " first hold");
    messages[3] = topic(4, " second hold");
    echo.create(messages);
    configure({{&echo, "S \"topic\" topics.txt\nS \"first hold\" hold1\nS \"second hold\" hold2\n"}});
    auto ref = reference();
    ASSERT_EQ(::mkfifo(path("hold1.hold").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(path("hold2.hold").c_str(), 0600), 0);

    pid_t pid = startSorvan(dir_, {"--new"}, path("run.out"), true);
    // The run is held where it copies message 2 (the area was opened
    // before): the toss falls in the middle of the area's scan.
    int hold1 = awaitHold(path("hold1"));
    ASSERT_GE(hold1, 0);
    echo.toss(topics(6, 7));
    ::close(hold1);
    int hold2 = awaitHold(path("hold2"));
    ASSERT_GE(hold2, 0);
    ::close(hold2);
    EXPECT_EQ(waitFor(pid), 0) << readFile(path("run.out"));
    const std::string held1 = readFile(path("hold1")), held2 = readFile(path("hold2"));

    std::vector<std::string> seen = subjects(1, 5);
    seen[1] = "Topic 2 first hold";
    seen[3] = "Topic 4 second hold";
    std::string expected = copiesOf(ref["topics.txt"], seen);
    EXPECT_EQ(readFile(path("topics.txt")), expected);
    // The reference wrote its hold files as plain files.
    EXPECT_EQ(held1, readFile(path("ref/hold1")));
    EXPECT_EQ(held2, readFile(path("ref/hold2")));

    ref = reference();
    RunResult r = run({"--new"});
    EXPECT_EQ(r.status, 0) << r.raw;
    expected += copiesOf(ref["topics.txt"], subjects(6, 7));
    EXPECT_EQ(readFile(path("topics.txt")), expected);
    EXPECT_EQ(recorded(echo), 7);
}

TEST_P(NewWindowTest, KilledInAnAreaTheNextRunRepeatsThatAreaOnly) {
    const Area first = area("first"), second = area("second");
    first.create(topics(1, 2));
    std::vector<vellum::WrittenMessage> messages = topics(3, 6);
    messages[1] = topic(4, " first hold");
    messages[3] = topic(6, " second hold");
    second.create(messages);
    configure({{&first, "S \"topic\" first.txt\n"},
               {&second, "S \"topic\" second.txt\nS \"first hold\" hold1\nS \"second hold\" hold2\n"}});
    auto ref = reference();
    ASSERT_EQ(::mkfifo(path("hold1.hold").c_str(), 0600), 0);

    pid_t pid = startSorvan(dir_, {"--new"}, path("run.out"), true);
    // In the second area, where it copies its second message.
    int hold1 = awaitHold(path("hold1"));
    EXPECT_GE(hold1, 0);
    ::kill(pid, SIGKILL);
    EXPECT_EQ(waitFor(pid), -SIGKILL);
    if (hold1 >= 0) ::close(hold1);
    const std::string firstCopies = copiesOf(ref["first.txt"], subjects(1, 2));
    EXPECT_EQ(readFile(path("first.txt")), firstCopies);
    EXPECT_EQ(recorded(first), 2);
    EXPECT_EQ(recorded(second), -1);
    const std::string partial = readFile(path("second.txt"));

    fs::remove(path("hold1.hold"));
    RunResult r = run({"--new"});
    EXPECT_EQ(r.status, 0) << r.raw;
    EXPECT_EQ(readFile(path("first.txt")), firstCopies);
    std::vector<std::string> all = subjects(3, 6);
    all[1] = "Topic 4 first hold";
    all[3] = "Topic 6 second hold";
    // Whatever the killed run left, the area is copied whole behind it.
    const std::string whole = copiesOf(ref["second.txt"], all);
    EXPECT_EQ(whole.compare(0, partial.size(), partial), 0) << partial;
    EXPECT_EQ(readFile(path("second.txt")), partial + whole);
    EXPECT_EQ(readFile(path("hold2")), readFile(path("ref/hold2")));

    r = run({"--new"});
    EXPECT_EQ(readFile(path("second.txt")), partial + whole);
    EXPECT_EQ(recorded(second), 4);
}

// Killed at any moment, many times over (at random points of seeded delays):
// a normal run afterwards leaves a whole copy of every message in its topic
// file, and the run after it copies nothing.
TEST_P(NewWindowTest, KilledAtAnyMomentNoMessageIsSkipped) {
    const Area a = area("a"), b = area("b"), c = area("c");
    int next = 1;
    auto tossEach = [&](int count, bool create) {
        for (const Area* x : {&a, &b, &c}) {
            auto batch = topics(next, next + count - 1);
            next += count;
            if (create) x->create(batch);
            else x->toss(batch);
        }
    };
    tossEach(100, true);
    configure({{&a, "S \"topic\" a.txt\n"}, {&b, "S \"topic\" b.txt\n"}, {&c, "S \"topic\" c.txt\n"}});
    std::mt19937 random(17);
    for (int round = 0; round < 12; ++round) {
        pid_t pid = startSorvan(dir_, {"-q", "--new"}, path("run.out"));
        ::usleep(std::uniform_int_distribution<useconds_t>(0, 120000)(random));
        ::kill(pid, SIGKILL);
        waitFor(pid);
        tossEach(10, false);
    }
    RunResult r = run({"--new"});
    EXPECT_EQ(r.status, 0) << r.raw;
    EXPECT_EQ(state().condition, newmail::StateCondition::Sound);
    auto ref = reference();
    for (const char* file : {"a.txt", "b.txt", "c.txt"}) {
        const std::string copies = readFile(path(file));
        ASSERT_EQ(ref[file].size(), 220u) << file;
        for (const auto& [subject, copy] : ref[file])
            EXPECT_NE(copies.find(copy), std::string::npos) << file << ": no whole copy of " << subject;
    }
    const std::string before = readFile(path("a.txt")) + readFile(path("b.txt")) + readFile(path("c.txt"));
    run({"--new"});
    EXPECT_EQ(readFile(path("a.txt")) + readFile(path("b.txt")) + readFile(path("c.txt")), before);
}

TEST_P(NewWindowTest, ARecreatedBaseIsConsideredWhole) {
    const Area echo = area("echo");
    echo.create(topics(1, 3));
    configure({{&echo, "S \"topic\" topics.txt\n"}});
    run({"--new"});
    std::string expected = readFile(path("topics.txt"));

    // A new base at the same path: the same numbers, other messages.
    echo.create(topics(11, 14));
    auto ref = reference();
    RunResult r = run({"--new"});
    EXPECT_EQ(r.status, 0) << r.raw;
    expected += copiesOf(ref["topics.txt"], subjects(11, 14));
    EXPECT_EQ(readFile(path("topics.txt")), expected);
    EXPECT_EQ(recorded(echo), 4);  // the old messages are forgotten
}

TEST_P(NewWindowTest, ADamagedStateFileCostsCopiesNeverMessages) {
    const Area first = area("first"), second = area("second");
    first.create(topics(1, 2));
    second.create(topics(3, 4));
    configure({{&first, "S \"topic\" first.txt\n"}, {&second, "S \"topic\" second.txt\n"}});
    run({"--new"});
    std::string expectFirst = readFile(path("first.txt")), expectSecond = readFile(path("second.txt"));

    // One digit of the first area's record changed.
    std::string bytes = readFile(path("SORVAN.new"));
    const size_t digit = bytes.find('\n', bytes.find("\narea ") + 1) + 1;
    bytes[digit] = bytes[digit] == '0' ? '1' : '0';
    writeFile(path("SORVAN.new"), bytes);
    first.toss({topic(5)});
    second.toss({topic(6)});
    auto ref = reference();
    RunResult r = run({"--new"});
    EXPECT_EQ(r.status, ExitCompletedWithErrors) << r.raw;
    EXPECT_NE(r.output.find("! TS SRVN New-mail state file `" + path("SORVAN.new").string() +
                            "' is damaged (the record of `" + first.path().string() +
                            "' fails its check): the areas it cannot vouch for are scanned whole\n"),
              std::string::npos)
        << r.output;
    expectFirst += copiesOf(ref["first.txt"], {"Topic 1", "Topic 2", "Topic 5"});
    expectSecond += copiesOf(ref["second.txt"], {"Topic 6"});
    EXPECT_EQ(readFile(path("first.txt")), expectFirst);
    EXPECT_EQ(readFile(path("second.txt")), expectSecond);

    // The file was replaced: the next run is exact again.
    EXPECT_EQ(state().condition, newmail::StateCondition::Sound);
    r = run({"--new"});
    EXPECT_EQ(r.status, 0) << r.raw;
    EXPECT_EQ(r.output.find('!'), std::string::npos) << r.output;
    EXPECT_EQ(readFile(path("first.txt")), expectFirst);
    EXPECT_EQ(readFile(path("second.txt")), expectSecond);
}

TEST_P(NewWindowTest, AStateThatCannotBeWrittenCostsCopiesNeverMessages) {
    const Area first = area("first"), second = area("second");
    first.create(topics(1, 1));
    second.create(topics(2, 2));
    configure({{&first, "S \"topic\" first.txt\n"}, {&second, "S \"topic\" second.txt\n"}});
    run({"--new"});
    const std::string before = readFile(path("SORVAN.new"));
    std::string expectFirst = readFile(path("first.txt")), expectSecond = readFile(path("second.txt"));

    first.toss({topic(3)});
    second.toss({topic(4)});
    auto ref = reference();
    const std::string three = copiesOf(ref["first.txt"], {"Topic 3"}), four = copiesOf(ref["second.txt"], {"Topic 4"});
    fs::create_directory(path("SORVAN.new.tmp"));  // the new file cannot be written
    RunResult r = run({"--new"});
    EXPECT_EQ(r.status, ExitCompletedWithErrors) << r.raw;
    const std::string report =
        "! TS SRVN Error writing new-mail state file `" + path("SORVAN.new.tmp").string() + "': Is a directory!\n";
    EXPECT_NE(r.output.find(report), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(report, r.output.find(report) + 1), std::string::npos) << "reported once";
    EXPECT_EQ(readFile(path("SORVAN.new")), before);
    expectFirst += three;
    expectSecond += four;
    EXPECT_EQ(readFile(path("first.txt")), expectFirst);
    EXPECT_EQ(readFile(path("second.txt")), expectSecond);

    // The next run repeats what could not be recorded, and no more.
    fs::remove(path("SORVAN.new.tmp"));
    r = run({"--new"});
    EXPECT_EQ(r.status, 0) << r.raw;
    EXPECT_EQ(readFile(path("first.txt")), expectFirst + three);
    EXPECT_EQ(readFile(path("second.txt")), expectSecond + four);
    r = run({"--new"});
    EXPECT_EQ(readFile(path("first.txt")), expectFirst + three);
}

TEST_P(NewWindowTest, AForeignStateFileIsLeftAlone) {
    const Area echo = area("echo");
    echo.create(topics(1, 2));
    configure({{&echo, "S \"topic\" topics.txt\n"}});
    writeFile(path("SORVAN.new"), "my own notes\n");
    auto ref = reference();
    const std::string once = copiesOf(ref["topics.txt"], subjects(1, 2));
    for (int i = 1; i <= 2; ++i) {
        RunResult r = run({"--new"});
        EXPECT_EQ(r.status, ExitCompletedWithErrors) << r.raw;
        EXPECT_NE(r.output.find("! TS SRVN New-mail state file `" + path("SORVAN.new").string() +
                                "' cannot be used (it is not a new-mail state file): it is left alone and every "
                                "message is considered\n"),
                  std::string::npos)
            << r.output;
        EXPECT_EQ(readFile(path("SORVAN.new")), "my own notes\n");
    }
    EXPECT_EQ(readFile(path("topics.txt")), once + once);
}

TEST_P(NewWindowTest, AnAreaAddedIsConsideredWhole) {
    const Area first = area("first"), second = area("second");
    first.create(topics(1, 2));
    second.create(topics(3, 5));
    configure({{&first, "S \"topic\" first.txt\n"}});
    run({"--new"});
    const std::string firstCopies = readFile(path("first.txt"));

    configure({{&first, "S \"topic\" first.txt\n"}, {&second, "S \"topic\" second.txt\n"}});
    auto ref = reference();
    RunResult r = run({"--new"});
    EXPECT_EQ(r.status, 0) << r.raw;
    EXPECT_EQ(readFile(path("first.txt")), firstCopies);
    EXPECT_EQ(readFile(path("second.txt")), copiesOf(ref["second.txt"], subjects(3, 5)));
}

// The same area in two blocks: each block's lines see each message once.
TEST_P(NewWindowTest, AnAreaListedTwiceServesBothListings) {
    const Area echo = area("echo");
    echo.create(topics(1, 2));
    configure({{&echo, "S \"topic\" first.txt\n"}, {&echo, "S \"topic\" second.txt\n"}});
    auto ref = reference();
    RunResult r = run({"--new"});
    EXPECT_EQ(r.status, 0) << r.raw;
    std::string first = copiesOf(ref["first.txt"], subjects(1, 2)),
                second = copiesOf(ref["second.txt"], subjects(1, 2));
    EXPECT_EQ(readFile(path("first.txt")), first);
    EXPECT_EQ(readFile(path("second.txt")), second);
    EXPECT_EQ(state().records.size(), 1u);

    echo.toss({topic(3)});
    ref = reference();
    for (int i = 0; i < 2; ++i) run({"--new"});
    first += copiesOf(ref["first.txt"], {"Topic 3"});
    second += copiesOf(ref["second.txt"], {"Topic 3"});
    EXPECT_EQ(readFile(path("first.txt")), first);
    EXPECT_EQ(readFile(path("second.txt")), second);
}

TEST_P(NewWindowTest, NewFromMarksEarlierArrivalsAsConsidered) {
    const Area echo = area("echo");
    std::vector<vellum::WrittenMessage> messages = topics(1, 4);
    for (int i = 0; i < 4; ++i) messages[i].arrived = vellum::wallClock(2026, 11, 29 + i, 12, 0, 0);
    echo.create(messages);  // arrived 29 and 30 November, 1 and 2 December
    configure({{&echo, "S \"topic\" topics.txt\n"}});
    auto ref = reference();
    std::string expected = copiesOf(ref["topics.txt"], subjects(3, 4));
    for (const std::vector<std::string>& form : {std::vector<std::string>{"--new-from=2026-12-01"},
                                                 std::vector<std::string>{"-q", "--new-from", "2026-12-01"}}) {
        fs::remove(path("SORVAN.new"));
        fs::remove(path("topics.txt"));
        RunResult r = run(form);
        EXPECT_EQ(r.status, 0) << r.raw;
        EXPECT_EQ(readFile(path("topics.txt")), expected) << form[0];
        EXPECT_EQ(recorded(echo), 4);
    }

    // Later runs go on from there; a late arrival stamped before the date
    // is new mail all the same.
    auto late = topic(5);
    late.arrived = vellum::wallClock(2026, 11, 20, 12, 0, 0);
    echo.toss({late});
    ref = reference();
    RunResult r = run({"--new"});
    expected += copiesOf(ref["topics.txt"], {"Topic 5"});
    EXPECT_EQ(readFile(path("topics.txt")), expected);

    for (const char* bad : {"--new-from=2026-02-30", "--new-from=26-12-01", "--new-from=1979-12-31", "--new-from="}) {
        r = run({bad});
        EXPECT_EQ(r.status, 1) << bad;
        EXPECT_NE(r.output.find(std::string("Invalid command-line option: `") + bad + "'!"), std::string::npos)
            << r.output;
    }
    EXPECT_EQ(readFile(path("topics.txt")), expected);
}

TEST_P(NewWindowTest, TheStateSitsBesideTheCompiledFile) {
    const Area echo = area("echo");
    echo.create(topics(1, 2));
    configure({{&echo, "S \"topic\" topics.txt\n"}});
    fs::rename(path("SORVAN.CFG"), path("sorvan.cfg"));
    RunResult r = run({"/Csorvan.cfg", "/P", "--new"});
    EXPECT_EQ(r.status, 0) << r.raw;
    EXPECT_TRUE(fs::exists(path("sorvan.DAT")));
    EXPECT_EQ(state("sorvan.new").condition, newmail::StateCondition::Sound);
    const std::string once = readFile(path("topics.txt"));
    // From the compiled file alone: the state is not part of it.
    fs::remove(path("sorvan.cfg"));
    r = run({"/Csorvan.cfg", "/P", "--new"});
    EXPECT_EQ(r.status, 0) << r.raw;
    EXPECT_EQ(readFile(path("topics.txt")), once);
    EXPECT_FALSE(fs::exists(path("SORVAN.new")));
}

TEST_P(NewWindowTest, DryRunsAndChecksNeverWriteTheState) {
    const Area echo = area("echo");
    echo.create(topics(1, 2));
    configure({{&echo, "S \"topic\" topics.txt\n"}});
    run({"--new"});
    const std::string before = readFile(path("SORVAN.new"));
    echo.toss(topics(3, 4));
    for (const char* mode : {"--dry-run", "--check"}) {
        RunResult r = run({mode, "--new"});
        EXPECT_EQ(r.status, 0) << r.raw;
        EXPECT_EQ(readFile(path("SORVAN.new")), before) << mode;
        EXPECT_FALSE(fs::exists(path("SORVAN.new.tmp"))) << mode;
    }
    // The next real run still has the two new messages to copy.
    auto ref = reference();
    fs::remove(path("topics.txt"));
    RunResult r = run({"--new"});
    EXPECT_EQ(r.status, 0) << r.raw;
    EXPECT_EQ(readFile(path("topics.txt")), copiesOf(ref["topics.txt"], subjects(3, 4)));
}

// Mail tossed by crashmail between runs, and the area maintained by its
// tools: crashmaint deletes by KEEPNUM and renumbers a *.MSG area; its JAM
// pack does not run on this system, so the test's packer renumbers the JAM
// base after crashmaint's deletions.
TEST_P(NewWindowTest, TossedByCrashmailBetweenRuns) {
    const std::string missing = testing_common::missingCrashmailTool();
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed; tossing by crashmail not tested";
    const Area echo(GetParam(), path("cm/echo"));
    fs::create_directories(path("cm"));
    testing_common::CrashmailSystem tosser(
        path("cm").string(), std::string("AREA \"ECHO\" 2:200/100.0 ") + (GetParam() == Format::Jam ? "JAM" : "MSG") +
                                 " \"" + echo.path().string() + "\"\nEXPORT 2:200/1.0\nKEEPNUM 3\n");
    auto tossTopics = [&](int first, int last, const std::string& when) {
        for (int n = first; n <= last; ++n)
            ASSERT_TRUE(tosser.post({"Jim Beam", "2:200/1", "All", "", "Topic " + std::to_string(n), "ECHO",
                                     "Message " + std::to_string(n) + " of the night.\n"},
                                    when));
        ASSERT_TRUE(tosser.toss(when));
    };
    configure({{&echo, "S \"topic\" topics.txt\n"}});
    std::string expected;
    auto runAndExpect = [&](int first, int last) {
        auto ref = reference();
        RunResult r = run({"--new"});
        EXPECT_EQ(r.status, 0) << r.raw;
        if (first <= last) expected += copiesOf(ref["topics.txt"], subjects(first, last));
        EXPECT_EQ(readFile(path("topics.txt")), expected);
    };

    tossTopics(1, 3, "2026-12-01 02:00:00");
    runAndExpect(1, 3);
    tossTopics(4, 5, "2026-12-02 02:00:00");
    runAndExpect(4, 5);
    // Topics 1 and 2 go; the rest is renumbered from the first number.
    ASSERT_TRUE(tosser.maintain(true));
    if (GetParam() == Format::Jam) echo.pack();
    tossTopics(6, 6, "2026-12-03 02:00:00");
    runAndExpect(6, 6);
    runAndExpect(1, 0);
    // The record holds what the base holds: the maintenance deleted some.
    EXPECT_EQ(recorded(echo), echo.messages());
    EXPECT_LT(echo.messages(), 6);
}

}  // namespace
}  // namespace sorvan::e2e
