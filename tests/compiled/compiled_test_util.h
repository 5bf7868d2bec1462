// A scratch directory, a reader harness and the writer and loader around
// them, for the compiled-configuration tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "../common/files.h"
#include "compiled/compiled.h"
#include "compiled/format.h"
#include "support/coding.h"
#include "support/crc32.h"
#include "config/harness.h"
#include "support/report.h"

namespace sorvan::test {

namespace fs = std::filesystem;

// load() found the file damaged; the reason is in damage_.
constexpr int DAMAGED = -2;

// `bytes` with its last 4 bytes replaced by the check value of the rest, as
// the writer would end them: a file changed on purpose past its check.
inline std::string withCheckValue(std::string bytes) {
    if (bytes.size() < compiled::CHECK_SIZE) return bytes;
    const size_t content = bytes.size() - compiled::CHECK_SIZE;
    bytes.resize(content);
    appendFixed32(bytes, crc32(reinterpret_cast<const uint8_t*>(bytes.data()), content));
    return bytes;
}

using testing_common::readFile;
using testing_common::writeFile;

class CompiledTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) / ("sorvan_compiled_" + std::to_string(::getpid()) + "_" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        dat_ = (dir_ / "topics.DAT").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Reads one pass of `text` with the reader; the status, NO_EXIT when it returned.
    int readText(const std::string& text) { return reader_.read(text); }

    // Writes what the reader left; the status of a fatal end, WRITE_FAILED
    // for a reported failure, NO_EXIT otherwise.
    int write(int pass) {
        reader_.settings.compiledPath = dat_;
        try {
            if (!writeCompiledConfiguration(reader_.settings, pass, written_, reporter_)) return WRITE_FAILED;
        } catch (const FatalExit& fatal) {
            return fatal.status;
        }
        return NO_EXIT;
    }

    // Loads one pass into `loaded_`: NO_EXIT, DAMAGED or the status of a
    // fatal end.
    int load() {
        loaded_.compiledPath = dat_;
        CompiledEnv env{console_, reporter_, [this] { return memoryFor(++probes_); },
                        [this](int type, const std::string& path) {
                            return missing_.count(std::to_string(type) + ":" + path) ? 0 : 1;
                        }};
        Status loaded;
        try {
            loaded = loadCompiledConfiguration(loaded_, loading_, env);
        } catch (const FatalExit& fatal) {
            return fatal.status;
        }
        damage_ = loaded.reason();
        if (loaded.ok()) return NO_EXIT;
        EXPECT_TRUE(loaded.isCorruption()) << damage_;
        return DAMAGED;
    }

    // Free memory the loader's probe reports at its n-th call.
    virtual uint64_t memoryFor(int) { return 1ull << 30; }

    fs::path dir_;
    std::string dat_;
    Harness reader_;
    StringConsole console_;
    Reporter reporter_{console_, [] { return std::tm{}; }};
    CompiledProgress written_;
    CompiledProgress loading_;
    Settings loaded_;
    std::string damage_;             // the reason of the last load, "" when it loaded
    std::set<std::string> missing_;  // "type:path" the loader finds absent
    int probes_ = 0;
};

}  // namespace sorvan::test
