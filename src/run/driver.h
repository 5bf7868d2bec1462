// The run driver: banner, defaults, command line, the pass loop and the exit
// handler. One Program owns every program-wide record and hands them by
// reference to the parts of a pass.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/model.h"
#include "newmail/newmail.h"
#include "output/dupes_sink.h"
#include "output/output.h"
#include "support/report.h"
#include "run/command_line.h"
#include "run/run_lock.h"
#include "run/run_state.h"
#include "output/summary.h"
#include "scan/scan.h"
#include "support/console.h"
#include "support/environment.h"
#include "support/stop.h"

namespace sorvan {

struct Program {
    Program(Console& console, LocalClock clock, MemoryProbe memory);

    Console& console;
    LocalClock clock;
    MemoryProbe memory;
    Reporter reporter;
    Settings settings;
    ParserState parser;
    RunState run;
    ScanContext scan;
    OutputTable outputs;
    // The new-mail state of a --new run.
    newmail::NewMailRun newMail;
    // With the `dupes` statement: what every topic file holds.
    std::optional<DuplicateRun> duplicates;
    std::string duplicateStatePath;  // absolute
    RunFigures figures;
    // The files an exit before the run's end removes: those that would be
    // left half written (a compiled file being rebuilt, the batch file).
    // The run lists them while they are; a normal end clears the list.
    std::vector<std::string> removeAtExit;
    // Held by a run (not a check or a dry run) from before its
    // configuration is read to the end of the exit handler.
    RunLock runLock;
};

// How the program runs inside, beyond what the command line says. The
// program runs with the defaults; tests that link the library change them.
struct RunOptions {
    // Search each area through its search plan; off, every term is searched
    // plainly (the plan's exactness is tested against that).
    bool searchPlan = true;
    // Where the signal handlers leave a request to stop; null: none.
    StopRequest stopRequest = nullptr;
};

// The whole run: returns the exit status (6 when a run that reached its end
// reported errors). The exit handler has run when it returns.
int runProgram(int argc, char** argv, Console& console, LocalClock clock, MemoryProbe memory,
               const RunOptions& options = {});

// The configuration file's name with its extension replaced by ".DAT" (or
// ".DAT" appended when it has none); only '/' separates directories.
std::string compiledPathFor(const std::string& configPath);

// The new-mail state file: the same rule with ".new" (SORVAN.CFG gives
// SORVAN.new, sorvan.cfg sorvan.new).
std::string statePathFor(const std::string& configPath);
// The same name with ".dup": the duplicate state file of the `dupes`
// statement.
std::string duplicateStatePathFor(const std::string& configPath);

// The run lock file: the same rule with ".lck".
std::string lockPathFor(const std::string& configPath);

// Runs every pass; returns normally at the end of the run.
void runPasses(Program& program);

// When a signal asked the run to stop: reports the run's summary (what it
// did up to the stop), then "!Stopped by signal %d", and
// ends the run with status 128 + N (the exit handler then removes the batch
// file and a compiled file being rebuilt). Called only where every file is
// whole.
void stopIfRequested(Program& program);

// Runs at every exit: reports "+end", closes the log, removes the files
// on the program's removeAtExit list (empty after a normal end), and then
// drops the run lock. Output
// files still open after a fatal exit are closed by the output table's
// destructor when the Program goes.
void runExitHandler(Program& program);

}  // namespace sorvan
