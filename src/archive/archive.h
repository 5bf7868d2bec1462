// The archiving of topic output files at the end of a pass, through a batch
// file or by running the archiver directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/model.h"
#include "config/pass.h"
#include "support/report.h"
#include "support/status.h"
#include "support/stop.h"

namespace sorvan {

// Longest archiver command that is written to the batch file or run; a
// longer one is reported and skipped, never cut short.
inline constexpr size_t ARCHIVER_COMMAND_MAX = 255;
// Most words handed to a directly run archiver (its argument vector has one
// more slot for the terminator).
inline constexpr size_t ARCHIVER_MAX_WORDS = 63;

// ---- Archiving ------------------------------------------------------------

// The archiving step of a pass: every flag-A output file written in this
// pass (some line of its output group is in `written`) is archived once per
// area, through the batch file when `archiverBatchPath` is set, else by
// running the archiver. Not ok when it stopped early, each failure reported
// as it happened: the batch file not opened or not written (an I/O error),
// flag A without an archiver (not found), a stop request (aborted).
Status archivePass(const Settings& settings, const Pass& pass, int passNumber, const WrittenLines& written,
                   Reporter& reporter);

struct ArchiveJob;

// What the archiving step does with its decisions. The run's actions write
// the batch file and run the archiver; a dry run's report what they would
// do. `commands` counts the archiver commands handed on.
class ArchiveActions {
public:
    virtual ~ArchiveActions() = default;
    // Batch mode. Each returns false when the step must end (the failure
    // has been reported).
    virtual bool openBatch(const std::string& path) = 0;
    virtual bool writeCommand(const std::string& path, const std::string& command) = 0;
    virtual bool writeLine(const std::string& path, const std::string& line) = 0;
    virtual bool closeBatch(const std::string& path) = 0;
    // Direct mode: `command` archives `job`'s output file.
    virtual void runArchiver(const std::string& command, const ArchiveJob& job) = 0;
    // True when the step must end before its next output file (a signal
    // asked the run to stop).
    virtual bool stopRequested() const { return false; }

    uint32_t commands = 0;
};

// The same step with its decisions handed to `actions`.
Status archivePass(const Settings& settings, const Pass& pass, int passNumber, const WrittenLines& written,
                   ArchiveActions& actions, Reporter& reporter);

// The run's actions: the batch file is appended to (":Cmd: `%s'" for each
// command), the archiver run. A batch file line that cannot be written
// whole ends the run ("!Error writing to `%s': %s!", status 4): the exit
// handler then removes the file, which would otherwise be run cut short.
// The step stops between two output files once `stop` holds a signal.
class BatchFile;
class RunArchiveActions : public ArchiveActions {
public:
    explicit RunArchiveActions(Reporter& reporter, StopRequest stop = nullptr);
    ~RunArchiveActions() override;
    bool openBatch(const std::string& path) override;
    bool writeCommand(const std::string& path, const std::string& command) override;
    bool writeLine(const std::string& path, const std::string& line) override;
    bool closeBatch(const std::string& path) override;
    void runArchiver(const std::string& command, const ArchiveJob& job) override;
    bool stopRequested() const override { return stopSignal(stop_) != 0; }

private:
    [[noreturn]] void failed(const std::string& path);

    std::unique_ptr<BatchFile> batch_;
    Reporter& reporter_;
    StopRequest stop_;
};

// A dry run's actions: ":Would write `%s' to `%s'" for every batch file
// line, ":Would archive `%s' into `%s'" for every archiver run; nothing is
// written or run.
class DryRunArchiveActions : public ArchiveActions {
public:
    explicit DryRunArchiveActions(Reporter& reporter) : reporter_(reporter) {}
    bool openBatch(const std::string&) override { return true; }
    bool writeCommand(const std::string& path, const std::string& command) override;
    bool writeLine(const std::string& path, const std::string& line) override;
    bool closeBatch(const std::string&) override { return true; }
    void runArchiver(const std::string& command, const ArchiveJob& job) override;

private:
    Reporter& reporter_;
};

// Deletes the batch file a previous run left behind (pass 1, before any
// archiving). Nothing happens when `archiverBatchPath` is empty or names no
// regular file.
void deleteLeftoverBatchFile(const Settings& settings);

// One output file to archive, as its output group has it.
struct ArchiveJob {
    std::string outputPath;
    std::string archivePath;  // that of the group's first flag-A line
    bool written = false;     // some line of the group copied a message
};

// The archive jobs of `area`: one for every output group holding a flag-A
// line, in the order of the groups' first lines. A further flag-A line of a
// group is reported ("!Only one archive path allowed per output file") and
// left out. The topic lines stay as they are.
std::vector<ArchiveJob> archiveJobs(const PassArea& area, const WrittenLines& written, Reporter& reporter);

// The archive jobs of the whole pass, one per output file: the jobs of every
// area merged by output path (written when any area wrote it; the first
// flag-A line's archive path, and "!Only one archive path allowed per
// output file" for a later one naming another).
std::vector<ArchiveJob> passArchiveJobs(const Pass& pass, const WrittenLines& written, Reporter& reporter);

// Expands an archiver template for `job`: '@' 0xFD gives the archive path,
// '@' 0xFE the output path, every other byte stands for itself. False when
// the command would be longer than ARCHIVER_COMMAND_MAX.
bool expandArchiverTemplate(const std::string& templ, const ArchiveJob& job, std::string& command);

// ---- Running the archiver -------------------------------------------------

// Splits a command into words at blanks, tabs and line feeds; no quoting,
// no empty words.
std::vector<std::string> splitCommandWords(const std::string& command);

// Where program `name` was looked for. `path` is the file to run: a name
// with a '/' is used unchanged; any other is looked up in the directories
// of PATH only (never in the current directory; empty PATH elements are
// skipped; an unset or empty PATH finds nothing), where the first regular,
// executable file wins. Empty when nothing is found; `notExecutable` then
// tells that PATH holds a file of that name without the execute right.
struct ProgramLookup {
    std::string path;
    bool notExecutable = false;
};
ProgramLookup lookUpProgram(const std::string& name);

// lookUpProgram's path.
std::string findProgram(const std::string& name);

// Reports, in the words of a run, why the archiver of `command` (its first
// word) could not be started, as far as that can be told without starting
// it: not found on PATH, or a named file that does not exist or is not
// executable. False when nothing was reported (also for a command whose
// first word comes from a placeholder).
bool reportArchiverUnusable(const std::string& command, Reporter& reporter);

// The most lines of a failing archiver's output a quiet run shows.
inline constexpr size_t ARCHIVER_TAIL_LINES = 10;

// Reports ":Executing `%s'", runs the command without a shell and waits for
// it; every outcome is reported and the run goes on. What the archiver
// writes to its standard output and error is read through one pipe and
// reported line by line (":<line>": in the log, on the console unless
// quiet); when it fails, a quiet run shows its last ARCHIVER_TAIL_LINES
// lines on the console after the failure. A word copy that cannot be
// allocated ends the run through fatalOutOfMemory. Once `stop` holds a
// signal the wait ends: the archiver is sent SIGTERM (SIGKILL when it has
// not ended half a second later), reaped and reported ("!Ended the
// archiver `%s' (pid %ld): the run was asked to stop"); the caller then
// stops the run.
void runArchiverCommand(const std::string& command, Reporter& reporter, StopRequest stop = nullptr);

}  // namespace sorvan
