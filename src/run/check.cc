// Tested by tests/e2e/check_e2e_test.cc.
#include "run/check.h"

#include "compiled/compiled.h"
#include "config/describe.h"
#include "config/prepare.h"
#include "config/reader.h"
#include "support/exit_status.h"
#include "support/fatal.h"
#include "support/paths.h"
#include "vellum/vellum.h"

namespace sorvan {

namespace {

bool areaPresent(const std::string& path) {
    return vellum::areaExists(hasJamMark(path) ? vellum::TYPE_JAM : vellum::TYPE_MSG, withoutJamMark(path)) != 0;
}

}  // namespace

int runCheck(Program& p) {
    Settings& s = p.settings;
    RunState& r = p.run;
    // The compiled file is only ever read here: one that is out of date is
    // neither rebuilt nor, after a fatal error, removed.
    bool fromCompiled = s.useCompiled && compiledFileCurrent(s.compiledPath, s.configPath);
    r.compiledCurrent = true;
    if (fromCompiled)
        p.console.print("Checking the compiled configuration `%s' (current with `%s')\n", s.compiledPath.c_str(),
                        s.configPath.c_str());
    else p.console.print("Checking the configuration `%s'\n", s.configPath.c_str());

    int missing = 0;
    int damaged = 0;
    uint32_t expandedMissing = 0;
    size_t areas = 0;
    for (r.passNumber = 1; r.passNumber == 1 || s.morePassesPending; ++r.passNumber) {
        Status damage;
        if (fromCompiled) {
            CompiledEnv env{p.console, p.reporter, p.memory, {}};
            damage = loadCompiledConfiguration(s, r.compiled, env);
        }
        // A damaged compiled file is what a run would rebuild from the text:
        // the text is checked instead, and the damage counts as a warning.
        if (!damage.ok()) {
            if (r.passNumber != 1 || !configurationTextExists(s.configPath)) {
                p.console.print("Error in compiled config file `%s'!\n", s.compiledPath.c_str());
                fatalExit(ExitConfigError);
            }
            p.reporter.reportMessage("!Compiled config file `%s' is damaged: %s; a run would rebuild it",
                                     s.compiledPath.c_str(), damage.reason().c_str());
            ++damaged;
            keepCommandLineOnly(s);
            r.compiled = CompiledProgress{};
            fromCompiled = false;
        }
        if (!fromCompiled) {
            ReaderEnv env{p.console, p.memory, {}};
            readConfiguration(s, p.parser, env);
        }
        // Areas whose paths have date conversions are checked once expanded.
        expandedMissing += preparePass(s, r.startLocalTime, p.console);
        for (const auto& area : s.areas) {
            const bool exists = areaPresent(area->path);
            if (!exists) ++missing;
            p.console.write("\n" + describeArea(s, *area, exists));
        }
        areas += s.areas.size();
        releaseAreas(s);
    }
    // Statements after an area block take effect too: the settings are
    // shown as the whole file left them.
    p.console.write("\n" + describeSettings(s));
    releaseRunTables(s);

    // The reader counts what it reported; the loader reports missing areas
    // without counting, so they are counted here.
    const int warnings = damaged + (fromCompiled ? missing : p.parser.warnings + static_cast<int>(expandedMissing));
    p.console.print("\nAreas: %zu, warnings: %d.\n", areas, warnings);
    return warnings > 0 ? ExitCompletedWithErrors : ExitSuccess;
}

}  // namespace sorvan
