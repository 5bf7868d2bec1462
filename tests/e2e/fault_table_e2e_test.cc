// The faults a night run meets on its disks, each on both formats with a
// copy-and-delete line, a copy line, an archived file with a batch file and
// the compiled configuration (/P): no message is ever lost (every message
// gone from the base has a whole copy), the status is the right one, and
// the batch file and the compiled file are kept or removed as they should.
//
// A small tmpfs (a full disk, a read-only directory) is mounted in a mount
// namespace of its own (`unshare -rm`); where that is not allowed those rows
// are skipped and the /dev/full and `ulimit -f` rows still run.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "e2e_support.h"

namespace sorvan::e2e {
namespace {

enum class Fault {
    FullTmpfs,         // the topic files' directory is a tmpfs that fills up
    DevFull,           // the copy-and-delete line names /dev/full: no regular file
    FileSizeLimit,     // ulimit -f: the topic files outgrow the limit
    ReadOnlyDir,       // the topic files' directory is mounted read-only
    CompiledFullDisk,  // the compiled file lies on a tmpfs without room
    CompiledDevFull,   // the compiled file's name leads to /dev/full: no regular file
};

struct FaultRow {
    const char* name;
    Fault fault;
    bool jam;
    int status;
    const char* report;  // a line of the run record, time stamp as "TS"
};

const int kMessages = 8;

// Messages whose copies take about 1.3 KB each.
std::vector<vellum::WrittenMessage> notes() {
    std::string text;
    for (int i = 0; i < 240; ++i) text += "word ";
    std::vector<vellum::WrittenMessage> messages;
    for (int i = 1; i <= kMessages; ++i)
        messages.push_back(message("Ann", "All", "Note " + std::to_string(i), text + "\r"));
    return messages;
}

bool writeArea(const fs::path& at, bool jam, const std::vector<vellum::WrittenMessage>& messages) {
    return jam ? vellum::writeJamBase(at.string(), messages).ok() : vellum::writeMsgArea(at.string(), messages).ok();
}

bool usesMount(Fault fault) {
    return fault == Fault::FullTmpfs || fault == Fault::ReadOnlyDir || fault == Fault::CompiledFullDisk;
}

class FaultTable : public E2E, public testing::WithParamInterface<FaultRow> {
protected:
    // Whether a tmpfs can be mounted in a namespace of our own; the reason
    // when not.
    static bool canMount(std::string& why) {
        static int known = -1;
        static std::string reason;
        if (known < 0) {
            const fs::path probe = fs::path(testing::TempDir()) / ("sorvan_mount_probe_" + std::to_string(::getpid()));
            fs::create_directories(probe);
            const std::string command = "unshare -rm /bin/sh -c " +
                                        quote("mount -t tmpfs -o size=4k tmpfs " + quote(probe.string())) +
                                        " >/dev/null 2>&1";
            known = std::system(command.c_str()) == 0 ? 1 : 0;
            reason = "cannot mount a tmpfs in a user and mount namespace (unshare -rm) on this machine";
            fs::remove_all(probe);
        }
        why = reason;
        return known == 1;
    }

    // The copies of messages `first` to `last`, one after the other.
    std::string copiesOf(bool jam, int first, int last) {
        const std::vector<vellum::WrittenMessage> all = notes();
        return E2E::copiesOf(jam, std::vector<vellum::WrittenMessage>(all.begin() + (first - 1), all.begin() + last));
    }
};

TEST_P(FaultTable, NoMessageLost) {
    const FaultRow& row = GetParam();
    std::string why;
    // Without a mount, a directory without write permission is read-only
    // too, except for root.
    const bool mount = usesMount(row.fault) && (canMount(why) || row.fault != Fault::ReadOnlyDir || ::geteuid() == 0);
    if (mount && !canMount(why))
        GTEST_SKIP() << why << (row.fault == Fault::ReadOnlyDir ? ", and root ignores permissions" : "");
    if (row.fault == Fault::CompiledDevFull && !fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";

    ASSERT_TRUE(writeArea(path("area"), row.jam, notes()));
    fs::create_directories(path("out"));
    fs::create_directories(path("cfg"));
    const std::string notesFile = row.fault == Fault::DevFull ? "/dev/full" : "out/notes.txt";
    writeFile(path("cfg/sorvan.cfg"),
              "log sorvan.log\n"
              "arcbatch arc.sh\n"
              "archiver zip -jm @archive@ @extract@\n"
              "echoarea " +
                  std::string(row.jam ? "$" : "") +
                  "area\n"
                  "SDA \"note\" " +
                  notesFile +
                  " out/notes.zip\n"
                  "S \"note\" out/other.txt\n");
    // A batch file and a compiled file a previous run left behind.
    writeFile(path("arc.sh"), "#!/bin/sh\nzip -jm old.zip old.txt\n");
    if (row.fault == Fault::CompiledDevFull) fs::create_symlink("/dev/full", path("cfg/sorvan.DAT"));

    // The run, in a shell that makes the fault; what lies on a tmpfs is
    // copied out before the namespace goes.
    std::string setup, after;
    switch (row.fault) {
    case Fault::FullTmpfs: setup = "mount -t tmpfs -o size=8k tmpfs out && "; break;
    case Fault::ReadOnlyDir: setup = mount ? "mount -t tmpfs -o ro tmpfs out && " : "chmod 555 out && "; break;
    case Fault::FileSizeLimit: setup = "ulimit -f 8 && "; break;
    case Fault::CompiledFullDisk:
        // One page, all taken by the configuration.
        setup = "cp cfg/sorvan.cfg . && mount -t tmpfs -o size=4k tmpfs cfg && mv sorvan.cfg cfg/ && ";
        break;
    default: break;
    }
    if (row.fault == Fault::FullTmpfs) after = "mkdir saved && cp -a out/. saved/; ";
    if (row.fault == Fault::CompiledFullDisk) after = "ls -A cfg > cfg-listing; ";
    std::string script = "cd " + quote(dir_.string()) + " && " + setup + quote(SORVAN_BINARY) +
                         " /ccfg/sorvan.cfg /P > .stdout 2>&1; status=$?; " + after + "exit $status";
    std::string command = "/bin/sh -c " + quote(script);
    if (mount) command = "unshare -rm " + command;
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    const std::string output = normalise(readFile(path(".stdout")));
    EXPECT_EQ(WEXITSTATUS(raw), row.status) << output;
    const std::string report = row.fault == Fault::ReadOnlyDir && !mount ? "Permission denied!\n" : row.report;
    EXPECT_NE(output.find(report), std::string::npos) << output;

    // No message lost: the base lost the first d messages, and the topic
    // file of the deleting line starts with their whole copies (and holds
    // nothing but copies in their order).
    const fs::path outDir = row.fault == Fault::FullTmpfs ? path("saved") : path("out");
    const std::vector<std::string> left = subjectsIn(path("area"), row.jam);
    const int deleted = kMessages - static_cast<int>(left.size());
    for (size_t i = 0; i < left.size(); ++i)
        EXPECT_EQ(left[i], "Note " + std::to_string(deleted + 1 + static_cast<int>(i)));
    const std::string all = copiesOf(row.jam, 1, kMessages);
    if (row.fault != Fault::DevFull) {
        const std::string copies = readFile(outDir / "notes.txt");
        EXPECT_EQ(all.compare(0, copies.size(), copies), 0) << "not a run of whole copies:\n" << copies;
        if (deleted > 0) {
            EXPECT_GE(copies.size(), copiesOf(row.jam, 1, deleted).size()) << deleted;
        }
    }

    if (row.status == 6) {
        // The run went on from the text: everything copied and deleted, the
        // batch file kept, the compiled file that could not be written gone.
        EXPECT_EQ(deleted, kMessages);
        EXPECT_EQ(readFile(outDir / "notes.txt"), all);
        EXPECT_EQ(readFile(outDir / "other.txt"), all);
        EXPECT_EQ(readFile(path("arc.sh")),
                  "#!/bin/sh\nzip -jm " + path("out/notes.zip").string() + " " + path("out/notes.txt").string() + "\n");
    } else {
        // A fatal end: the message in hand stays; the batch file and the
        // compiled file being rebuilt are removed.
        EXPECT_LT(deleted, kMessages);
        if (row.fault == Fault::FullTmpfs || row.fault == Fault::FileSizeLimit) {
            EXPECT_GT(deleted, 0) << "the disk should fill in the middle of the area";
        } else {
            EXPECT_EQ(deleted, 0);
        }
        EXPECT_FALSE(fs::exists(path("arc.sh")));
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(path("cfg/sorvan.DAT")))) << output;
    if (row.fault == Fault::CompiledFullDisk) {
        // The run lock's file stays; the compiled file is gone.
        EXPECT_EQ(readFile(path("cfg-listing")), "sorvan.cfg\nsorvan.lck\n");
    }
}

const char kDiskFull[] = "! TS SRVN Disk full?\n";

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultTable,
    testing::Values(
        FaultRow{"FullTmpfsMsg", Fault::FullTmpfs, false, 4, kDiskFull},
        FaultRow{"FullTmpfsJam", Fault::FullTmpfs, true, 4, kDiskFull},
        FaultRow{"DevFullMsg", Fault::DevFull, false, 4, "! TS SRVN `/dev/full' is not a regular file\n"},
        FaultRow{"DevFullJam", Fault::DevFull, true, 4, "! TS SRVN `/dev/full' is not a regular file\n"},
        FaultRow{"FileSizeLimitMsg", Fault::FileSizeLimit, false, 4, kDiskFull},
        FaultRow{"FileSizeLimitJam", Fault::FileSizeLimit, true, 4, kDiskFull},
        FaultRow{"ReadOnlyDirMsg", Fault::ReadOnlyDir, false, 4, "Read-only file system!\n"},
        FaultRow{"ReadOnlyDirJam", Fault::ReadOnlyDir, true, 4, "Read-only file system!\n"},
        FaultRow{"CompiledFullDiskMsg", Fault::CompiledFullDisk, false, 6,
                 "! TS SRVN Error writing compiled config file `cfg/sorvan.DAT': No space left on device!\n"},
        FaultRow{"CompiledFullDiskJam", Fault::CompiledFullDisk, true, 6,
                 "! TS SRVN Error writing compiled config file `cfg/sorvan.DAT': No space left on device!\n"},
        FaultRow{"CompiledDevFullMsg", Fault::CompiledDevFull, false, 6,
                 "! TS SRVN `cfg/sorvan.DAT' is not a regular file\n"},
        FaultRow{"CompiledDevFullJam", Fault::CompiledDevFull, true, 6,
                 "! TS SRVN `cfg/sorvan.DAT' is not a regular file\n"}),
    [](const testing::TestParamInfo<FaultRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorvan::e2e
