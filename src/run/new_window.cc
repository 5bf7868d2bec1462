// The new date window in a run. Tested by tests/e2e/new_window_e2e_test.cc.
#include "run/new_window.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "run/driver.h"
#include "support/paths.h"
#include "vellum/dates.h"

namespace sorvan {

namespace {

int areaType(const AreaEntry& area) { return hasJamMark(area.path) ? vellum::TYPE_JAM : vellum::TYPE_MSG; }

std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// fdatasync of the file at `path` (fsync for a directory); true for a
// name that is missing or not a regular file or directory, which holds no
// copy.
bool syncPath(const std::string& path, bool directory, std::string& reason) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (directory ? O_DIRECTORY : 0));
    if (fd < 0) return true;
    struct stat st {};
    bool ok = true;
    if (::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        ok = (directory ? ::fsync(fd) : ::fdatasync(fd)) == 0;
        if (!ok) reason = std::strerror(errno);
    }
    ::close(fd);
    return ok;
}

// Pushes every topic file of the area, and the directories that hold them
// (a file created in this area needs its name on the disk too), to the
// disk. False, with the file and the reason, when one cannot be synced.
bool syncAreaOutputs(const AreaEntry& area, std::string& failed, std::string& reason) {
    std::vector<std::string> files, directories;
    for (const auto& line : area.topics) {
        if (!line || line->outputPath.empty()) continue;
        if (std::find(files.begin(), files.end(), line->outputPath) != files.end()) continue;
        files.push_back(line->outputPath);
        const std::string directory = directoryOf(line->outputPath);
        if (std::find(directories.begin(), directories.end(), directory) == directories.end())
            directories.push_back(directory);
    }
    for (const std::string& file : files) {
        if (syncPath(file, false, reason)) continue;
        failed = file;
        return false;
    }
    for (const std::string& directory : directories) {
        if (syncPath(directory, true, reason)) continue;
        failed = directory;
        return false;
    }
    return true;
}

}  // namespace

bool parseNewFromDate(std::string_view text, uint16_t& dosDate) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    auto number = [&text](size_t at, size_t digits, int& value) {
        value = 0;
        for (size_t i = at; i < at + digits; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            value = value * 10 + (text[i] - '0');
        }
        return true;
    };
    int year = 0, month = 0, day = 0;
    if (!number(0, 4, year) || !number(5, 2, month) || !number(8, 2, day)) return false;
    if (!vellum::holdsDosDate(year, month, day)) return false;
    vellum::CalendarTime date;
    date.year = year;
    date.month = month;
    date.day = day;
    dosDate = vellum::dosStampOf(date).date;
    return true;
}

void startNewWindow(Program& p) {
    if (p.settings.dateWindow != DateWindow::New) return;
    newmail::NewMailRun& run = p.newMail;
    run.fromDate = p.settings.newFromDate;
    // A dry run reads the state but leaves it as it is.
    run.mayWrite = !p.settings.dryRun;
    const newmail::LoadedState loaded = newmail::beginRun(run);
    if (loaded.condition == newmail::StateCondition::Damaged)
        p.reporter.reportMessage(
            "!New-mail state file `%s' is damaged (%s): the areas it cannot vouch for are "
            "scanned whole",
            run.path.c_str(), loaded.reason.c_str());
    else if (loaded.condition == newmail::StateCondition::Foreign)
        p.reporter.reportMessage(
            "!New-mail state file `%s' cannot be used (%s): it is left alone and every "
            "message is considered",
            run.path.c_str(), loaded.reason.c_str());
}

std::optional<newmail::AreaTally> newAreaTally(const Program& p, const AreaEntry& area) {
    if (p.settings.dateWindow != DateWindow::New) return std::nullopt;
    const std::string path = makeAbsolutePath(area.path);
    return newmail::AreaTally(newmail::knownAtStart(p.newMail, areaType(area), path), p.newMail.fromDate);
}

void finishNewArea(Program& p, const AreaEntry& area, const newmail::AreaTally& tally) {
    std::string failed, reason;
    if (!syncAreaOutputs(area, failed, reason)) {
        p.reporter.reportMessage("!Error syncing topic file `%s': %s!", failed.c_str(), reason.c_str());
        return;
    }
    std::string error;
    if (newmail::finishArea(p.newMail, areaType(area), makeAbsolutePath(area.path), tally, error)) return;
    // Every later area tries again; one report says the state is behind.
    if (p.newMail.writeFailureReported) return;
    p.newMail.writeFailureReported = true;
    p.reporter.reportMessage("!Error writing new-mail state file %s!", error.c_str());
}

}  // namespace sorvan
