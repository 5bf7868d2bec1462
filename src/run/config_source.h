// Where each pass's configuration comes from: the compiled file while it is
// current, else the text. A compiled file found damaged on the first pass
// is a cache miss: the text is read instead. A run and --check both read
// their passes through it, and the configuration's warnings (an invalid
// value reading went past, a missing area) enter the run's error count
// here (the compiled loader counts those it reports), each once.
#pragma once

#include <functional>
#include <string>

#include "config/pass.h"
#include "support/console.h"

namespace sorvan {

struct Program;

class ConfigurationSource {
public:
    // `storeText`: a text that is read is stored in the compiled file (with
    // /P in a run that changes the disk); the file is then on the program's
    // list of files an exit removes until the run ends.
    ConfigurationSource(Program& program, bool storeText) : program_(program), storing_(storeText) {}

    // True when the pass about to be read comes from the compiled file. The
    // first pass asks whether the file is current; a run that loaded its
    // first pass keeps loading: the text's resume offset means nothing to
    // a run that never read the text.
    bool fromCompiled();

    // Fills the settings with the next pass; what reading it prints goes
    // to `console`. `damaged` hears why the compiled file was found
    // damaged, before the text is read in its place. A damaged file the
    // text cannot replace ends the run.
    void readPass(Console& console, const std::function<void(const std::string& reason)>& damaged);

    // The pass model of the pass read (preparePass); the areas it reports
    // missing enter the error count.
    Pass prepare(Console& console);

private:
    void readText(Console& console);

    Program& program_;
    bool storing_;
    bool asked_ = false;  // the first pass asked whether the compiled file is current
};

}  // namespace sorvan
