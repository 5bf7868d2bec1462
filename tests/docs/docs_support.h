// Runs the configurations of the user documentation on message areas built
// for them and compares the results with what the documentation shows.
#pragma once

#include <string>

#include "docs/doc_blocks.h"
#include "e2e/e2e_support.h"

namespace sorvan::docs {

namespace fs = std::filesystem;

// The working directory the documentation's examples run in; the scratch
// directory of a test stands for it in every output compared.
inline constexpr const char* kDocsHome = "/home/fido";

class DocsExample : public e2e::E2E {
protected:
    // Writes example `name` of the documentation as SORVAN.CFG; fails the
    // test when the documentation has no such example.
    void useExample(const std::string& name);

    // `text` as the documentation would show it: the scratch directory
    // named as kDocsHome, the progress spinner removed.
    std::string asDocumented(const std::string& text) const;

    // Compares the console output of `run` with console block `name` (time
    // stamps and the memory figure aside) and its exit status with the
    // block's "status=N" (0 when not given).
    void expectConsole(const std::string& name, const e2e::RunResult& run);

    // Compares every file block of example `name` ("<!-- file: name PATH -->")
    // with the file PATH of the scratch directory; the documentation shows
    // lines, the file holds them with CR LF ends. Returns the number of
    // blocks compared.
    int expectFiles(const std::string& name);
};

}  // namespace sorvan::docs
