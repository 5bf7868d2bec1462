// The run's own state: pass number, compiled-file currency, work buffer,
// start time and the directory saved around the areas of a pass.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "compiled/compiled.h"
#include "support/environment.h"

namespace sorvan {

inline constexpr uint32_t WORK_BUFFER_CAP = PLANNED_MEMORY_CAP;

struct RunState {
    int16_t passNumber = 1;
    bool compiledCurrent = true;
    // Receives the text of the current message; workBufferSize bytes.
    std::vector<char> workBuffer;
    uint32_t workBufferSize = 0;
    std::tm startLocalTime{};
    // The working directory saved before the areas of a pass are scanned
    // (POSIX has one current directory, not one per drive); empty when none.
    std::string savedDirectory;
    uint16_t currentArea = 0;
    // Where the writer or the loader stands in the compiled file.
    CompiledProgress compiled;
};

}  // namespace sorvan
