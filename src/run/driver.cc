#include "run/driver.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "archive/archive.h"
#include "output/sinks.h"
#include "run/config_source.h"
#include "compiled/compiled.h"
#include "config/prepare.h"
#include "run/command_line.h"
#include "config/reader.h"
#include "dupes/dupes.h"
#include "run/check.h"
#include "run/new_window.h"
#include "run/preflight.h"
#include "run/run_lock.h"
#include "support/fatal.h"
#include "support/file.h"
#include "support/paths.h"
#include "support/text.h"

namespace sorvan {

Program::Program(Console& console_, LocalClock clock_, MemoryProbe memory_)
    : console(console_), clock(std::move(clock_)), memory(std::move(memory_)), reporter(console_, clock) {}

namespace {

void printBanner(Console& console) {
    console.print("\nSORVAN %s  Topical message searching and extraction system\n", SORVAN_VERSION);
    console.write("A Sorvan project program, free software under the MIT licence.\n");
    console.write("Built by the Sorvan developers; see the LICENSE and the README for details.\n\n");
}

std::string withExtension(const std::string& configPath, const char* extension) {
    for (size_t i = configPath.size(); i-- > 0;) {
        if (configPath[i] == '/') break;
        if (configPath[i] == '.') return configPath.substr(0, i) + extension;
    }
    return configPath + extension;
}

}  // namespace

void stopIfRequested(Program& p) {
    const int signal = stopSignal(p.run.stop);
    if (signal == 0) return;
    // What the run did up to the stop, then why it ends.
    p.figures.errors = p.reporter.errorCount();
    reportRunSummary(p.figures, p.settings.dryRun, p.reporter);
    p.reporter.reportMessage("!Stopped by signal %d", signal);
    fatalSignalExit(signal);
}

std::string compiledPathFor(const std::string& configPath) { return withExtension(configPath, ".DAT"); }

std::string statePathFor(const std::string& configPath) { return withExtension(configPath, ".new"); }

std::string duplicateStatePathFor(const std::string& configPath) { return withExtension(configPath, ".dup"); }
std::string lockPathFor(const std::string& configPath) { return withExtension(configPath, ".lck"); }

namespace {

// The threads a run uses when --jobs does not say.
constexpr unsigned MAX_DEFAULT_JOBS = 8;

// With the `dupes` statement, the record of what every topic file holds,
// as the state file gives it. A dry run reads it and leaves it as it is.
void startDuplicates(Program& p) {
    if (p.settings.dupesDays == 0) return;
    const std::tm& start = p.run.startLocalTime;
    const uint32_t today = dupes::dayNumber(start.tm_year + 1900, start.tm_mon + 1, start.tm_mday);
    DuplicateRun& run = p.duplicates.emplace(today, p.settings.dupesDays);
    run.path = p.duplicateStatePath;
    run.mayWrite = !p.settings.dryRun;
    startDuplicateRun(run, p.reporter);
}

// Scans area `area` of the pass into `sink`; a --new run remembers what
// the area's window considered.
void scanArea(Program& p, const PassArea& area, HitSink& sink, SearchPlanCache& plans) {
    if (!openCurrentArea(p.scan, area)) {
        if (p.scan.areaDamage.isCorruption())
            p.reporter.reportMessage("!Error opening message area `%s'! (%s)", area.path.c_str(),
                                     p.scan.areaDamage.reason().c_str());
        else p.reporter.reportMessage("!Error opening message area `%s'!", area.path.c_str());
        return;
    }
    std::optional<newmail::AreaTally> tally = newAreaTally(p, area);
    std::optional<NewMailWindow> newWindow;
    DateWindowFilter dates(p.settings.dateWindow, p.run.startLocalTime);
    if (tally) newWindow.emplace(*tally);
    MessageWindow& window = newWindow ? static_cast<MessageWindow&>(*newWindow) : dates;
    // Only --explain=all has the matcher record why each line did not hit.
    Explanations explanations;
    p.scan.explanations = p.settings.explain == ExplainMode::All ? &explanations : nullptr;
    const ScanEnv env{sink, window, p.reporter, p.run.stop, p.settings.dateDebug, !p.settings.dryRun, &plans};
    if (scanCurrentArea(p.scan, env)) ++p.figures.areasScanned;
    p.scan.explanations = nullptr;
    closeCurrentArea(p.scan);
    if (tally) finishNewArea(p, area, *tally);
}

void scanAreas(Program& p, const Pass& pass) {
    DuplicateRun* duplicates = p.duplicates ? &*p.duplicates : nullptr;
    const std::unique_ptr<HitSinks> sinks = makeHitSinks(p.settings, p.outputs, p.figures, p.reporter, duplicates);
    // The areas of an All block search the same strings: one matcher each.
    SearchPlanCache plans;
    // --jobs N: N - 1 threads search ahead while this one walks (and
    // searches what they have not reached).
    const unsigned jobs = p.settings.jobs != 0 ? p.settings.jobs : std::min(availableCores(), MAX_DEFAULT_JOBS);
    std::optional<ParallelSearch> ahead;
    if (jobs > 1) ahead.emplace(jobs - 1);
    p.scan.parallel = ahead ? &*ahead : nullptr;
    struct Forget {
        ScanContext& scan;
        ~Forget() { scan.parallel = nullptr; }
    } forget{p.scan};
    for (size_t i = 0; i < pass.areas.size(); ++i) {
        // Between areas: the one before is closed, its copies whole.
        stopIfRequested(p);
        const PassArea& area = pass.areas[i];
        p.run.currentArea = static_cast<uint16_t>(i);
        p.reporter.reportMessage(":Processing area %s", area.path.c_str());
        scanArea(p, area, sinks->head(), plans);
        p.reporter.flush();
    }
}

// The archiving step; a dry run reports what it would write or run.
void archiveAreas(Program& p, const Pass& pass) {
    DryRunArchiveActions wouldDo(p.reporter);
    RunArchiveActions does(p.reporter, p.run.stop);
    ArchiveActions& actions = p.settings.dryRun ? static_cast<ArchiveActions&>(wouldDo) : does;
    archivePass(p.settings, pass, p.run.passNumber, p.outputs.written, actions, p.reporter);
    p.figures.archiverRuns += actions.commands;
}

// A pass that ended while its configuration was obtained: when the
// configuration named a log before the line in error, what the console
// showed (the errors) reaches the log too, one '!' line a line, after the
// begin line of a first pass; the exit handler adds the end line.
void logConfigurationFailure(Program& p, const std::string& printed) {
    const Settings& s = p.settings;
    if (s.dryRun || s.logPath.empty() || printed.empty() || !p.reporter.openLog(s.logPath)) return;
    if (p.run.passNumber == 1) p.reporter.logOnly(std::string("+begin, Sorvan v") + SORVAN_VERSION);
    for (size_t at = 0; at < printed.size();) {
        size_t end = printed.find('\n', at);
        if (end == std::string::npos) end = printed.size();
        const std::string_view line(printed.data() + at, end - at);
        if (line.find_first_not_of(' ') != std::string_view::npos) p.reporter.logOnly("!" + std::string(line));
        at = end + 1;
    }
}

// Reads the pass's configuration and prepares it: the pass model.
Pass obtainPass(Program& p, ConfigurationSource& source) {
    Settings& s = p.settings;
    RunState& r = p.run;
    RecordingConsole console(p.console);
    try {
        source.readPass(console, [&r](const std::string& damage) { r.compiledDamage = damage; });
        // An exit before the run's end leaves an incomplete batch file.
        if (!s.dryRun && !s.archiverBatchPath.empty() &&
            std::find(p.removeAtExit.begin(), p.removeAtExit.end(), s.archiverBatchPath) == p.removeAtExit.end())
            p.removeAtExit.push_back(s.archiverBatchPath);
        if (r.passNumber == 1 && !s.dryRun) deleteLeftoverBatchFile(s);
        return source.prepare(console);
    } catch (const FatalExit&) {
        logConfigurationFailure(p, console.text());
        throw;
    }
}

void runPass(Program& p, ConfigurationSource& source) {
    Settings& s = p.settings;
    RunState& r = p.run;

    const Pass pass = obtainPass(p, source);
    // Charset mode: one set of conversions serves every pass.
    if (s.charset && !p.scan.charset) p.scan.charset = std::make_unique<CharsetScan>(*s.charset);
    // Read before the areas are scanned: the pass that reads the last area
    // clears it.
    const bool lastPass = !s.morePassesPending;

    // A dry run does not write the log.
    bool logNotRegular = false;
    if (!s.dryRun && !s.logPath.empty() && !p.reporter.openLog(s.logPath, &logNotRegular)) {
        if (logNotRegular) p.reporter.reportMessage("!`%s' is not a regular file", s.logPath.c_str());
        else p.console.print("Fatal error opening Sorvan log file `%s': %s!\n", s.logPath.c_str(), std::strerror(errno));
        fatalExit(ExitFileError);
    }
    if (r.passNumber == 1) p.reporter.reportMessage("+begin, Sorvan v%s", SORVAN_VERSION);
    if (r.passNumber == 1) startNewWindow(p);
    if (r.passNumber == 1) startDuplicates(p);
    if (!r.compiledDamage.empty()) {
        if (s.dryRun)
            p.reporter.reportMessage("!Compiled config file `%s' is damaged: %s; a run would rebuild it",
                                     s.compiledPath.c_str(), r.compiledDamage.c_str());
        else
            p.reporter.reportMessage("!Compiled config file `%s' is damaged: %s; rebuilding it", s.compiledPath.c_str(),
                                     r.compiledDamage.c_str());
        r.compiledDamage.clear();
    }
    if (r.passNumber == 1 && s.dryRun && !s.archiverBatchPath.empty() && fileExists(s.archiverBatchPath))
        p.reporter.reportMessage(":Would delete the old batch file `%s'", s.archiverBatchPath.c_str());
    // What the run would hit, in its words.
    if (s.dryRun) reportPreflight(s, pass, {r.passNumber == 1, s.useCompiled && !source.fromCompiled()}, p.reporter);
    if (s.runSplit)
        p.reporter.reportMessage("#Pass #%d - Available memory: %lu", r.passNumber,
                                 static_cast<unsigned long>(availableMemory(p.memory)));
    else p.reporter.reportMessage("#Available memory: %lu", static_cast<unsigned long>(availableMemory(p.memory)));

    // A signal that came while the configuration was obtained ends the run
    // here, with the log open to record it.
    stopIfRequested(p);

    // One working directory on POSIX: save it around the areas. One that
    // cannot be named is not saved, and is then not left either.
    currentDirectory(r.savedDirectory);

    try {
        allocateWorkBuffer(p.scan, availableMemory(p.memory));
    } catch (const std::bad_alloc&) {
        p.reporter.fatalOutOfMemory();
    }

    scanAreas(p, pass);

    releaseWorkBuffer(p.scan);
    if (!r.savedDirectory.empty()) changeDirectory(r.savedDirectory);
    r.savedDirectory.clear();

    // Before the batch file is written or an archiver run; and after: a
    // step that stopped early leaves a batch file that is not complete.
    stopIfRequested(p);
    archiveAreas(p, pass);
    stopIfRequested(p);
    if (lastPass) {
        p.figures.errors = p.reporter.errorCount();
        p.figures.charsetMode = p.scan.charset != nullptr;
        if (p.scan.charset) p.figures.unrepresentable = p.scan.charset->unrepresentable();
        reportRunSummary(p.figures, s.dryRun, p.reporter);
    }
    p.outputs.written.clear();
    p.reporter.closeLog();
}

}  // namespace

void runPasses(Program& p) {
    // One run of a configuration at a time: its compiled file, new-mail
    // state, topic files and batch file are the night's. A dry run changes
    // nothing and takes no lock.
    if (!p.settings.dryRun) takeRunLock(p);
    // A dry run writes nothing, not even the compiled file.
    ConfigurationSource source(p, !p.settings.dryRun);
    p.run.passNumber = 1;
    while (p.run.passNumber == 1 || p.settings.morePassesPending) {
        // The pass model goes with runPass, before the parsed areas it
        // refers to.
        runPass(p, source);
        releaseAreas(p.settings);
        ++p.run.passNumber;
    }
    releaseRunTables(p.settings);
    // A normal end: every file is whole.
    p.removeAtExit.clear();
}

void runExitHandler(Program& p) {
    // Whatever becomes of the report, the files below are still closed and
    // removed. A check is no run: it has no run record. The end line of a
    // run reaches the log after a normal end too (a pass closes the log).
    if (!p.settings.checkOnly) p.reporter.reopenLog();
    try {
        if (!p.settings.checkOnly) p.reporter.reportMessage("+end, Sorvan v%s\n", SORVAN_VERSION);
    } catch (...) {}
    p.reporter.closeLog();
    p.console.flush();
    // A check or a dry run lists nothing: they change nothing on disk, not
    // even after a fatal error. Never a directory, a FIFO or a device
    // that stands where a file of the run should be.
    for (const std::string& path : p.removeAtExit) removeRunFile(path);
    p.removeAtExit.clear();
    // Last: the next run finds every file of this one whole or gone.
    p.runLock.release();
}

int runProgram(int argc, char** argv, Console& console, LocalClock clock, MemoryProbe memory,
               const RunOptions& options) {
    Program p(console, std::move(clock), std::move(memory));
    p.scan.planSearch = options.searchPlan;
    p.run.startLocalTime = p.clock();
    p.run.stop = options.stopRequest;
    int status = ExitSuccess;
    try {
        // The command line is read before the banner (quiet hides it); what
        // reading it printed follows the banner.
        StringConsole early;
        CommandLine line;
        try {
            line = readCommandLine(argc, argv, p.settings, early);
        } catch (const FatalExit&) {
            if (!p.settings.quiet) printBanner(console);
            console.write(early.text());
            throw;
        }
        if (line.action == CommandLineAction::Help) {
            printHelp(console);
            return ExitSuccess;
        }
        if (line.action == CommandLineAction::Version) {
            printVersion(console);
            return ExitSuccess;
        }
        if (!p.settings.quiet) printBanner(console);
        console.write(early.text());
        p.reporter.setQuiet(p.settings.quiet);
        if (!line.configNamed) p.settings.configPath = defaultConfigPath(p.settings.useCompiled);
        p.settings.compiledPath = compiledPathFor(p.settings.configPath);
        // Absolute: nothing the run does afterwards can move it.
        p.newMail.path = makeAbsolutePath(statePathFor(p.settings.configPath));
        p.duplicateStatePath = makeAbsolutePath(duplicateStatePathFor(p.settings.configPath));
        if (p.settings.checkOnly) status = runCheck(p);
        else runPasses(p);
    } catch (const FatalExit& fatal) {
        status = exitCode(fatal);
    } catch (const std::bad_alloc&) {
        // An allocation that failed outside the guarded places.
        try {
            p.reporter.fatalOutOfMemory();
        } catch (const FatalExit& fatal) {
            status = exitCode(fatal);
        } catch (const std::bad_alloc&) {
            status = ExitOutOfMemory;
        }
    }
    runExitHandler(p);
    // A run that reached its end but reported errors says so.
    if (status == ExitSuccess && p.reporter.errorCount() > 0)
        status = ExitCompletedWithErrors;
    return status;
}

}  // namespace sorvan
