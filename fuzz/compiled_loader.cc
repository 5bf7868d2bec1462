// libFuzzer target: the compiled-file loader. The input is a compiled
// file. It is loaded as it is, and once more with its check value made to
// fit its content, so that the field checks behind the check value are
// reached too.
#include <cstdint>
#include <string>
#include <vector>

#include "compiled/compiled.h"
#include "fuzz/fuzz_support.h"
#include "support/coding.h"
#include "support/crc32.h"
#include "support/fatal.h"

namespace {

using namespace sorvan;

constexpr int MAX_PASSES = 8;

int everyAreaExists(int, const std::string&) { return 1; }
uint64_t plentyOfMemory() { return 1ull << 30; }

void load(const std::string& path) {
    fuzz::NullConsole console;
    Reporter reporter(console, [] { return std::tm{}; });
    Settings settings;
    settings.compiledPath = path;
    CompiledProgress progress;
    CompiledEnv env{console, reporter, plentyOfMemory, everyAreaExists};
    try {
        for (int pass = 1; pass <= MAX_PASSES; ++pass) {
            loadCompiledConfiguration(settings, progress, env);
            if (!settings.morePassesPending) break;
        }
    } catch (const FatalExit&) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::scratchDirectory() + "/topics.DAT";
    fuzz::putFile(path, data, size);
    load(path);
    if (size < 4) return 0;
    std::vector<uint8_t> fixed(data, data + size);
    putFixed32(fixed, size - 4, crc32(fixed.data(), size - 4));
    fuzz::putFile(path, fixed.data(), size);
    load(path);
    return 0;
}
