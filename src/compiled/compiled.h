// The compiled configuration file (/P): the parsed configuration kept beside
// the configuration text, so that a later run can restore it without
// reading the text. The byte layout is described in compiled/format.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/model.h"
#include "config/reader.h"
#include "support/report.h"
#include "support/console.h"
#include "support/environment.h"
#include "support/status.h"

namespace sorvan {

// The stored bytes of the All blocks' lines, by block and line.
using AllLineRecords = std::vector<std::vector<std::string>>;

// Where this run stands in the compiled file, kept across passes. The
// writer and the loader share `position`: the length written so far, or
// the offset of the next area record to load.
struct CompiledProgress {
    int64_t position = 0;
    bool globalsLoaded = false;  // the loader has read the header, settings and All blocks
    uint32_t areasLoaded = 0;    // area records loaded in this run, over all passes
    uint32_t areaTotal = 0;      // the area count of the file
    // The loader's: an area's line stored as its All block's line is shared
    // with the block, as the reader shares it.
    AllLineRecords allLineRecords;
};

// What the loader needs from its surroundings.
struct CompiledEnv {
    Console& console;
    Reporter& reporter;
    MemoryProbe memory;
    // The message-base library's check when empty.
    AreaExistsCheck areaExists;
};

// Whether the compiled file may be used instead of the configuration text:
// it exists and the configuration file is not later than it, compared as
// local time at two-second resolution. The configuration file is the one the
// reader would open (`configPath`, else `configPath` + ".CFG"); one that
// cannot be opened counts as the earliest time, so it never outdates an
// existing compiled file.
bool compiledFileCurrent(const std::string& compiledPath, const std::string& configPath);

// Stores what the reader parsed in this pass. Pass 1 creates the file with
// the header, the settings, the All blocks and the pass's areas; a later pass
// adds its areas to the count and appends them. A failure is reported with
// its reason and returns false; the caller removes the file and goes on
// without it.
bool writeCompiledConfiguration(const Settings& settings, int passNumber, CompiledProgress& progress,
                                Reporter& reporter);

// Loads the configuration of one pass: in pass 1 the settings and the All
// blocks as well, then as many areas as memory allows (with `multipass`) or
// all of them. Clears morePassesPending when the last area is loaded.
// Ok when loaded. A damaged file (its check value or any field wrong) is a
// corruption with the reason, having printed nothing; what it put into
// `settings` is then of no use. A file of another version ends the run with
// status 2, one that cannot be read with status 4.
Status loadCompiledConfiguration(Settings& settings, CompiledProgress& progress, CompiledEnv& env);

// Whether the configuration text a damaged compiled file can be rebuilt
// from exists: `configPath`, else `configPath` + ".CFG", a regular file.
bool configurationTextExists(const std::string& configPath);

}  // namespace sorvan
