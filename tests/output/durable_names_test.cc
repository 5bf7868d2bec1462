// A topic file the run creates has its name pushed to the disk (its
// directory synced) before a deletion its copies allow; a file that was
// there already, or one whose name went out before, costs no such sync.
// The syncs are seen by this executable's own fsync and fdatasync, which
// stand in for the C library's (hence a test program of its own).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "output_test_util.h"

namespace {

// Each sync as it came: "dir <inode>" or "file <inode>".
std::vector<std::string> syncs;

void record(int fd, bool data) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    syncs.push_back(std::string(S_ISDIR(st.st_mode) ? "dir " : data ? "data " : "file ") +
                    std::to_string(st.st_ino));
}

}  // namespace

extern "C" int fsync(int fd) {
    record(fd, false);
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd) {
    record(fd, true);
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

namespace sorvan {
namespace {

using testing_output::fixedTime;
using testing_output::johnSmithHeader;
using testing_output::makeArea;
using testing_output::ScratchDir;
using testing_output::writeFile;

std::string inodeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return std::to_string(st.st_ino);
}

TEST(DurableNames, ANewTopicFileHasItsDirectorySyncedBeforeADeletion) {
    StringConsole console;
    Reporter reporter{console, fixedTime};
    ScratchDir dir;
    Settings settings;
    const vellum::MessageHeader header = johnSmithHeader();
    const std::string fresh = dir.file("new.txt"), old = dir.file("old.txt");
    writeFile(old, "OLD\n");
    auto area = makeArea({fresh, old});
    OutputTable table;
    TopicFileSink sink(table, renderOptions(settings), reporter);
    auto copyAndAllow = [&](size_t line, uint32_t visit) {
        const PassArea& pass = area->prepared();
        sink.hit(Hit{pass, line, pass.lines[line], visit, visit, header, "Hello\r", -1, SearchField::None, {}, 0,
                     true});
        return sink.mayDelete(Deletion{pass, visit, visit, header, true});
    };
    const std::string directory = inodeOf(dir.file(""));

    syncs.clear();
    ASSERT_TRUE(copyAndAllow(0, 1));
    EXPECT_EQ(syncs, (std::vector<std::string>{"data " + inodeOf(fresh), "dir " + directory}))
        << "the new file's data, then its name";

    // Its name is out: a second copy syncs the data alone; so does a copy
    // into a file that was there before.
    syncs.clear();
    ASSERT_TRUE(copyAndAllow(0, 2));
    ASSERT_TRUE(copyAndAllow(1, 3));
    EXPECT_EQ(syncs, (std::vector<std::string>{"data " + inodeOf(fresh), "data " + inodeOf(old)}));
    sink.finishArea(*area);
}

}  // namespace
}  // namespace sorvan
