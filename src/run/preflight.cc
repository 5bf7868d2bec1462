// Tested by tests/e2e/preflight_e2e_test.cc and tests/e2e/check_e2e_test.cc.
#include "run/preflight.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "archive/archive.h"
#include "config/prepare.h"
#include "config/reader.h"
#include "support/paths.h"

namespace sorvan {

namespace {

// The directory a file of `path` is created in.
std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

int accessError(const std::string& path, int mode) {
    return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0 ? 0 : errno;
}

bool passArchives(const Pass& pass) {
    for (const PassArea& area : pass.areas)
        for (const PassLine& line : area.lines)
            if (line.parsed.flags & FLAG_A) return true;
    return false;
}

// Whether a later night, before the same day a year on, gives the archived
// file of `line` and its archive the names they have tonight: the archiver
// then stores that night's file over tonight's member. A conversion that
// changes daily (%d, %j, %y%m%d) keeps the nights apart; %m, %y or %a
// alone do not.
bool namesComeBack(const TopicLine& line, const std::tm& start) {
    if (!hasDateConversion(line.outputPath) && !hasDateConversion(line.archivePath)) return true;
    std::string output;
    std::string archive;
    if (!expandDateText(line.outputPath, start, output) || !expandDateText(line.archivePath, start, archive))
        return false;  // too long to expand: the run reports that
    std::string laterOutput;
    std::string laterArchive;
    for (int days = 1; days < 365; ++days) {
        std::tm later = start;
        later.tm_mday += days;
        later.tm_isdst = -1;
        if (std::mktime(&later) == -1) continue;
        if (expandDateText(line.outputPath, later, laterOutput) && laterOutput == output &&
            expandDateText(line.archivePath, later, laterArchive) && laterArchive == archive)
            return true;
    }
    return false;
}

bool isRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Reports what opening `path` for writing would meet, in the run's words:
// `format` takes the path and the system's reason.
bool reportWriteError(const std::string& path, int error, const char* format, Reporter& reporter) {
    if (error == 0) return false;
    if (error == NOT_REGULAR) reporter.reportMessage("!`%s' is not a regular file", path.c_str());
    else reporter.reportMessage(format, path.c_str(), std::strerror(error));
    return true;
}

}  // namespace

int writeOpenError(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return S_ISREG(st.st_mode) ? accessError(path, W_OK) : NOT_REGULAR;
    if (errno != ENOENT) return errno;
    const std::string dir = directoryOf(path);
    if (::stat(dir.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    return accessError(dir, W_OK | X_OK);
}

uint32_t reportFixedArchivedNames(const Settings& settings, const std::tm& startLocalTime, Reporter& reporter) {
    uint32_t reports = 0;
    std::set<std::string> seen;
    std::string output;
    std::string archive;
    for (const auto& area : settings.areas) {
        for (const auto& line : area->topics) {
            if (!(line->flags & FLAG_A) || line->outputPath.empty()) continue;
            if (!namesComeBack(*line, startLocalTime)) continue;
            if (!seen.insert(line->outputPath).second) continue;
            // Shown as the run names them.
            expandDateText(line->outputPath, startLocalTime, output);
            expandDateText(line->archivePath, startLocalTime, archive);
            reporter.reportMessage(
                "!output file `%s' keeps its name from run to run: the archiver replaces last run's copy in `%s'; "
                "put a date conversion (%%y%%m%%d) in its name",
                output.c_str(), archive.c_str());
            ++reports;
        }
    }
    return reports;
}

uint32_t reportPreflight(const Settings& settings, const Pass& pass, const PreflightScope& scope, Reporter& reporter) {
    uint32_t reports = 0;
    if (settings.archiverBatchPath.empty() && !settings.archiverCommand.empty() && passArchives(pass) &&
        reportArchiverUnusable(settings.archiverCommand, reporter))
        ++reports;
    if (scope.firstPass && !settings.logPath.empty()) {
        if (reportWriteError(settings.logPath, writeOpenError(settings.logPath),
                             "!Fatal error opening Sorvan log file `%s': %s!", reporter))
            ++reports;
    }
    if (scope.firstPass && !settings.archiverBatchPath.empty()) {
        // A run deletes the old batch file first and makes a new one: its
        // directory decides.
        const std::string& batch = settings.archiverBatchPath;
        const int error = !fileExists(batch)          ? writeOpenError(batch)
                          : !isRegularFile(batch)       ? NOT_REGULAR
                                                        : accessError(directoryOf(batch), W_OK | X_OK);
        if (reportWriteError(batch, error, "!Error opening `%s' for write: %s!", reporter)) ++reports;
    }
    if (scope.writesCompiled) {
        if (reportWriteError(settings.compiledPath, writeOpenError(settings.compiledPath),
                             "!Error opening compiled config file `%s' for write: %s!", reporter))
            ++reports;
    }
    std::set<std::string> seen;
    for (const PassArea& area : pass.areas) {
        for (const PassLine& line : area.lines) {
            const std::string& path = line.outputPath;
            if (path.empty() || !seen.insert(path).second) continue;
            if (reportWriteError(path, writeOpenError(path), "!Error opening output file `%s': %s!", reporter))
                ++reports;
        }
    }
    return reports;
}

}  // namespace sorvan
