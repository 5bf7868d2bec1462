#include "run/driver.h"

#include <unistd.h>

#include <cstdio>
#include <new>
#include <optional>
#include <string_view>

#include "archive/archive.h"
#include "compiled/compiled.h"
#include "config/prepare.h"
#include "config/reader.h"
#include "config/usage.h"
#include "run/check.h"
#include "run/new_window.h"
#include "support/fatal.h"
#include "support/paths.h"
#include "support/text.h"

namespace sorvan {

Program::Program(Console& console_, LocalClock clock_, MemoryProbe memory_)
    : console(console_), clock(std::move(clock_)), memory(std::move(memory_)), reporter(console_, clock) {}

namespace {

void printBanner(Console& console) {
    console.print("\nSORVAN %s  Topical message searching and extraction system\n", SORVAN_VERSION);
    console.write("A Sorvan project program, free to use and to share.\n");
    console.write("Built by the Sorvan developers; see the README for details.\n\n");
}

[[noreturn]] void usageAndExit(Console& console) {
    printUsage(console);
    fatalExit(ExitUsage);
}

}  // namespace

namespace {

// "--new" and "--new-from=YYYY-MM-DD"; false for any other argument.
bool applyNewWindowOption(const char* arg, Settings& settings, Console& console) {
    const std::string_view word(arg);
    if (word == "--new") {
        settings.dateWindow = DateWindow::New;
        return true;
    }
    if (!word.starts_with("--new-from=")) return false;
    if (!parseNewFromDate(word.substr(11), settings.newFromDate)) {
        console.print("Invalid command-line option: `%s'!\n\n", arg);
        usageAndExit(console);
    }
    settings.dateWindow = DateWindow::New;
    return true;
}

}  // namespace

void readCommandLine(int argc, char** argv, Settings& settings, Console& console) {
    for (int i = 1; i < argc; ++i) {
        char* arg = argv[i];
        const std::string_view word(arg);
        if (word == "--check") {
            settings.checkOnly = true;
            continue;
        }
        if (word == "--dry-run") {
            settings.dryRun = true;
            continue;
        }
        if (word == "--explain" || word == "--explain=all") {
            settings.explain = word == "--explain" ? ExplainMode::Hits : ExplainMode::All;
            continue;
        }
        if (applyNewWindowOption(arg, settings, console)) continue;
        if (arg[0] != '/' && arg[0] != '-') usageAndExit(console);
        arg[1] = upperAscii(arg[1]);
        switch (arg[1]) {
            case 'A': settings.dateWindow = DateWindow::All; break;
            // The /C path is taken whole: the settings hold it in a string,
            // so no length limit applies.
            case 'C': settings.configPath = arg + 2; break;
            case 'D':
                console.write("Date debugging mode on!\n\n");
                settings.dateDebug = true;
                break;
            case 'F': settings.switchF = true; break;
            case 'N': settings.dateWindow = DateWindow::New; break;
            case 'P': settings.useCompiled = true; break;
            case 'T': settings.dateWindow = DateWindow::Today; break;
            case 'Y': settings.dateWindow = DateWindow::Yesterday; break;
            case '?': usageAndExit(console);
            default:
                console.print("Invalid command-line option: `%s'!\n\n", arg);
                usageAndExit(console);
        }
    }
    if ((settings.dateWindow == DateWindow::All || settings.dateWindow == DateWindow::New) && settings.switchF) {
        console.write("Warning!  -F has no effect if not used in conjunction with -T or -Y!\n");
        settings.switchF = false;
    }
}

namespace {

std::string withExtension(const std::string& configPath, const char* extension) {
    for (size_t i = configPath.size(); i-- > 0;) {
        if (configPath[i] == '/') break;
        if (configPath[i] == '.') return configPath.substr(0, i) + extension;
    }
    return configPath + extension;
}

}  // namespace

std::string compiledPathFor(const std::string& configPath) { return withExtension(configPath, ".DAT"); }

std::string statePathFor(const std::string& configPath) { return withExtension(configPath, ".new"); }

namespace {

void obtainConfiguration(Program& p) {
    Settings& s = p.settings;
    RunState& r = p.run;
    if (s.useCompiled && r.compiledCurrent) {
        // Only pass 1 tests the compiled file. A run that loaded its first
        // pass keeps loading: the text's resume offset means nothing to a
        // run that never read the text, so switching mid-run would read the
        // wrong areas.
        if (r.passNumber == 1) r.compiledCurrent = compiledFileCurrent(s.compiledPath, s.configPath);
        if (r.compiledCurrent) {
            CompiledEnv env{p.console, p.reporter, p.memory, {}};
            loadCompiledConfiguration(s, r.compiled, env);
            return;
        }
    }
    ReaderEnv env{p.console, p.memory, {}};
    readConfiguration(s, p.parser, env);
    // Stored as read, before the per-pass date expansion.
    if (s.useCompiled) writeCompiledConfiguration(s, r.passNumber, r.compiled, p.reporter);
}

void scanAreas(Program& p) {
    Settings& s = p.settings;
    TopicFileSink sink(p.outputs, renderOptions(s), p.reporter);
    for (size_t i = 0; i < s.areas.size(); ++i) {
        AreaEntry& area = *s.areas[i];
        p.run.currentArea = static_cast<uint16_t>(i);
        p.reporter.reportMessage(":Processing area %s", area.path.c_str());
        if (!openCurrentArea(p.scan, area)) continue;
        std::optional<newmail::AreaTally> tally = newAreaTally(p, area);
        p.scan.newMail = tally ? &*tally : nullptr;
        scanCurrentArea(p.scan, s, p.run.startLocalTime, sink, p.reporter);
        p.scan.newMail = nullptr;
        closeAreaOutputs(p.outputs, area, p.reporter);
        closeCurrentArea(p.scan);
        if (tally) finishNewArea(p, area, *tally);
    }
}

void runPass(Program& p) {
    Settings& s = p.settings;
    RunState& r = p.run;

    obtainConfiguration(p);
    if (r.passNumber == 1) deleteLeftoverBatchFile(s);
    preparePass(s, r.startLocalTime, p.console);

    if (!s.logPath.empty() && !p.reporter.openLog(s.logPath)) {
        p.console.write("Fatal error opening Sorvan log file!\n");
        fatalExit(ExitFileError);
    }
    if (r.passNumber == 1) p.reporter.reportMessage("+begin, Sorvan v%s", SORVAN_VERSION);
    if (r.passNumber == 1) startNewWindow(p);
    if (s.runSplit)
        p.reporter.reportMessage("#Pass #%d - Available memory: %lu", r.passNumber,
                                 static_cast<unsigned long>(availableMemory(p.memory)));
    else
        p.reporter.reportMessage("#Available memory: %lu", static_cast<unsigned long>(availableMemory(p.memory)));

    // One working directory on POSIX: save it around the areas. One that
    // cannot be named is not saved, and is then not left either.
    currentDirectory(r.savedDirectory);

    try {
        allocateWorkBuffer(p.scan, availableMemory(p.memory));
    } catch (const std::bad_alloc&) {
        p.reporter.fatalOutOfMemory();
    }

    scanAreas(p);

    releaseWorkBuffer(p.scan);
    if (!r.savedDirectory.empty()) changeDirectory(r.savedDirectory);
    r.savedDirectory.clear();

    archivePass(s, r.passNumber, p.outputs.written, p.reporter);
    p.outputs.written.clear();
    p.reporter.closeLog();
    releaseAreas(s);
    ++r.passNumber;
}

}  // namespace

void runPasses(Program& p) {
    p.run.passNumber = 1;
    while (p.run.passNumber == 1 || p.settings.morePassesPending) runPass(p);
    releaseRunTables(p.settings);
    // A normal end: nothing for the exit handler to delete.
    p.settings.useCompiled = false;
    p.settings.archiverBatchPath.clear();
}

void runExitHandler(Program& p) {
    // Whatever becomes of the report, the files below are still closed and
    // removed. A check is no run: it has no run record.
    try {
        if (!p.settings.checkOnly) p.reporter.reportMessage("+end, Sorvan v%s\n", SORVAN_VERSION);
    } catch (...) {
    }
    p.reporter.closeLog();
    // A check or a dry run changes nothing on disk, not even after a fatal
    // error.
    if (p.settings.checkOnly || p.settings.dryRun) return;
    // unlink, not remove: should a name be a directory's by mistake, remove
    // would take an empty directory away.
    if (p.settings.useCompiled && !p.run.compiledCurrent) ::unlink(p.settings.compiledPath.c_str());
    if (!p.settings.archiverBatchPath.empty()) ::unlink(p.settings.archiverBatchPath.c_str());
}

int runProgram(int argc, char** argv, Console& console, LocalClock clock, MemoryProbe memory,
               const RunOptions& options) {
    printBanner(console);
    Program p(console, std::move(clock), std::move(memory));
    p.scan.planSearch = options.searchPlan;
    p.run.startLocalTime = p.clock();
    int status = ExitSuccess;
    try {
        readCommandLine(argc, argv, p.settings, console);
        p.settings.compiledPath = compiledPathFor(p.settings.configPath);
        // Absolute: nothing the run does afterwards can move it.
        p.newMail.path = makeAbsolutePath(statePathFor(p.settings.configPath));
        if (p.settings.checkOnly)
            status = runCheck(p);
        else
            runPasses(p);
    } catch (const FatalExit& fatal) {
        status = fatal.status;
    } catch (const std::bad_alloc&) {
        // An allocation that failed outside the guarded places.
        try {
            p.reporter.fatalOutOfMemory();
        } catch (const FatalExit& fatal) {
            status = fatal.status;
        } catch (const std::bad_alloc&) {
            status = ExitOutOfMemory;
        }
    }
    runExitHandler(p);
    return status;
}

}  // namespace sorvan
