// Tested by tests/e2e/compiled_e2e_test.cc and tests/e2e/check_e2e_test.cc.
#include "run/config_source.h"

#include <unistd.h>

#include <algorithm>

#include "compiled/compiled.h"
#include "config/prepare.h"
#include "config/reader.h"
#include "run/driver.h"
#include "support/fatal.h"
#include "support/file.h"

namespace sorvan {

bool ConfigurationSource::fromCompiled() {
    const Settings& s = program_.settings;
    RunState& r = program_.run;
    if (!s.useCompiled || !r.compiledCurrent) return false;
    if (r.passNumber == 1 && !asked_) {
        r.compiledCurrent = compiledFileCurrent(s.compiledPath, s.configPath);
        asked_ = true;
    }
    return r.compiledCurrent;
}

void ConfigurationSource::readPass(Console& console, const std::function<void(const std::string& reason)>& damaged) {
    Program& p = program_;
    Settings& s = p.settings;
    RunState& r = p.run;
    if (fromCompiled()) {
        CompiledEnv env{console, p.reporter, p.memory, {}};
        const Status loaded = loadCompiledConfiguration(s, r.compiled, env);
        if (loaded.ok()) return;
        // A damaged file is a cache miss while the text is there to
        // rebuild it from and nothing has been scanned with it yet.
        if (r.passNumber != 1 || !configurationTextExists(s.configPath)) {
            console.print("Error in compiled config file `%s'!\n", s.compiledPath.c_str());
            fatalExit(ExitConfigError);
        }
        s.forgetConfiguration();
        r.compiled = CompiledProgress{};
        r.compiledCurrent = false;
        damaged(loaded.reason());
    }
    readText(console);
}

Pass ConfigurationSource::prepare(Console& console) {
    Program& p = program_;
    Pass pass = preparePass(p.settings, p.run.startLocalTime, console);
    p.reporter.countErrors(pass.missingAreas);
    return pass;
}

void ConfigurationSource::readText(Console& console) {
    Program& p = program_;
    Settings& s = p.settings;
    RunState& r = p.run;
    const bool store = storing_ && s.useCompiled;
    // Half written until the run ends.
    if (store && std::find(p.removeAtExit.begin(), p.removeAtExit.end(), s.compiledPath) == p.removeAtExit.end())
        p.removeAtExit.push_back(s.compiledPath);
    ReaderEnv env{console, p.memory, {}, &p.reporter};
    const uint16_t warned = p.parser.warnings;
    readConfiguration(s, p.parser, env);
    p.reporter.countErrors(static_cast<uint16_t>(p.parser.warnings - warned));
    // Stored as read (the per-pass preparation leaves the parsed model as
    // it is). The compiled file is a cache: one that cannot be written is
    // reported (the run then ends with status 6), removed, and the run goes
    // on from the text.
    if (store && !writeCompiledConfiguration(s, r.passNumber, r.compiled, p.reporter)) {
        removeRunFile(s.compiledPath);
        std::erase(p.removeAtExit, s.compiledPath);
        storing_ = false;
    }
}

}  // namespace sorvan
