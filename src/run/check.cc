// Tested by tests/e2e/check_e2e_test.cc.
#include "run/check.h"

#include "config/describe.h"
#include "config/prepare.h"
#include "run/config_source.h"
#include "run/preflight.h"
#include "support/exit_status.h"
#include "support/fatal.h"
#include "support/paths.h"
#include "vellum/vellum.h"

namespace sorvan {

namespace {

bool areaPresent(const PassArea& area) { return vellum::areaExists(libraryType(area.type), area.base) != 0; }

}  // namespace

int runCheck(Program& p) {
    Settings& s = p.settings;
    RunState& r = p.run;
    // The compiled file is only ever read here: one that is out of date is
    // neither rebuilt nor, after a fatal error, removed.
    ConfigurationSource source(p, false);
    r.passNumber = 1;
    if (source.fromCompiled())
        p.console.print("Checking the compiled configuration `%s' (current with `%s')\n", s.compiledPath.c_str(),
                        s.configPath.c_str());
    else p.console.print("Checking the configuration `%s'\n", s.configPath.c_str());

    size_t areas = 0;
    for (; r.passNumber == 1 || s.morePassesPending; ++r.passNumber) {
        // A damaged compiled file is what a run would rebuild from the text:
        // the text is checked instead, and the damage counts as a warning.
        source.readPass(p.console, [&](const std::string& damage) {
            p.reporter.reportMessage("!Compiled config file `%s' is damaged: %s; a run would rebuild it",
                                     s.compiledPath.c_str(), damage.c_str());
        });
        reportFixedArchivedNames(s, r.startLocalTime, p.reporter);
        // Areas whose paths have date conversions are checked once expanded.
        {
            const Pass pass = source.prepare(p.console);
            reportPreflight(s, pass, {r.passNumber == 1, s.useCompiled && !source.fromCompiled()}, p.reporter);
            for (const PassArea& area : pass.areas) p.console.write("\n" + describeArea(s, area, areaPresent(area)));
            areas += pass.areas.size();
        }
        releaseAreas(s);
    }
    // Statements after an area block take effect too: the settings are
    // shown as the whole file left them.
    p.console.write("\n" + describeSettings(s));
    releaseRunTables(s);

    // Every warning was counted as it was reported, as in a run.
    const int warnings = static_cast<int>(p.reporter.errorCount());
    p.console.print("\nAreas: %zu, warnings: %d.\n", areas, warnings);
    return warnings > 0 ? ExitCompletedWithErrors : ExitSuccess;
}

}  // namespace sorvan
