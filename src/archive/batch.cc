// The archiving step of a pass: output group normalisation, template
// expansion and the archiver batch file, a POSIX shell script.
// Tested by tests/archive/batch_test.cc.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <cstring>
#include <vector>

#include "archive/archive.h"
#include "support/fatal.h"
#include "support/file.h"
#include "support/paths.h"

namespace sorvan {

// The batch file while a pass writes it. Every line is pushed to the disk
// at once, so that a fatal exit later in the run finds no bytes held back
// (and the exit handler can delete a complete file).
class BatchFile {
public:
    // Appends; a new file is a shell script and is created executable
    // (0777 less the umask), like any file a shell would make for running.
    // Only a regular file: `notRegular` tells when the name is something
    // else (a FIFO, a device); errno holds the reason of another failure.
    bool open(const std::string& path, bool& notRegular) {
        const OpenedFile opened = openRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, 0777);
        notRegular = opened.notRegular;
        errno = opened.error;
        if (opened.fd < 0) return false;
        file_.reset(::fdopen(opened.fd, "a"));
        if (!file_) ::close(opened.fd);
        return file_ != nullptr;
    }
    bool isOpen() const { return file_ != nullptr; }
    // Writes `text` with a line end; false when it did not reach the file.
    bool writeLine(const std::string& text) {
        std::string line = text + "\n";
        return std::fwrite(line.data(), 1, line.size(), file_.get()) == line.size() && std::fflush(file_.get()) == 0;
    }
    // False when closing lost data.
    bool close() { return closeFile(file_); }

private:
    File file_;
};

bool expandArchiverTemplate(const std::string& templ, const ArchiveJob& job, std::string& command) {
    command.clear();
    for (size_t i = 0; i < templ.size(); ++i) {
        char c = templ[i];
        if (c == '@' && i + 1 < templ.size()) {
            const char code = templ[i + 1];
            if (code == ARCHIVE_PATH_MARK || code == OUTPUT_PATH_MARK) {
                command += code == ARCHIVE_PATH_MARK ? job.archivePath : job.outputPath;
                ++i;
                continue;
            }
        }
        command += c;
    }
    return command.size() <= ARCHIVER_COMMAND_MAX;
}

std::vector<ArchiveJob> archiveJobs(const PassArea& area, const WrittenLines& written, Reporter& reporter) {
    std::vector<ArchiveJob> jobs;
    const auto& topics = area.lines;
    for (size_t first = 0; first < topics.size(); ++first) {
        if (area.groups.of(first) != first) continue;  // not the first line of a group
        ArchiveJob job;
        job.outputPath = topics[first].outputPath;
        bool archived = false;
        for (size_t i = first; i < topics.size(); ++i) {
            if (area.groups.of(i) != first) continue;
            const PassLine& member = topics[i];
            if (written.contains(area.parsed, i)) job.written = true;
            if (!(member.parsed.flags & FLAG_A)) continue;
            if (archived) {
                reporter.reportMessage("!Only one archive path allowed per output file");
                continue;
            }
            archived = true;
            job.archivePath = member.archivePath;
        }
        if (archived) jobs.push_back(std::move(job));
    }
    return jobs;
}

std::vector<ArchiveJob> passArchiveJobs(const Pass& pass, const WrittenLines& written, Reporter& reporter) {
    std::vector<ArchiveJob> jobs;
    for (const PassArea& area : pass.areas) {
        for (ArchiveJob& job : archiveJobs(area, written, reporter)) {
            // An output file named in several areas (an All block's line,
            // say) is archived once: a second run of `zip -jm` finds the
            // file gone and fails. Its first flag-A line gives the path.
            auto same = std::find_if(jobs.begin(), jobs.end(),
                                     [&](const ArchiveJob& j) { return j.outputPath == job.outputPath; });
            if (same == jobs.end()) {
                jobs.push_back(std::move(job));
                continue;
            }
            same->written = same->written || job.written;
            if (same->archivePath != job.archivePath)
                reporter.reportMessage("!Only one archive path allowed per output file");
        }
    }
    return jobs;
}

void deleteLeftoverBatchFile(const Settings& settings) {
    if (settings.archiverBatchPath.empty()) return;
    if (fileExists(settings.archiverBatchPath)) std::remove(settings.archiverBatchPath.c_str());
}

RunArchiveActions::RunArchiveActions(Reporter& reporter, StopRequest stop)
    : batch_(std::make_unique<BatchFile>()), reporter_(reporter), stop_(stop) {}

RunArchiveActions::~RunArchiveActions() = default;

bool RunArchiveActions::openBatch(const std::string& path) {
    bool notRegular = false;
    if (batch_->open(path, notRegular)) return true;
    if (notRegular) reporter_.reportMessage("!`%s' is not a regular file", path.c_str());
    else reporter_.reportMessage("!Error opening `%s' for write: %s!", path.c_str(), std::strerror(errno));
    return false;
}

bool RunArchiveActions::writeCommand(const std::string& path, const std::string& command) {
    reporter_.reportMessage(":Cmd: `%s'", command.c_str());
    return writeLine(path, command);
}

bool RunArchiveActions::writeLine(const std::string& path, const std::string& line) {
    if (!batch_->writeLine(line)) failed(path);
    return true;
}

bool RunArchiveActions::closeBatch(const std::string& path) {
    if (!batch_->close()) failed(path);
    return true;
}

void RunArchiveActions::runArchiver(const std::string& command, const ArchiveJob&) {
    runArchiverCommand(command, reporter_, stop_);
}

// Ends the run after a failed write: the file may end in a line cut short
// (a full disk, the file-size limit), which a script would run as a
// command. The exit handler removes it.
void RunArchiveActions::failed(const std::string& path) {
    const int error = errno;
    batch_->close();
    reporter_.reportMessage("!Error writing to `%s': %s!", path.c_str(), std::strerror(error));
    reporter_.flushLog();
    fatalExit(ExitFileError);
}

bool DryRunArchiveActions::writeCommand(const std::string& path, const std::string& command) {
    return writeLine(path, command);
}

bool DryRunArchiveActions::writeLine(const std::string& path, const std::string& line) {
    reporter_.reportMessage(":Would write `%s' to `%s'", line.c_str(), path.c_str());
    return true;
}

void DryRunArchiveActions::runArchiver(const std::string&, const ArchiveJob& job) {
    reporter_.reportMessage(":Would archive `%s' into `%s'", job.outputPath.c_str(), job.archivePath.c_str());
}

Status archivePass(const Settings& settings, const Pass& pass, int passNumber, const WrittenLines& written,
                   Reporter& reporter) {
    RunArchiveActions actions(reporter);
    return archivePass(settings, pass, passNumber, written, actions, reporter);
}

namespace {

Status batchNotWritten() { return Status::ioError("the batch file cannot be written"); }

}  // namespace

Status archivePass(const Settings& settings, const Pass& pass, int passNumber, const WrittenLines& written,
                   ArchiveActions& actions, Reporter& reporter) {
    const bool batchMode = !settings.archiverBatchPath.empty();
    const std::string& batchPath = settings.archiverBatchPath;
    if (batchMode) {
        if (!actions.openBatch(batchPath)) return Status::ioError("the batch file cannot be opened");
        if (passNumber == 1 && !actions.writeLine(batchPath, "#!/bin/sh")) return batchNotWritten();
    }

    std::string command;
    std::string errorCommand;
    {
        for (const ArchiveJob& job : passArchiveJobs(pass, written, reporter)) {
            if (actions.stopRequested()) {
                if (batchMode) actions.closeBatch(batchPath);
                return Status::aborted("a stop was requested");
            }
            if (settings.archiverCommand.empty()) {
                reporter.reportMessage("!No archiving program specified, yet 'A' flag used!");
                if (batchMode) actions.closeBatch(batchPath);
                return Status::notFound("no archiving program is specified");
            }
            if (!job.written) continue;

            // A command that does not fit is skipped whole: run or written
            // cut short it would name another file.
            bool fits = expandArchiverTemplate(settings.archiverCommand, job, command);
            const bool withError = batchMode && !settings.archiverErrorCommand.empty();
            if (fits && withError) fits = expandArchiverTemplate(settings.archiverErrorCommand, job, errorCommand);
            if (!fits) {
                reporter.reportMessage("!Archiver command too long for `%s'!", job.outputPath.c_str());
                continue;
            }

            ++actions.commands;
            if (!batchMode) {
                actions.runArchiver(command, job);
                continue;
            }
            if (!actions.writeCommand(batchPath, command)) return batchNotWritten();
            if (withError && !actions.writeLine(batchPath, "[ $? -eq 0 ] || " + errorCommand)) return batchNotWritten();
        }
    }
    if (batchMode && !actions.closeBatch(batchPath)) return batchNotWritten();
    return Status();
}

}  // namespace sorvan
