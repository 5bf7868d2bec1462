// libFuzzer target: the configuration reader. The input is a configuration
// text; every pass is read. A configuration read in one pass without an
// error is also written to the compiled file and loaded back, and must come
// back as the reader built it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "compiled/compiled.h"
#include "config/reader.h"
#include "fuzz/fuzz_support.h"
#include "support/fatal.h"
#include "tests/compiled/model_dump.h"

namespace {

using namespace sorvan;

constexpr int MAX_PASSES = 8;

// Nonzero: every area exists, so the reader's check stays quiet.
int everyAreaExists(int, const std::string&) { return 1; }
uint64_t plentyOfMemory() { return 1ull << 30; }

// Counts what the reader prints: its error messages.
class CountingConsole : public Console {
public:
    void write(std::string_view text) override { written_ += text.size(); }
    size_t written() const { return written_; }

private:
    size_t written_ = 0;
};

void roundTrip(Settings& read, const std::string& dir) {
    fuzz::NullConsole console;
    Reporter reporter(console, [] { return std::tm{}; });
    read.compiledPath = dir + "/topics.DAT";
    CompiledProgress written;
    try {
        writeCompiledConfiguration(read, 1, written, reporter);
    } catch (const FatalExit&) {
        return;  // a model the file cannot hold is refused, not stored
    }
    Settings loaded;
    loaded.compiledPath = read.compiledPath;
    CompiledProgress loading;
    CompiledEnv env{console, reporter, plentyOfMemory, everyAreaExists};
    // What the writer stored must load, and give the model back.
    std::string damage;
    try {
        damage = loadCompiledConfiguration(loaded, loading, env).reason();
    } catch (const FatalExit& fatal) {
        damage = "status " + std::to_string(fatal.status);
    }
    if (!damage.empty()) {
        std::fprintf(stderr, "the stored configuration does not load: %s\n", damage.c_str());
        std::abort();
    }
    const std::string before = test::dumpSettings(read) + test::dumpAreaList(read);
    const std::string after = test::dumpSettings(loaded) + test::dumpAreaList(loaded);
    if (after != before) {
        std::fprintf(stderr, "stored:\n%s\nloaded:\n%s\n", before.c_str(), after.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Settings settings;
    ParserState parser;
    CountingConsole console;
    ReaderEnv env{console, plentyOfMemory, everyAreaExists};
    try {
        readConfigurationText(text, settings, parser, env);
        // A configuration the reader found errors in (and went on) may hold
        // what a compiled file rightly refuses.
        if (!settings.morePassesPending && console.written() == 0) {
            roundTrip(settings, fuzz::scratchDirectory());
            return 0;
        }
        for (int pass = 2; pass <= MAX_PASSES && settings.morePassesPending; ++pass) {
            releaseAreas(settings);
            readConfigurationText(text, settings, parser, env);
        }
    } catch (const FatalExit&) {}
    return 0;
}
