#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>

#include "output_test_util.h"
#include "support/fatal.h"

namespace sorvan {
namespace {

using testing_output::fixedTime;
using testing_output::johnSmithHeader;
using testing_output::makeArea;
using testing_output::TestArea;
using testing_output::readFile;
using testing_output::ScratchDir;
using testing_output::StringSink;
using testing_output::writeFile;

// The time stamp is constant because the fixture gives its reporter fixedTime, so the whole line
// can be compared.
const char kDiskFull[] = "! 05 Mar 14:07:09 SRVN Disk full?\n";

// Any stat failure counts as absent, so a missing parent directory also gives false.
bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A file that takes at most `budget` bytes and then fails like a full disk,
// and at most `perCall` bytes in one write (a write taken in part).
struct LimitedFile {
    size_t budget;
    size_t perCall = SIZE_MAX;
    std::string written;
    int calls = 0;

    ssize_t write(const char* data, size_t size) {
        ++calls;
        if (budget == 0) {
            errno = ENOSPC;
            return -1;
        }
        const size_t n = std::min({size, budget, perCall});
        budget -= n;
        written.append(data, n);
        return static_cast<ssize_t>(n);
    }
};

class OutputFiles : public ::testing::Test {
protected:

    // Opens the line's file when it has no slot, then writes one message.
    void hit(const TestArea& area, int index, const std::string& text = "Hello\r", uint32_t number = 12) {
        if (slotOf(table, area, static_cast<size_t>(index)) == -1) openTopicOutput(table, area, index, reporter);
        writeTopicMessage(table, area, static_cast<size_t>(index), MessageCopy{header, text, area, number},
                          renderOptions(settings), reporter);
    }

    // The bytes one message takes in a file: as rendered, byte for byte.
    std::string expectedCopy(const AreaEntry& area, const std::string& text = "Hello\r", uint32_t number = 12) {
        // Goes through the renderer without any table or file, so a comparison checks that the
        // bytes arrive intact and in order. The layout itself is pinned only by the literal text
        // in WorkedExampleByteForByte.
        StringSink sink;
        renderTopicMessage(sink, MessageCopy{header, text, area, number}, renderOptions(settings));
        return sink.text;
    }

    // Counts the opens of each path, then opens as the program does.
    void countOpens() {
        table.opener = [this](const std::string& path, bool& created) {
            ++opens[path];
            return openAppendFile(path, created);
        };
    }

    // Returns the status of the fatal exit. Without one it records a failure and returns 0, so a
    // caller expecting 4 fails as well; other exception types pass through.
    int expectFatal(const std::function<void()>& action) {
        try {
            action();
        } catch (const FatalExit& fatal) {
            return fatal.status;
        }
        ADD_FAILURE() << "no fatal exit";
        return 0;
    }

    // Declared before the reporter, which is initialised from it; members are initialised in
    // declaration order.
    StringConsole console;
    Reporter reporter{console, fixedTime};
    ScratchDir dir;
    Settings settings;
    vellum::MessageHeader header = johnSmithHeader();
    std::map<std::string, int> opens;
    OutputTable table;
};

TEST_F(OutputFiles, WorkedExampleByteForByte) {
    std::string path = dir.file("os2.txt");
    auto area = makeArea({path}, "OS/2 Echo");
    // The AREA line and the line starting with byte 01 have no counterpart in the expected output,
    // while the SEEN-BY line is kept.
    std::string text =
        "AREA:OS2\r"
        "\x01MSGID: 2:250/101 1a2b3c4d\r"
        "Hello All,\r"
        "\r"
        "This is a test of the topic output layout, with a line that is long enough to be "
        "wrapped by the writer.\r"
        "\r"
        "--- Editor 1.0\r"
        " * Origin: The OS/2 Board (2:250/101)\r"
        "SEEN-BY: 250/101 102\r";
    hit(*area, 0, text, 12);
    closeAreaOutputs(table, *area, reporter);

    // The line breaks after a blank, and that blank stays at the end of the first part, which is
    // why the size is 78 and the string ends in a space.
    std::string wrapped = "This is a test of the topic output layout, with a line that is long enough to ";
    EXPECT_EQ(wrapped.size(), 78u);
    // The padding puts the right-hand part of all three header lines at column 48: 19 + 28 + 1 for
    // From, 12 + 35 + 1 for To with a two-wide day number, and 35 + 13 for Subject.
    std::string expected = "From:    John Smith" + std::string(28, ' ') + " Area: OS/2 Echo - (12)\n" + "To:      All" +
                           std::string(35, ' ') + "  5 Mar 1994 13:07:42\n" + "Subject: Re: OS/2 and message bases" +
                           std::string(13, ' ') +
                           "Pvt Kill \n"
                           "\n"
                           "Hello All,\n"
                           "\n" +
                           wrapped + "\n" +
                           "be wrapped by the writer.\n"
                           "\n"
                           "--- Editor 1.0\n"
                           " * Origin: The OS/2 Board (2:250/101)\n"
                           "SEEN-BY: 250/101 102\n"
                           "\n"
                           "\n" +
                           std::string(79, '-') + "\n\n";
    EXPECT_EQ(readFile(path), expected);
    EXPECT_EQ(console.text(), "");
}

TEST_F(OutputFiles, AppendsToExistingContent) {
    std::string path = dir.file("old.txt");
    writeFile(path, "OLD\n");
    auto area = makeArea({path});
    hit(*area, 0);
    closeAreaOutputs(table, *area, reporter);
    EXPECT_EQ(readFile(path), "OLD\n" + expectedCopy(*area));
}

TEST_F(OutputFiles, GroupSharesOneSlotAndOneOpen) {
    countOpens();
    std::string shared = dir.file("shared.txt");
    std::string other = dir.file("other.txt");
    auto area = makeArea({shared, other, shared});
    // Opening through the group's last member gives the first one the slot too.
    openTopicOutput(table, *area, 2, reporter);
    EXPECT_EQ(slotOf(table, *area, 0), slotOf(table, *area, 2));
    EXPECT_NE(slotOf(table, *area, 2), -1);
    EXPECT_EQ(slotOf(table, *area, 1), -1);
    hit(*area, 2, "one\r");
    hit(*area, 0, "two\r");
    closeAreaOutputs(table, *area, reporter);

    EXPECT_EQ(opens[shared], 1);
    EXPECT_EQ(readFile(shared), expectedCopy(*area, "one\r") + expectedCopy(*area, "two\r"));
    EXPECT_FALSE(exists(other));
    for (size_t i = 0; i < area->topics.size(); ++i) EXPECT_EQ(slotOf(table, *area, i), -1);
    for (const auto& slot : table.slots) EXPECT_EQ(slot.fd, -1);
}

TEST_F(OutputFiles, TwelfthFileEvictsAndEvictedFileIsReopenedForAppending) {
    countOpens();
    std::vector<std::string> paths;
    for (int j = 0; j < 12; ++j) paths.push_back(dir.file("f" + std::to_string(j) + ".txt"));
    auto area = makeArea(paths);
    for (int j = 0; j < 11; ++j) {
        hit(*area, j, "first\r");
        // The first 11 opens fill the slots in order, so file j lands in slot j.
        EXPECT_EQ(slotOf(table, *area, static_cast<size_t>(j)), j);
    }
    // All 11 slots are taken: the cursor wraps to slot 0, whose file goes.
    hit(*area, 11, "first\r");
    EXPECT_EQ(slotOf(table, *area, 11), 0);
    EXPECT_EQ(slotOf(table, *area, 0), -1);
    // The area is still open here, so this passes only if the eviction itself pushed the copy to
    // the file.
    EXPECT_EQ(readFile(paths[0]), expectedCopy(*area, "first\r"));

    // Line 0 hits again: reopened in the next slot, evicting line 1.
    hit(*area, 0, "second\r");
    EXPECT_EQ(slotOf(table, *area, 0), 1);
    EXPECT_EQ(slotOf(table, *area, 1), -1);
    // The cursor names the slot handed out last, not the next one: it is 1 here, and the next open
    // gets slot 2.
    EXPECT_EQ(table.slotCursor, 1);
    closeAreaOutputs(table, *area, reporter);

    EXPECT_EQ(opens[paths[0]], 2);
    EXPECT_EQ(readFile(paths[0]), expectedCopy(*area, "first\r") + expectedCopy(*area, "second\r"));
    for (int j = 1; j < 12; ++j) EXPECT_EQ(readFile(paths[static_cast<size_t>(j)]), expectedCopy(*area, "first\r"));

    // The cursor lives on into the next area.
    auto next = makeArea({dir.file("next.txt")});
    openTopicOutput(table, *next, 0, reporter);
    // Slot 2 is chosen although the close above freed the lower slots too: the search goes on from
    // the cursor instead of starting at 0.
    EXPECT_EQ(slotOf(table, *next, 0), 2);
    closeAreaOutputs(table, *next, reporter);
}

TEST_F(OutputFiles, CloseDeletesOnlyEmptyFiles) {
    std::string empty = dir.file("empty.txt");
    std::string full = dir.file("full.txt");
    std::string missing = dir.file("missing.txt");
    std::string openedOnly = dir.file("opened.txt");
    writeFile(empty, "");
    writeFile(full, "x");
    // Being empty decides the deletion, not having been opened: the first file is never opened by
    // the table. It is listed twice, so its second entry refers to a path that may already be
    // gone.
    auto area = makeArea({empty, full, missing, openedOnly, empty, ""});
    openTopicOutput(table, *area, 3, reporter);
    // Opening alone creates the file, so a line that gets no message would leave an empty file
    // behind if the close did not remove it.
    EXPECT_TRUE(exists(openedOnly));
    closeAreaOutputs(table, *area, reporter);

    EXPECT_FALSE(exists(empty));
    EXPECT_EQ(readFile(full), "x");
    EXPECT_FALSE(exists(missing));
    EXPECT_FALSE(exists(openedOnly));
}

TEST_F(OutputFiles, OpenFailureEndsWithStatus4) {
    // Opening for append creates a file but not its parent directories, so this path fails and the
    // system's error text ends up in the message.
    std::string path = dir.file("no/such/dir/out.txt");
    auto area = makeArea({path});
    EXPECT_EQ(expectFatal([&] { openTopicOutput(table, *area, 0, reporter); }), 4);
    EXPECT_EQ(console.text(),
              "! 05 Mar 14:07:09 SRVN Error opening output file `" + path + "': No such file or directory!\n");
    EXPECT_EQ(slotOf(table, *area, 0), -1);
}

TEST_F(OutputFiles, WriteWithoutOpenFileEndsWithStatus4) {
    auto area = makeArea({dir.file("a.txt")});
    EXPECT_EQ(expectFatal([&] {
                  writeTopicMessage(table, *area, 0, MessageCopy{header, "Hi\r", *area, 1}, renderOptions(settings), reporter);
              }),
              4);
}

// Every write of a copy is checked: a file that fails at any byte of the
// message ends the run before the message can count as copied; a file that
// takes any part of a write gets the rest in the next one.
TEST_F(OutputFiles, FailingWriteAnywhereInTheMessageEndsWithDiskFull) {
    const std::string text = "AREA:X\rHello All,\r\r" + std::string(300, 'w') + " tail\r";
    auto area = makeArea({dir.file("limited")}, "Echo");
    const std::string whole = expectedCopy(*area, text);
    for (size_t budget = 0; budget <= whole.size(); ++budget) {
        LimitedFile file{budget, SIZE_MAX, {}, 0};
        console.clear();
        OutputTable limited;
        limited.writer = [&](int, const char* data, size_t size) { return file.write(data, size); };
        openTopicOutput(limited, *area, 0, reporter);
        auto write = [&] {
            writeTopicMessage(limited, *area, 0, MessageCopy{header, text, *area, 12}, renderOptions(settings), reporter);
            flushTopicOutputs(limited, reporter);
        };
        if (budget < whole.size()) {
            EXPECT_EQ(expectFatal(write), 4) << budget;
            EXPECT_EQ(console.text(), kDiskFull) << budget;
        } else {
            write();
            closeAreaOutputs(limited, *area, reporter);
            EXPECT_EQ(file.written, whole);
            EXPECT_EQ(file.calls, 1) << "a copy goes out in one write";
            EXPECT_EQ(console.text(), "");
        }
    }
}

// A write the system takes in part goes on where it stopped: the copy
// arrives whole, in order.
TEST_F(OutputFiles, ShortWritesAreCompleted) {
    const std::string text = std::string(5000, 'w') + "\r";
    auto area = makeArea({dir.file("short")}, "Echo");
    const std::string whole = expectedCopy(*area, text);
    for (size_t perCall : {size_t{1}, size_t{7}, size_t{4096}}) {
        LimitedFile file{SIZE_MAX, perCall, {}, 0};
        OutputTable limited;
        limited.writer = [&](int, const char* data, size_t size) { return file.write(data, size); };
        openTopicOutput(limited, *area, 0, reporter);
        writeTopicMessage(limited, *area, 0, MessageCopy{header, text, *area, 12}, renderOptions(settings), reporter);
        closeAreaOutputs(limited, *area, reporter);
        EXPECT_EQ(file.written, whole) << perCall;
        EXPECT_EQ(file.calls, static_cast<int>((whole.size() + perCall - 1) / perCall)) << perCall;
    }
    EXPECT_EQ(console.text(), "");
}

// Only a regular file takes copies: a FIFO (never waited on), a device or a
// directory where a topic file belongs ends the run at its first copy, as an
// output file that cannot be opened does.
TEST_F(OutputFiles, NotARegularFileEndsWithStatus4) {
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string directory = dir.file("directory");
    ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
    for (const std::string& path : {fifo, std::string("/dev/null"), directory}) {
        SCOPED_TRACE(path);
        console.clear();
        OutputTable own;
        auto area = makeArea({path});
        EXPECT_EQ(expectFatal([&] { openTopicOutput(own, *area, 0, reporter); }), 4);
        EXPECT_EQ(console.text(), "! 05 Mar 14:07:09 SRVN `" + path + "' is not a regular file\n");
        EXPECT_EQ(slotOf(own, *area, 0), -1);
    }
}

// A file that fills up while a copy is written ends the run; the copies of
// the other files are in their files.
TEST_F(OutputFiles, LargeCopyFailsWhileWritingAndOtherFilesReachTheDisk) {
    if (!exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::string good = dir.file("good.txt");
    auto area = makeArea({good, "full"});
    table.opener = [](const std::string& path, bool& created) {
        created = false;
        if (path != "full") return openAppendFile(path, created);
        return OpenedFile{::open("/dev/full", O_WRONLY | O_CLOEXEC)};
    };
    hit(*area, 0);
    std::string big;
    for (int i = 0; i < 3000; ++i) big += "word ";
    big += "\r";
    EXPECT_EQ(expectFatal([&] { hit(*area, 1, big); }), 4);
    EXPECT_EQ(console.text(), kDiskFull);
    EXPECT_NE(slotOf(table, *area, 0), -1);
    EXPECT_EQ(readFile(good), expectedCopy(*area));
}

}  // namespace
}  // namespace sorvan
