// Helpers for tests that run the real sorvan binary in a scratch directory.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../common/files.h"
#include "vellum/writer.h"

namespace sorvan::e2e {

namespace fs = std::filesystem;

struct RunResult {
    int status = -1;
    std::string output;  // standard output; time stamps replaced by "TS"
    std::string raw;     // standard output as written
};

using testing_common::readFile;
using testing_common::writeFile;

// Replaces the time stamp of every run-record line ("# 05 Mar 14:07:09 SRVN")
// by "TS" ("# TS SRVN"), the memory figure by "N", and drops the banner (everything before the first
// line that follows the banner's empty line).
std::string normalise(const std::string& output);

// `s` quoted for the shell.
std::string quote(const std::string& s);

// A message with the given fields and defaults for the rest.
vellum::WrittenMessage message(const std::string& from, const std::string& to, const std::string& subject,
                               const std::string& text);

// Every file below a directory with its bytes, size, mode and modification
// time (nanoseconds), one "path size mode mtime" line per file and the
// bytes in a map, so two snapshots compare equal only when nothing at all
// changed.
struct DirectorySnapshot {
    std::string listing;
    std::map<std::string, std::string> bytes;
    bool operator==(const DirectorySnapshot&) const = default;
};
DirectorySnapshot snapshot(const fs::path& dir);

enum class Format { Msg, Jam };

// "Msg" or "Jam", for the names of tests that run on both formats.
std::string formatName(const testing::TestParamInfo<Format>& info);

// One area of a test: a *.MSG directory or a JAM base under the scratch
// directory, changed as tools change it.
class Area {
public:
    Area(Format format, fs::path path) : format_(format), path_(std::move(path)) {}

    Format format() const { return format_; }
    const fs::path& path() const { return path_; }
    int type() const { return format_ == Format::Jam ? vellum::TYPE_JAM : vellum::TYPE_MSG; }
    // The path as an area line names it.
    std::string configPath() const { return (format_ == Format::Jam ? "$" : "") + path_.string(); }

    // A new area holding `messages` (a base at the path is replaced).
    void create(const std::vector<vellum::WrittenMessage>& messages) const;
    // Mail tossed into the area: behind the last message.
    void toss(const std::vector<vellum::WrittenMessage>& messages) const;
    // Another tool deletes the messages of these subjects.
    void remove(const std::vector<std::string>& subjects) const;
    // The number of messages that open.
    long messages() const;
    // A packer: the deleted messages go, the others are numbered from 1.
    void pack() const;
    // Copies the area to `to` (files keep their times).
    void snapshot(const fs::path& to) const;

private:
    void packMsg() const;
    void packJam() const;

    Format format_;
    fs::path path_;
};

// A run of the real binary in the background, in `cwd`, with standard
// output and standard error going to `output`. A `held` run can be held
// where it opens a file `x` beside which a FIFO `x.hold` stands (see
// tests/common/hold_preload.cc and awaitHold).
pid_t startSorvan(const fs::path& cwd, const std::vector<std::string>& args, const fs::path& output,
                  bool held = false);

// Makes the program about to be started by exec preloadable with the hold
// library (its environment; the sanitizers then accept it).
void enableHolds();

// Waits (a minute at most) until a held run opens `file`, whose `file.hold`
// FIFO must exist; the run stays there until the returned descriptor is
// closed. -1 when the run did not arrive.
int awaitHold(const fs::path& file);

// The exit status, or minus the signal that ended the run.
int waitFor(pid_t pid);

// The divider line that ends every copy.
inline const std::string kDivider = std::string(79, '-');

// The copies of one output file, keyed by the subject of their message.
using Copies = std::map<std::string, std::string>;

// Splits a topic file into its copies, in file order: each ends with the
// divider line and an empty line. Bytes after the last divider are left out.
std::vector<std::string> copyBlocks(const std::string& file);
// The subject a copy shows (up to a double blank or the line end); empty
// when none.
std::string subjectOf(const std::string& copy);
// The copies of a topic file by subject.
Copies splitCopies(const std::string& file);

// Subjects of the messages of the area at `area` that still open, in number
// order; `jam` selects the JAM format.
std::vector<std::string> subjectsIn(const fs::path& area, bool jam);

class E2E : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs sorvan with `args` in the scratch directory, with extra
    // environment assignments ("PATH=...") when given.
    RunResult run(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
    fs::path path(const std::string& name) const { return dir_ / name; }
    // The topic file that a run which only copies makes of `messages` (in
    // an area of their own, of the JAM format when `jam`).
    std::string copiesOf(bool jam, const std::vector<vellum::WrittenMessage>& messages);

    fs::path dir_;
};

}  // namespace sorvan::e2e
