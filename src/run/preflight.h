// What a run would hit, told by --check and --dry-run before it happens:
// each finding is reported as a '!' line in the words the run itself would
// use, so the check or the dry run ends with status 6.
#pragma once

#include <cstdint>
#include <ctime>

#include "config/model.h"
#include "config/pass.h"
#include "support/report.h"

namespace sorvan {

// Before the pass's date expansion: every output file archived by a flag-A
// line whose output path and archive path expand on a later night of the
// year to the names they have tonight (no conversion, or only %m, %y, %a
// and the like). The archiver stores that night's file under the same
// name and so replaces this run's copy. Each output file once; returns the
// reports.
uint32_t reportFixedArchivedNames(const Settings& settings, const std::tm& startLocalTime, Reporter& reporter);

// Which files of the run the pass opens besides its output files.
struct PreflightScope {
    bool firstPass = true;         // the log and the batch file
    bool writesCompiled = false;   // /P with a compiled file a run would (re)write
};

// After the pass's date expansion: the archiver of a direct-mode pass
// that has flag-A lines (found on PATH and executable), and the files the
// pass writes (every output file, and with `scope` the log, the batch file
// and the compiled file): a missing or unwritable directory, or an
// existing file that cannot be written. Nothing is created or changed.
// Returns the reports.
uint32_t reportPreflight(const Settings& settings, const Pass& pass, const PreflightScope& scope, Reporter& reporter);

// The error opening `path` for writing (creating it when missing) would
// give, or 0, told without opening it. Right for every user, root
// included: the rights are checked as the kernel checks them for this
// process.
// NOT_REGULAR: `path` is there and is not a regular file, which the run
// refuses before it opens anything.
inline constexpr int NOT_REGULAR = -1;
int writeOpenError(const std::string& path);

}  // namespace sorvan
