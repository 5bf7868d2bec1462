// The new date window in a run. Tested by tests/e2e/new_window_e2e_test.cc.
#include "run/new_window.h"

#include <algorithm>
#include <string>
#include <vector>

#include "run/driver.h"
#include "support/durable.h"
#include "support/paths.h"
#include "vellum/dates.h"

namespace sorvan {

namespace {

int areaType(const PassArea& area) { return libraryType(area.type); }

// Pushes every topic file of the area, and the directories that hold them
// (a file created in this area needs its name on the disk too), to the
// disk. False, with the file and the reason, when one cannot be synced.
bool syncAreaOutputs(const PassArea& area, std::string& failed, std::string& reason) {
    std::vector<std::string> files, directories;
    for (const PassLine& line : area.lines) {
        if (line.outputPath.empty()) continue;
        if (std::find(files.begin(), files.end(), line.outputPath) != files.end()) continue;
        files.push_back(line.outputPath);
        const std::string directory = directoryOf(line.outputPath);
        if (std::find(directories.begin(), directories.end(), directory) == directories.end())
            directories.push_back(directory);
    }
    for (const std::string& file : files) {
        const Status synced = syncPath(file, false);
        if (synced.ok()) continue;
        failed = file;
        reason = synced.reason();
        return false;
    }
    for (const std::string& directory : directories) {
        const Status synced = syncPath(directory, true);
        if (synced.ok()) continue;
        failed = directory;
        reason = synced.reason();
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

std::optional<newmail::AreaTally> newAreaTally(const Program& p, const PassArea& area) {
    if (p.settings.dateWindow != DateWindow::New) return std::nullopt;
    const std::string path = makeAbsolutePath(area.path);
    return newmail::AreaTally(newmail::knownAtStart(p.newMail, areaType(area), path), p.newMail.fromDate);
}

void finishNewArea(Program& p, const PassArea& area, const newmail::AreaTally& tally) {
    std::string failed, reason;
    if (!syncAreaOutputs(area, failed, reason)) {
        p.reporter.reportMessage("!Error syncing topic file `%s': %s!", failed.c_str(), reason.c_str());
        return;
    }
    const Status saved = newmail::finishArea(p.newMail, areaType(area), makeAbsolutePath(area.path), tally);
    if (saved.ok()) return;
    // Every later area tries again; one report says the state is behind.
    if (p.newMail.writeFailureReported) return;
    p.newMail.writeFailureReported = true;
    p.reporter.reportMessage("!Error writing new-mail state file %s!", saved.reason().c_str());
}

bool NewMailWindow::consider(const vellum::MessageHeader& header, vellum::MessageHandle& message) {
    last_ = newmail::fingerprintOf(header, message.textLength());
    // A message an earlier run considered is passed over, and still counts
    // as present in the base.
    if (tally_.consider(last_, header.dateArrived)) return true;
    tally_.keep(last_);
    return false;
}

// The known fingerprints and the date stay as they are during the walk.
bool NewMailWindow::mayConsider(const vellum::MessageHeader& header, vellum::MessageHandle& message) const {
    return tally_.consider(newmail::fingerprintOf(header, message.textLength()), header.dateArrived);
}

void NewMailWindow::handled(bool stays) {
    if (stays) tally_.keep(last_);
}

}  // namespace sorvan
