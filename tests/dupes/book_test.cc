/*
 * Drives the duplicate book over real files in scratch directories. A key is held from the moment
 * it is added, but its file is recorded only when the book is settled after the copies are
 * written. That recorded state is what a later load or recheck compares with the disk, so these
 * tests append to, cut, rename or remove the file between those calls. Days are plain numbers
 * counted back from one fixed today.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "../common/files.h"
#include "../common/scratch.h"
#include "dupes/dupes.h"

namespace sorvan::dupes {
namespace {

using testing_common::ScratchDir;
using testing_common::writeFile;

constexpr uint32_t TODAY = 20000;

// The default author 7 matches the author in the hand-made entries below, so a lookup by identity
// alone finds them as Held and not as OtherAuthor.
MessageKey key(uint64_t identity, uint32_t author = 7) { return MessageKey{identity, author, ""}; }

// Writes to the end of the same file, so it stays the same file and only grows. The stream closes
// on return, so the new size is on the disk before the book looks.
void append(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::app | std::ios::binary);
    out << bytes;
}

// A record of `path` as the file is now, with entries of these days.
TopicRecord recordOf(const std::string& path, std::vector<Entry> entries) {
    // The file must exist by now. Its state is taken at this call, so a test that changes the file
    // afterwards leaves the record describing the earlier one.
    TopicRecord record;
    record.path = path;
    EXPECT_TRUE(identifyFile(path, record.file));
    record.entries = std::move(entries);
    return record;
}

TEST(DuplicateBookTest, HeldWithinTheRunAndAcrossAreas) {
    ScratchDir dir;
    DuplicateBook book(TODAY, 30);
    const std::string a = dir / "a.txt", b = dir / "b.txt";
    EXPECT_EQ(book.look(a, key(1)), Seen::New);
    EXPECT_TRUE(book.add(a, key(1)));
    EXPECT_EQ(book.look(a, key(1)), Seen::Held);
    EXPECT_TRUE(book.heldSinceLoad(a, key(1)));
    EXPECT_EQ(book.look(b, key(1)), Seen::New);
    EXPECT_EQ(book.look(a, key(2)), Seen::New);
    // A known identity with another author is neither New nor Held, and add accepts it as a second
    // entry beside the first.
    EXPECT_EQ(book.look(a, key(1, 8)), Seen::OtherAuthor);
    EXPECT_FALSE(book.add(a, key(1)));
    EXPECT_TRUE(book.add(a, key(1, 8)));
    EXPECT_EQ(book.look(a, key(1, 8)), Seen::Held);
    EXPECT_EQ(book.entryCount(), 2u);

    // Settled: the copies are on the disk, and the file is recorded.
    writeFile(a, "two copies\n");
    book.settle(a);
    EXPECT_FALSE(book.heldSinceLoad(a, key(1)));
    EXPECT_EQ(book.look(a, key(1)), Seen::Held);
    const auto records = book.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].path, a);
    EXPECT_EQ(records[0].file.size, 11u);
    ASSERT_EQ(records[0].entries.size(), 2u);
    EXPECT_EQ(records[0].entries[0].day, TODAY);
}

TEST(DuplicateBookTest, LoadPrunesOldEntriesAndFilesThatLostTheirCopies) {
    struct Case {
        const char* name;
        uint32_t day;
        int change;  // 0 none, 1 appended, 2 cut, 3 replaced, 4 removed
        bool held;
    };
    // With 30 days kept and today at 20000, an entry of day 19970 stays and one of 19969 goes. A
    // day in the future is kept, so setting the clock back loses nothing.
    const Case cases[] = {
        {"today", TODAY, 0, true},
        {"DAYS ago", TODAY - 30, 0, true},
        {"DAYS and one ago", TODAY - 31, 0, false},
        {"a day ahead (clock set back)", TODAY + 1, 0, true},
        {"appended to since", TODAY, 1, true},
        {"cut since", TODAY, 2, false},
        {"replaced since (archived)", TODAY, 3, false},
        {"removed since", TODAY, 4, false},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        const std::string path = dir / "t.txt";
        writeFile(path, "one copy\n");
        TopicRecord record = recordOf(path, {Entry{5, 7, c.day}});
        if (c.change == 1) append(path, "more\n");
        // Three bytes are fewer than the nine recorded, so the copy can no longer be relied on to
        // be there.
        if (c.change == 2) std::filesystem::resize_file(path, 3);
        if (c.change == 3) {
            // Renaming keeps the old file alive, so the new one cannot get its inode number. The
            // new text is also longer, 18 bytes against 9, so size alone would look like an
            // append.
            std::filesystem::rename(path, dir / "old.txt");
            writeFile(path, "one copy and more\n");
        }
        if (c.change == 4) std::filesystem::remove(path);
        DuplicateBook book(TODAY, 30);
        book.load({record});
        EXPECT_EQ(book.look(path, key(5)), c.held ? Seen::Held : Seen::New) << c.name;
        // Loaded entries count as held, but not as held since the load.
        EXPECT_FALSE(book.heldSinceLoad(path, key(5))) << c.name;
    }
}

TEST(DuplicateBookTest, RecheckForgetsAFileArchivedDuringTheRun) {
    ScratchDir dir;
    const std::string path = dir / "t.txt";
    DuplicateBook book(TODAY, 30);
    writeFile(path, "copy\n");
    book.add(path, key(1));
    book.settle(path);
    EXPECT_FALSE(book.recheck(path));
    // Growth through the run's own copies must not look like a replacement; the second settle
    // takes in the new size.
    append(path, "another\n");
    book.add(path, key(2));
    book.settle(path);
    EXPECT_FALSE(book.recheck(path));
    EXPECT_EQ(book.look(path, key(1)), Seen::Held);

    std::filesystem::rename(path, dir / "archived.txt");
    EXPECT_TRUE(book.recheck(path));
    EXPECT_EQ(book.look(path, key(1)), Seen::New);
    EXPECT_EQ(book.look(path, key(2)), Seen::New);
    EXPECT_TRUE(book.records().empty());
}

TEST(DuplicateBookTest, SettleKeepsOnlyThisRunsCopiesOfAReplacedFile) {
    ScratchDir dir;
    const std::string path = dir / "t.txt";
    writeFile(path, "old copies\n");
    DuplicateBook book(TODAY, 30);
    book.load({recordOf(path, {Entry{1, 7, TODAY}})});
    std::filesystem::remove(path);
    // The new file has 2 bytes against 11 recorded, so it is told apart even if the file system
    // reuses the inode number.
    writeFile(path, "x\n");
    book.add(path, key(2));
    book.settle(path);
    EXPECT_EQ(book.look(path, key(1)), Seen::New);
    EXPECT_EQ(book.look(path, key(2)), Seen::Held);
}

TEST(DuplicateBookTest, RecordsLeaveOutWhatCannotBeVouchedFor) {
    ScratchDir dir;
    DuplicateBook book(TODAY, 30);
    const std::string settled = dir / "s.txt", unsettled = dir / "u.txt", missing = dir / "m.txt";
    writeFile(settled, "x\n");
    book.add(settled, key(1));
    book.settle(settled);
    // Two ways to be left out: this key is added but never settled, and the next is settled while
    // its file does not exist.
    book.add(unsettled, key(1));
    book.add(missing, key(1));
    book.settle(missing);
    const auto records = book.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].path, settled);
}

}  // namespace
}  // namespace sorvan::dupes
