// End to end: what --check and --dry-run tell before the night about what
// the run would hit, the real run that then hits it, and what the archiver
// says reaching the log.
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "e2e_support.h"

namespace sorvan::e2e {
namespace {

void writeScript(const fs::path& file, const std::string& body, mode_t mode = 0755) {
    writeFile(file, "#!/bin/sh\n" + body);
    ::chmod(file.c_str(), mode);
}

// `format` expanded for now, as a run started now expands it.
std::string dateText(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[64];
    return std::string(text, std::strftime(text, sizeof text, format, &local));
}

class Preflight : public E2E {
protected:
    void SetUp() override {
        E2E::SetUp();
        ASSERT_TRUE(vellum::writeMsgArea(path("echo").string(), {message("Ann", "All", "a hit", "one\r")}).ok());
        fs::create_directories(path("bin"));
        writeScript(path("bin/pack"), "exit 0\n");
    }
    std::string p(const std::string& name) const { return path(name).string(); }
};

// Warned: every archived file whose name and archive name come back on a
// later night, so that the archiver replaces a member it stored before.
TEST_F(Preflight, CheckWarnsForAnArchivedFileThatKeepsItsName) {
    writeFile(path("SORVAN.CFG"),
              "archiver pack @archive@ @extract@\n"
              "arcbatch arc.sh\n"
              "echoarea echo\n"
              "SA \"hit\" cars.txt cars.zip\n"
              "SA \"other\" cars.txt cars.zip\n"  // the same file: told once
              "SA \"hit\" daily%y%m%d.txt daily.zip\n"
              "SA \"hit\" yearday%j.txt yearday.zip\n"
              "SA \"hit\" nightly.txt nightly%Y%m%d.zip\n"
              "SA \"hit\" monthly.txt monthly%y%m.zip\n"   // every night of a month the same
              "SA \"hit\" weekday%a.txt weekday.zip\n"     // the same name a week later
              "SA \"hit\" percent%%.txt percent.zip\n"     // no conversion of the date
              "S \"hit\" plain.txt\n");
    const std::string night = dateText("%y%m%d");
    const RunResult r = run({"--check"});
    if (dateText("%y%m%d") != night) GTEST_SKIP() << "the run straddled midnight";
    EXPECT_EQ(r.status, 6) << r.raw;
    std::string warnings;
    for (const auto& [output, archive] : std::vector<std::pair<std::string, std::string>>{
             {"cars.txt", "cars.zip"},
             {"monthly.txt", "monthly" + dateText("%y%m") + ".zip"},
             {"weekday" + dateText("%a") + ".txt", "weekday.zip"},
             {"percent%.txt", "percent.zip"}})
        warnings += "! TS SRVN output file `" + p(output) +
                    "' keeps its name from run to run: the archiver replaces last run's copy in `" + p(archive) +
                    "'; put a date conversion (%y%m%d) in its name\n";
    EXPECT_EQ(r.output.find("Checking the configuration `SORVAN.CFG'\n" + warnings + "\narea "), 0u) << r.output;
    EXPECT_NE(r.output.find("\nAreas: 1, warnings: 4.\n"), std::string::npos) << r.output;
}

// Each case: --check and --dry-run warn (status 6) with the words the run
// then reports when it fails.
TEST_F(Preflight, CheckAndDryRunWarnWhereTheRunFails) {
    writeFile(path("plain"), "a file, not a directory\n");
    fs::create_directories(path("adir"));
    fs::create_directories(path("ro"));
    ::chmod(path("ro").c_str(), 0555);
    writeFile(path("held.txt"), "last night's copies\n");
    ::chmod(path("held.txt").c_str(), 0444);
    writeScript(path("bin/noexec"), "exit 0\n", 0644);
    struct Case {
        const char* label;
        std::string config;
        std::string words;
        int runStatus;
        bool needsNonRoot;  // root may write where the mode bits say no
    };
    const std::string archived = "echoarea echo\nSA \"hit\" t%y%m%d.txt t.zip\n";
    const Case cases[] = {
        {"archiver not on PATH", "archiver gone @archive@ @extract@\n" + archived,
         "Check your PATH; Archiver `gone' not found: No such file or directory!", 6, false},
        {"archiver not executable", "archiver noexec @archive@ @extract@\n" + archived,
         "Check your PATH; Archiver `noexec' not found: not executable!", 6, false},
        {"output directory missing", "echoarea echo\nS \"hit\" nodir/out.txt\n",
         "Error opening output file `" + p("nodir/out.txt") + "': No such file or directory!", 4, false},
        {"output path through a file", "echoarea echo\nS \"hit\" plain/out.txt\n",
         "Error opening output file `" + p("plain/out.txt") + "': Not a directory!", 4, false},
        {"output file is a directory", "echoarea echo\nS \"hit\" adir\n",
         "Error opening output file `" + p("adir") + "': Is a directory!", 4, false},
        {"output directory read-only", "echoarea echo\nS \"hit\" ro/out.txt\n",
         "Error opening output file `" + p("ro/out.txt") + "': Permission denied!", 4, true},
        {"output file read-only", "echoarea echo\nS \"hit\" held.txt\n",
         "Error opening output file `" + p("held.txt") + "': Permission denied!", 4, true},
        {"log directory missing", "log nolog/sorvan.log\nechoarea echo\nS \"hit\" out.txt\n",
         "Fatal error opening Sorvan log file `nolog/sorvan.log': No such file or directory!", 4, false},
        {"batch directory missing", "archiver pack @archive@ @extract@\narcbatch nobatch/arc.sh\n" + archived,
         "Error opening `nobatch/arc.sh' for write: No such file or directory!", 6, false},
    };
    const std::vector<std::string> env = {"PATH=" + p("bin")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.needsNonRoot && ::geteuid() == 0) {
            std::printf("skipped as root (root writes to a read-only directory): %s\n", c.label);
            continue;
        }
        writeFile(path("SORVAN.CFG"), c.config);
        for (const char* option : {"--check", "--dry-run"}) {
            const DirectorySnapshot before = snapshot(dir_);
            const RunResult r = run({option}, env);
            EXPECT_EQ(r.status, 6) << option << "\n" << r.raw;
            EXPECT_NE(r.output.find("! TS SRVN " + c.words + "\n"), std::string::npos) << option << "\n" << r.output;
            EXPECT_TRUE(snapshot(dir_) == before) << option << " changed the run directory";
        }
        const RunResult night = run({}, env);
        EXPECT_EQ(night.status, c.runStatus) << night.raw;
        EXPECT_NE(night.output.find(c.words + "\n"), std::string::npos) << night.output;
        for (const char* made : {"t.zip", "arc.sh", "out.txt"}) fs::remove(path(made));
    }
}

// Under -q the console stays empty while the archiver talks; the log has
// every line. A failing archiver's last lines reach the console too.
TEST_F(Preflight, ArchiverOutputGoesToTheLog) {
    writeScript(path("bin/pack"), "echo \"  adding: ${2##*/} (deflated 55%)\"\necho 'note: on stderr' >&2\nexit 0\n");
    std::string lines;
    for (int i = 1; i <= 12; ++i) lines += "echo step" + std::to_string(i) + "\n";
    writeScript(path("bin/broken"), lines + "exit 3\n");
    const std::vector<std::string> env = {"PATH=" + p("bin")};

    writeFile(path("SORVAN.CFG"), "log sorvan.log\narchiver pack @archive@ @extract@\nechoarea echo\nSA \"hit\" t.txt t.zip\n");
    RunResult r = run({"-q"}, env);
    EXPECT_EQ(r.status, 0) << r.raw;
    EXPECT_EQ(r.raw, "");
    std::string log = normalise(readFile(path("sorvan.log")));
    EXPECT_NE(log.find(": TS SRVN Executing `pack " + p("t.zip") + " " + p("t.txt") +
                       "'\n: TS SRVN   adding: t.txt (deflated 55%)\n: TS SRVN note: on stderr\n# TS SRVN Areas"),
              std::string::npos)
        << log;

    fs::remove(path("sorvan.log"));
    writeFile(path("SORVAN.CFG"), "log sorvan.log\narchiver broken\nechoarea echo\nSA \"hit\" t.txt t.zip\n");
    r = run({"-q"}, env);
    EXPECT_EQ(r.status, 6) << r.raw;
    std::string tail = "! TS SRVN Archiver returned errorlevel 3!\n";
    for (int i = 3; i <= 12; ++i) tail += ": TS SRVN step" + std::to_string(i) + "\n";
    EXPECT_EQ(r.output, tail);
    log = normalise(readFile(path("sorvan.log")));
    std::string logged = ": TS SRVN Executing `broken'\n";
    for (int i = 1; i <= 12; ++i) logged += ": TS SRVN step" + std::to_string(i) + "\n";
    EXPECT_NE(log.find(logged + "! TS SRVN Archiver returned errorlevel 3!\n# TS SRVN Areas"), std::string::npos)
        << log;
}

// The reader's invalid-keyword message ends its line: the end line of the
// run stands on its own.
TEST_F(Preflight, InvalidKeywordMessageEndsItsLine) {
    writeFile(path("SORVAN.CFG"), "echoarea echo\nT out.txt\n");
    const RunResult r = run({});
    EXPECT_EQ(r.status, 2) << r.raw;
    EXPECT_EQ(r.output,
              "Invalid keyword on line 2 of configuration file!\n"
              "(Did you forget to use a keyword on that line, or forget a double-quote?)\n"
              "+ TS SRVN end, Sorvan v1.11\n\n");
}

}  // namespace
}  // namespace sorvan::e2e
