// A run through the search plans against a run that searches every term
// plainly: on a generated JAM base and *.MSG area of a few thousand
// messages, the topic files, the run record, the log and what is left of
// the areas after deletions must be the same bytes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "../common/files.h"
#include "bench/corpus.h"
#include "run/driver.h"
#include "support/paths.h"

namespace sorvan {
namespace {

namespace fs = std::filesystem;

std::tm fixedTime() {
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 5;
    t.tm_mday = 1;
    t.tm_hour = 12;
    return t;
}

// Every file under `root`, by relative path.
std::map<std::string, std::string> treeOf(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).string()] = testing_common::readFile(entry.path());
    return files;
}

std::string quoted(const std::string& keyword) { return "\"" + keyword + "\""; }

class PlanIdentity : public testing::Test {
protected:
    void SetUp() override {
        saved_ = currentDirectory();
        // A directory of its own: the plain and the sanitizer builds may run
        // this test at the same time.
        std::string pattern = (fs::path(testing::TempDir()) / "sorvan_plan_identity_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "pristine");
        std::string error;
        ASSERT_TRUE(corpus::writeCorpus(kSeed, kMessages, (root_ / "pristine/jam/bench").string(),
                                        (root_ / "pristine/msg").string(), "", error))
            << error;
    }
    void TearDown() override {
        changeDirectory(saved_);
        fs::remove_all(root_);
    }

    // Runs the configuration on a fresh copy of the areas; returns every
    // file the run left, with the run record as "(console)" and the exit
    // status as "(status)".
    std::map<std::string, std::string> runOnCopy(const std::string& configuration, bool searchPlan) {
        const fs::path work = root_ / "work";
        fs::remove_all(work);
        fs::copy(root_ / "pristine", work, fs::copy_options::recursive);
        testing_common::writeFile(work / "SORVAN.CFG", configuration);
        EXPECT_TRUE(changeDirectory(work.string()));
        StringConsole console;
        char name[] = "sorvan";
        char* argv[] = {name, nullptr};
        RunOptions options;
        options.searchPlan = searchPlan;
        const int status = runProgram(
            1, argv, console, fixedTime, [] { return uint64_t{400000}; }, options);
        changeDirectory(saved_);
        auto files = treeOf(work);
        files["(console)"] = console.text();
        files["(status)"] = std::to_string(status);
        return files;
    }

    // Runs the configuration planned and plain; every file must be the same
    // bytes. Returns the planned run's files.
    std::map<std::string, std::string> runPlannedAndPlain(const std::string& configuration) {
        const auto planned = runOnCopy(configuration, true);
        const auto plain = runOnCopy(configuration, false);
        EXPECT_EQ(planned.size(), plain.size());
        for (const auto& [name, bytes] : plain) {
            const auto it = planned.find(name);
            if (it == planned.end()) {
                ADD_FAILURE() << name << " missing from the planned run";
                continue;
            }
            // Compared as a whole; only a short head is shown.
            EXPECT_TRUE(it->second == bytes) << name << ": planned\n"
                                             << it->second.substr(0, 1500) << "\nplain\n"
                                             << bytes.substr(0, 1500);
        }
        return planned;
    }

    static constexpr uint64_t kSeed = 4242;
    static constexpr uint32_t kMessages = 2000;
    std::string saved_;
    fs::path root_;
};

TEST_F(PlanIdentity, PlannedRunIsByteIdentical) {
    const auto k = corpus::keywords(kSeed, 24);
    const auto p = corpus::patterns(kSeed, 4);
    // Words every few messages hold, so lines hit often; an 8-bit keyword
    // and mixed case as the configuration may write them.
    const auto first = corpus::generateMessage(kSeed, 0);
    const std::string common = first.subject.substr(first.subject.rfind(' ') + 1);
    std::string config =
        "log sorvan.log\n"
        "all echoarea\n"
        "SL " +
        quoted(common) + " | " + quoted(k[0]) +
        " allsubj.txt\n"
        "\n"
        "echoarea $jam/bench \"JAM\"\n"
        "SML " +
        quoted(k[1]) + " | " + quoted(k[2]) + " & " + quoted(k[3]) + " | " + quoted(k[4]) +
        " jam1.txt\n"
        "SMRL " +
        quoted(p[0]) + " | " + quoted(p[1]) + " & " + quoted("hello") +
        " jam2.txt\n"
        "TL&P " +
        quoted("to: all") + " & " + quoted("ivanov") +
        " jam3.txt\n"
        "SMNL " +
        quoted(common) + " & " + quoted(k[5]) +
        "\n"
        "MLD " +
        quoted(k[6]) + " | " + quoted(k[7]) +
        " jamdel.txt\n"
        "SMLX " +
        quoted("GoldED") + " & " + quoted(k[8]) +
        " jamx.txt\n"
        "ML " +
        quoted("\xa4\xa1") + " | " + quoted("SEEN-BY: 50") + " & " + quoted(k[9]) +
        " jam4.txt\n"
        "FL&P~R unread.txt\n"
        "\n"
        "echoarea msg \"MSG\"\n"
        "SMTL " +
        quoted(k[10]) + " | " + quoted(k[11]) + " | " + quoted(k[12]) +
        " msg1.txt\n"
        "MRL " +
        quoted(p[2]) + " | " + quoted("station 1[0-9]+ bbs") +
        " msg2.txt\n"
        "SMLD " +
        quoted(k[13]) + " & " + quoted(common) + " | " + quoted(k[14]) +
        " msgdel.txt\n"
        "TL|~P " +
        quoted("from: mary") +
        " msg3.txt\n"
        "MNL " +
        quoted("Origin: Station 1") + "\n";
    const auto planned = runPlannedAndPlain(config);
    // The configuration does what it is meant to: lines hit, copies are
    // written, and messages are deleted.
    const std::string& record = planned.at("(console)");
    EXPECT_EQ(planned.at("(status)"), "0") << record;
    EXPECT_NE(record.find("Found in #"), std::string::npos);
    EXPECT_NE(record.find("(Deleted)"), std::string::npos);
    for (const char* name : {"jam1.txt", "jam2.txt", "jam3.txt", "jamdel.txt", "jam4.txt", "unread.txt", "msg1.txt",
                             "msg2.txt", "msgdel.txt", "msg3.txt", "allsubj.txt"})
        EXPECT_EQ(planned.count(name), 1u) << name;
    size_t msgFiles = 0;
    for (const auto& entry : planned) msgFiles += entry.first.rfind("msg/", 0) == 0;
    EXPECT_LT(msgFiles, kMessages);
    EXPECT_NE(planned.at("jam/bench.jhr"), testing_common::readFile(root_ / "pristine/jam/bench.jhr"));
}

// Many keyword lines over one area, as a large configuration has them:
// their literals are searched by the window filter rather than Vectorscan,
// in the text and in the header fields.
TEST_F(PlanIdentity, ManyKeywordLinesAreByteIdentical) {
    const auto k = corpus::keywords(kSeed, 40);
    std::string config = "log sorvan.log\n\nechoarea $jam/bench \"JAM\"\n";
    for (size_t i = 0; i < 30; ++i) config += (i % 7 == 3 ? "MLD " : "ML ") + quoted(k[i]) + " jam.txt\n";
    for (size_t i = 30; i < 40; ++i) config += "STL " + quoted(k[i]) + " | " + quoted(k[i - 30]) + " jamst.txt\n";
    config += "\nechoarea msg \"MSG\"\n";
    for (size_t i = 0; i < 12; ++i)
        config += "MLD " + quoted(k[i]) + " & " + quoted(k[i + 12]) + " | " + quoted(k[i + 24]) + " msg.txt\n";
    const auto planned = runPlannedAndPlain(config);
    const std::string& record = planned.at("(console)");
    EXPECT_EQ(planned.at("(status)"), "0") << record;
    EXPECT_NE(record.find("(Deleted)"), std::string::npos);
    for (const char* name : {"jam.txt", "msg.txt"}) EXPECT_EQ(planned.count(name), 1u) << name;
}

// Many areas under one All block, some with lines of their own before or
// after it: areas that search the same strings share their matchers, the
// others build their own, and the run is the plain run's bytes.
TEST_F(PlanIdentity, AreasSharingAnAllBlockAreByteIdentical) {
    std::vector<std::string> bases;
    std::string error;
    ASSERT_TRUE(corpus::writeJamAreas(kSeed + 1, 1200, 8, (root_ / "pristine/areas").string(), bases, error))
        << error;
    const auto k = corpus::keywords(kSeed + 1, 30);
    std::string config = "log sorvan.log\nall echoarea\n";
    for (size_t i = 0; i < 20; ++i) config += (i % 5 == 2 ? "SML " : "ML ") + quoted(k[i]) + " all.txt\n";
    config += "MNL " + quoted(k[20]) + " | " + quoted(k[21]) + "\n\n";
    for (size_t a = 0; a < bases.size(); ++a) {
        config += "echoarea $areas/" + fs::path(bases[a]).filename().string() + " \"A" + std::to_string(a) + "\"\n";
        // Areas 2 and 5 search one more keyword, area 6 another.
        if (a == 2 || a == 5) config += "MLD " + quoted(k[22 + a % 2]) + " own" + std::to_string(a) + ".txt\n";
        if (a == 6) config += "STL " + quoted(k[25]) + " own6.txt\n";
        config += "\n";
    }
    const auto planned = runPlannedAndPlain(config);
    EXPECT_EQ(planned.at("(status)"), "0") << planned.at("(console)");
    EXPECT_EQ(planned.count("all.txt"), 1u);
}

}  // namespace
}  // namespace sorvan
