// Whether the compiled file may be used: modification times compared in
// local time at two-second resolution.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <optional>

#include "compiled_test_util.h"

namespace sorvan::test {
namespace {

// Being even matters: BASE and BASE + 1 then share a two-second unit, while BASE + 2 starts the
// next.
constexpr time_t BASE = 1700000000;  // an even second

void stamp(const fs::path& path, time_t seconds) {
    writeFile(path, "x");
    ASSERT_TRUE(testing_common::setFileTime(path, seconds));
}

class Currency : public CompiledTest {
protected:
    // Times are compared in local time, so the zone is fixed to UTC to make the rows independent
    // of the machine's setting.
    void SetUp() override {
        CompiledTest::SetUp();
        const char* tz = std::getenv("TZ");
        if (tz) savedTz_ = tz;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    void TearDown() override {
        if (savedTz_) ::setenv("TZ", savedTz_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
        CompiledTest::TearDown();
    }
    // Empty when TZ was not set, in which case TearDown removes it again.
    std::optional<std::string> savedTz_;
};

TEST_F(Currency, ConfigurationLaterByATwoSecondUnitOutdatesTheFile) {
    struct Row {
        const char* what;
        std::optional<time_t> dat;     // none: no compiled file
        std::optional<time_t> config;  // none: no configuration file
        std::optional<time_t> retry;   // the same name with ".CFG"
        bool current;
    };
    const Row rows[] = {
        {"no compiled file", std::nullopt, BASE, std::nullopt, false},
        {"same second", BASE, BASE, std::nullopt, true},
        {"same two-second unit", BASE, BASE + 1, std::nullopt, true},
        {"one unit later", BASE, BASE + 2, std::nullopt, false},
        {"a day later", BASE, BASE + 86400, std::nullopt, false},
        {"earlier", BASE, BASE - 2, std::nullopt, true},
        {"no configuration file", BASE, std::nullopt, std::nullopt, true},
        {"the .CFG file the reader opens is later", BASE, std::nullopt, BASE + 10, false},
        {"the named file wins over the .CFG file", BASE, BASE - 10, BASE + 10, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Starting from an empty directory keeps files of the previous row from deciding this one.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        const fs::path config = dir_ / "topics";
        if (row.dat) stamp(dat_, *row.dat);
        if (row.config) stamp(config, *row.config);
        if (row.retry) stamp(dir_ / "topics.CFG", *row.retry);
        // The name is passed without an extension. The .CFG file counts only when the named file
        // is missing: in the last row it is 10 seconds later than the compiled file, yet the older
        // named file decides.
        EXPECT_EQ(compiledFileCurrent(dat_, config.string()), row.current);
    }
}

// The configuration is missing too, which for a regular compiled file would give true, as in the
// table above. The false result therefore comes from the name being a directory.
TEST_F(Currency, DirectoryOfTheCompiledNameIsNoCompiledFile) {
    fs::create_directories(dat_);
    EXPECT_FALSE(compiledFileCurrent(dat_, (dir_ / "missing.cfg").string()));
}

}  // namespace
}  // namespace sorvan::test
