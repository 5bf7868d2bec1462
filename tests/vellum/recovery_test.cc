// A deletion cut off at any step (the test hook stops it there, as a kill
// would) and the recovery of the next area opened: no message is hidden
// under a private name, lost, or deleted without its copies; a file put
// back is reported. A packer may renumber the area before the deletion
// takes the file, or between the kill and the recovery. The journal that
// makes this possible is checked on its own: anything but a whole, intact
// journal vouches for nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "jam_test_util.h"
#include "test_util.h"
#include "vellum/journal.h"
#include "vellum/writer.h"

namespace sorvan::vellum::testing {
namespace {

namespace fs = std::filesystem;

// Messages 1 to `count`, each with its number as the last character of
// its subject.
std::vector<WrittenMessage> subjects(int count) {
    std::vector<WrittenMessage> out;
    for (int n = 1; n <= count; ++n) {
        WrittenMessage m;
        m.from = "Sender";
        m.to = "All";
        m.subject = "message " + std::to_string(n);
        m.text = "text " + std::to_string(n) + "\r";
        m.written = wallClock(2024, 1, n, 10, 0, 0);
        out.push_back(m);
    }
    return out;
}

// "name=N" for each message file (N: the last character of its subject),
// and any other file there, in name order.
std::string listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& name : names) {
        std::string shown = name;
        if (name.ends_with(".msg")) {
            const std::string bytes = readFile(dir + "/" + name);
            const std::string subject(bytes.c_str() + 72);
            shown += "=" + subject.substr(subject.size() - 1);
        }
        out += (out.empty() ? "" : " ") + shown;
    }
    return out;
}

// A packer that removed message 2 and renumbered the later ones.
void packOutTwo(const std::string& dir) {
    fs::remove(dir + "/2.msg");
    fs::rename(dir + "/3.msg", dir + "/2.msg");
    fs::rename(dir + "/4.msg", dir + "/3.msg");
}

struct MsgRow {
    const char* what;
    DeletionStep killedAfter;
    std::function<void(const std::string& area)> beforeDelete;        // between the read and the deletion
    std::function<void(const std::string& root)> afterKill;           // between the kill and the recovery
    const char* left;                                                 // listing() after the recovery
    const char* restored;                                             // the name reported, "" for none
};

TEST(MsgRecovery, ACutDeletionIsFinishedOnlyWhereItsJournalVouchesForIt) {
    auto truncateTopic = [](const std::string& root) { truncateFile(root + "/topic.txt", 100); };
    auto replaceTopic = [](const std::string& root) {
        // Archived and begun again: a new file (which may get the old
        // one's inode), longer than the old one.
        fs::remove(root + "/topic.txt");
        writeFile(root + "/topic.txt", std::string(9500, 'd'));
    };
    auto rewriteTopicTail = [](const std::string& root) {
        std::string bytes = readFile(root + "/topic.txt");
        bytes[bytes.size() - 10] ^= 1;
        std::ofstream(root + "/topic.txt", std::ios::binary | std::ios::in | std::ios::out) << bytes;
    };
    auto newFileThree = [](const std::string& root) { fs::copy_file(root + "/area/1.msg", root + "/area/3.msg"); };
    auto loseJournal = [](const std::string& root) {
        for (const auto& entry : fs::directory_iterator(root + "/area"))
            if (entry.path().filename().string().starts_with(".sorvan-journal-")) fs::remove(entry.path());
    };
    const MsgRow rows[] = {
        {"before the rename", DeletionStep::JournalWritten, nullptr, nullptr, "1.msg=1 2.msg=2 3.msg=3 4.msg=4", ""},
        {"after the rename", DeletionStep::Renamed, nullptr, nullptr, "1.msg=1 2.msg=2 4.msg=4", ""},
        {"after the compare", DeletionStep::Compared, nullptr, nullptr, "1.msg=1 2.msg=2 4.msg=4", ""},
        {"after the unlink", DeletionStep::Unlinked, nullptr, nullptr, "1.msg=1 2.msg=2 4.msg=4", ""},
        // The packer renumbered before the rename: the file taken is
        // message 4, never copied.
        {"packed, before the rename", DeletionStep::JournalWritten, packOutTwo, nullptr, "1.msg=1 2.msg=3 3.msg=4",
         ""},
        {"packed, after the rename", DeletionStep::Renamed, packOutTwo, nullptr, "1.msg=1 2.msg=3 3.msg=4", "3.msg"},
        {"packed, after the compare", DeletionStep::Compared, packOutTwo, nullptr, "1.msg=1 2.msg=3 3.msg=4",
         "3.msg"},
        {"packed, then a new file under the old name", DeletionStep::Renamed, packOutTwo, newFileThree,
         "1.msg=1 2.msg=3 3.msg=1 4.msg=4", "4.msg"},
        // The packer renumbers after the kill: the taken file is still the
        // message that was copied.
        {"renumbered after the kill", DeletionStep::Renamed, nullptr,
         [](const std::string& root) { fs::rename(root + "/area/4.msg", root + "/area/3.msg"); }, "1.msg=1 2.msg=2 3.msg=4",
         ""},
        // The copy is no longer whole, or the journal cannot tell.
        {"topic file cut short", DeletionStep::Renamed, nullptr, truncateTopic, "1.msg=1 2.msg=2 3.msg=3 4.msg=4",
         "3.msg"},
        {"topic file replaced", DeletionStep::Compared, nullptr, replaceTopic, "1.msg=1 2.msg=2 3.msg=3 4.msg=4",
         "3.msg"},
        {"end of the copy rewritten", DeletionStep::Renamed, nullptr, rewriteTopicTail,
         "1.msg=1 2.msg=2 3.msg=3 4.msg=4", "3.msg"},
        {"journal lost", DeletionStep::Renamed, nullptr, loseJournal, "1.msg=1 2.msg=2 3.msg=3 4.msg=4", "3.msg"},
        {"topic file and name lost", DeletionStep::Renamed, nullptr,
         [&](const std::string& root) {
             truncateTopic(root);
             newFileThree(root);
         },
         "1.msg=1 2.msg=2 3.msg=1 4.msg=4 5.msg=3", "5.msg"},
    };
    for (const MsgRow& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDir scratch;
        const std::string root = scratch.path();
        const std::string dir = scratch / "area";
        ASSERT_TRUE(writeMsgArea(dir, subjects(4)).ok());
        // The copy of message 3: longer than the tail the journal checks.
        writeFile(root + "/topic.txt", std::string(9000, 'c'));
        AreaOptions options;
        options.deletionStep = [&](DeletionStep step) { return step != row.killedAfter; };
        {
            auto area = openArea(dir, TYPE_MSG, options);
            ASSERT_TRUE(area);
            MessageHeader header;
            std::string text;
            ASSERT_TRUE(readWhole(*area, 3, header, text));
            if (row.beforeDelete) row.beforeDelete(dir);
            EXPECT_FALSE(area->deleteMessage(3, {{{root + "/topic.txt", 9000}}}));
            EXPECT_EQ(area->deleteStatus().reason(), "the deletion was stopped");
        }
        if (row.afterKill) row.afterKill(root);
        auto area = openArea(dir, TYPE_MSG);
        ASSERT_TRUE(area);
        const std::vector<RestoredMessage> restored = area->recoverDeletions();
        EXPECT_EQ(listing(dir), row.left);
        if (*row.restored) {
            ASSERT_EQ(restored.size(), 1u);
            EXPECT_EQ(restored[0].restored, row.restored);
            EXPECT_EQ(restored[0].taken, ".sorvan-deleting-" + std::to_string(::getpid()) + "-3");
            // The area counts the file put back.
            EXPECT_TRUE(area->hasMessage(static_cast<uint32_t>(std::stoul(row.restored))));
        } else {
            EXPECT_TRUE(restored.empty());
        }
        EXPECT_TRUE(openArea(dir, TYPE_MSG)->recoverDeletions().empty());
    }
}

// A deletion whose copy is not there does not start.
TEST(MsgRecovery, ADeletionWithoutItsCopyIsRefused) {
    ScratchDir scratch;
    const std::string dir = scratch / "area";
    ASSERT_TRUE(writeMsgArea(dir, subjects(2)).ok());
    writeFile(scratch / "topic.txt", "short");
    auto area = openArea(dir, TYPE_MSG);
    MessageHeader header;
    std::string text;
    ASSERT_TRUE(readWhole(*area, 2, header, text));
    const struct {
        const char* path;
        uint64_t size;
        const char* reason;
    } cases[] = {
        {"topic.txt", 6, "its copy in `%' is not whole"},
        {"missing.txt", 1, "its copy in `%' cannot be read"},
        {"", 0, "its copy in `%' cannot be read"},  // the scratch directory itself
    };
    for (const auto& c : cases) {
        const std::string path = scratch / c.path;
        std::string reason = c.reason;
        reason.replace(reason.find('%'), 1, path);
        EXPECT_FALSE(area->deleteMessage(2, {{{path, c.size}}}));
        EXPECT_EQ(area->deleteStatus().reason(), reason);
    }
    EXPECT_EQ(listing(dir), "1.msg=1 2.msg=2");
    EXPECT_TRUE(area->deleteMessage(2, {{{scratch / "topic.txt", 5}}}));
    EXPECT_EQ(listing(dir), "1.msg=1");
}

// A taken file of a process that is still running is its deletion in
// progress; a process of another program under that id, or none, is not.
TEST(MsgRecovery, ADeletionOfARunningProcessIsLeftAlone) {
    ScratchDir scratch;
    const std::string dir = scratch / "area";
    ASSERT_TRUE(writeMsgArea(dir, subjects(3)).ok());
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    const pid_t sibling = ::fork();  // this program, still running
    if (sibling == 0) {
        char byte;
        ::close(gate[1]);
        (void)!::read(gate[0], &byte, 1);
        ::_exit(0);
    }
    ::close(gate[0]);
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const pid_t other = ::getppid();  // the test runner: another program
    const auto take = [&](int number, pid_t pid) {
        fs::rename(dir + "/" + std::to_string(number) + ".msg",
                   dir + "/.sorvan-deleting-" + std::to_string(pid) + "-" + std::to_string(number));
    };
    take(1, sibling);
    take(2, gone);
    take(3, other);
    auto names = [](const std::vector<RestoredMessage>& restored) {
        std::string out;
        for (const auto& r : restored) out += r.restored + " ";
        return out;
    };
    EXPECT_EQ(names(openArea(dir, TYPE_MSG)->recoverDeletions()), "2.msg 3.msg ");
    EXPECT_EQ(listing(dir), ".sorvan-deleting-" + std::to_string(sibling) + "-1 2.msg=2 3.msg=3");
    ::close(gate[1]);
    ::waitpid(sibling, nullptr, 0);
    EXPECT_EQ(names(openArea(dir, TYPE_MSG)->recoverDeletions()), "1.msg ");
    EXPECT_EQ(listing(dir), "1.msg=1 2.msg=2 3.msg=3");
}

TEST(DeletionJournal, OnlyAWholeIntactJournalDecodes) {
    DeletionJournal journal;
    journal.kind = JournalKind::MsgFile;
    journal.number = 4294967294u;
    journal.target = {1, 0xFFFFFFFFFFFFFFFFull, 3, 0x8000000000000000ull, 999999999};
    journal.area = "/var/spool/area";
    journal.copies = {{"/a/topic.txt", 5000, 7, 8, 4096, 0xDEADBEEF}, {"/b", 1, 2, 3, 1, 4}};
    const std::string bytes = encodeJournal(journal);
    DeletionJournal back;
    ASSERT_TRUE(decodeJournal(bytesOf(bytes), back));
    EXPECT_EQ(back.kind, journal.kind);
    EXPECT_EQ(back.number, journal.number);
    EXPECT_EQ(back.target, journal.target);
    EXPECT_EQ(back.area, journal.area);
    ASSERT_EQ(back.copies.size(), 2u);
    EXPECT_EQ(back.copies[0].path, "/a/topic.txt");
    EXPECT_EQ(back.copies[0].tailCrc, 0xDEADBEEFu);
    EXPECT_EQ(back.copies[1].size, 1u);
    for (size_t length = 0; length < bytes.size(); ++length)
        EXPECT_FALSE(decodeJournal(bytesOf(bytes.substr(0, length)), back)) << length;
    EXPECT_FALSE(decodeJournal(bytesOf(bytes + "x"), back));
    for (size_t at = 0; at < bytes.size(); ++at) {
        std::string flipped = bytes;
        flipped[at] ^= 0x10;
        EXPECT_FALSE(decodeJournal(bytesOf(flipped), back)) << at;
    }
}

// The fixed header's counters and the messages the area finds.
struct JamState {
    uint32_t modCounter, activeMsgs, messages;
    bool operator==(const JamState&) const = default;
};

JamState stateOf(const std::string& base) {
    const std::string jhr = readFile(base + ".jhr");
    return {get32(jhr, 8), get32(jhr, 12), openArea(base, TYPE_JAM)->messageCount()};
}

TEST(JamRecovery, ACutDeletionLeavesTheCountersRightAfterTheNextOpen) {
    const struct {
        DeletionStep killedAfter;
        JamState killed;     // as the kill left the base (ModCounter added to the one before)
        JamState recovered;  // after the recovery
    } rows[] = {
        {DeletionStep::JournalWritten, {0, 4, 4}, {0, 4, 4}},
        {DeletionStep::HeaderMarked, {0, 4, 3}, {1, 3, 3}},
        {DeletionStep::CountersWritten, {1, 3, 3}, {1, 3, 3}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.killedAfter));
        ScratchDir scratch;
        const std::string base = scratch / "base";
        ASSERT_TRUE(writeJamBase(base, numberedMessages(4)).ok());
        const uint32_t counter = get32(readFile(base + ".jhr"), 8);
        const auto shifted = [&](JamState s) { return JamState{s.modCounter + counter, s.activeMsgs, s.messages}; };
        AreaOptions options;
        options.deletionStep = [&](DeletionStep step) { return step != row.killedAfter; };
        {
            auto area = openArea(base, TYPE_JAM, options);
            ASSERT_TRUE(area->openMessage(2));
            EXPECT_FALSE(area->deleteMessage(2));
        }
        EXPECT_TRUE(fs::exists(base + ".sorvan-journal"));
        EXPECT_EQ(stateOf(base), shifted(row.killed));
        auto area = openArea(base, TYPE_JAM);
        EXPECT_TRUE(area->recoverDeletions().empty());
        EXPECT_FALSE(fs::exists(base + ".sorvan-journal"));
        EXPECT_EQ(stateOf(base), shifted(row.recovered));
        // The area opened before the recovery reads the base as it is.
        EXPECT_EQ(area->messageCount(), row.recovered.messages);
        // A second recovery finds nothing to do.
        EXPECT_TRUE(openArea(base, TYPE_JAM)->recoverDeletions().empty());
        EXPECT_EQ(stateOf(base), shifted(row.recovered));
    }
}

}  // namespace
}  // namespace sorvan::vellum::testing
