// The run's own state: pass number, compiled-file currency, start time and
// the directory saved around the areas of a pass.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "compiled/compiled.h"
#include "support/stop.h"

namespace sorvan {

struct RunState {
    int16_t passNumber = 1;
    bool compiledCurrent = true;
    std::tm startLocalTime{};
    // The working directory saved before the areas of a pass are scanned
    // (POSIX has one current directory, not one per drive); empty when none.
    std::string savedDirectory;
    uint16_t currentArea = 0;
    // Where the writer or the loader stands in the compiled file.
    CompiledProgress compiled;
    // Why the compiled file was found damaged and is being rebuilt; reported
    // once the log is open. Empty when it was not.
    std::string compiledDamage;
    // Where a stop signal leaves its number (the handlers installed by the
    // program); null when nothing can stop the run.
    StopRequest stop = nullptr;
};

}  // namespace sorvan
