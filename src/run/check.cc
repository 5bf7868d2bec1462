// Tested by tests/e2e/check_e2e_test.cc.
#include "run/check.h"

#include "compiled/compiled.h"
#include "config/describe.h"
#include "config/prepare.h"
#include "config/reader.h"
#include "support/exit_status.h"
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
    const bool fromCompiled = s.useCompiled && compiledFileCurrent(s.compiledPath, s.configPath);
    r.compiledCurrent = true;
    if (fromCompiled)
        p.console.print("Checking the compiled configuration `%s' (current with `%s')\n", s.compiledPath.c_str(),
                        s.configPath.c_str());
    else p.console.print("Checking the configuration `%s'\n", s.configPath.c_str());

    int missing = 0;
    size_t areas = 0;
    for (r.passNumber = 1; r.passNumber == 1 || s.morePassesPending; ++r.passNumber) {
        if (fromCompiled) {
            CompiledEnv env{p.console, p.reporter, p.memory, {}};
            loadCompiledConfiguration(s, r.compiled, env);
        } else {
            ReaderEnv env{p.console, p.memory, {}};
            readConfiguration(s, p.parser, env);
        }
        preparePass(s, r.startLocalTime, p.console);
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
    const int warnings = fromCompiled ? missing : p.parser.warnings;
    p.console.print("\nAreas: %zu, warnings: %d.\n", areas, warnings);
    return warnings > 0 ? ExitCompletedWithErrors : ExitSuccess;
}

}  // namespace sorvan
