// End to end: --check on real *.MSG and JAM areas. It reports what a run
// would report about the configuration, describes every area and changes
// nothing on disk.
#include <ctime>

#include "e2e_support.h"

namespace sorvan::e2e {
namespace {

// Every statement of the configuration language, an All block, the three
// kinds of area, both formats and a missing area.
const char* const kEveryStatement =
    "log sorvan.log\n"
    "macro zip zip -jm\n"
    "archiver @zip@ @archive@ @extract@\n"
    "arcbatch archive.sh\n"
    "arcerror echo @extract@ failed\n"
    "divider ====\n"
    "local redate\n"
    "origin noprint\n"
    "skipblank\n"
    "multipass 1000\n"
    "all echoarea\n"
    "SL \"for sale\" sale.txt\n"
    "\n"
    "area local \"Local\" 2 50\n"
    "F&P~R|CH unread.txt\n"
    "\n"
    "netarea net\n"
    "TXL \"to: sysop\" | \"urgent\" & \"now\" sysop.txt\n"
    "\n"
    "echoarea $jam/chat \"Chat\"\n"
    "SRAL \"^old car[s]?\" cars%d.txt cars%Y%m.zip\n"
    "SNDL \"make money fast\"\n";

// The local year, month and day, as %Y%m%d gives them.
std::string localDate() {
    // The time is read afresh on each call, so two calls around a run show whether the day changed
    // in between.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Eight digits and the closing null fit well within 16 bytes.
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", &local);
    return text;
}

// The areas made here match the names in kEveryStatement. The "$" of `$jam/chat` is only the
// configuration's mark for JAM and is not part of the path on disk.
class Check : public E2E {
protected:
    void SetUp() override {
        E2E::SetUp();
        const std::vector<vellum::WrittenMessage> messages = {message("A", "All", "Hello", "Hi\r")};
        ASSERT_TRUE(vellum::writeMsgArea(path("local").string(), messages).ok());
        ASSERT_TRUE(vellum::writeMsgArea(path("net").string(), messages).ok());
        ASSERT_TRUE(vellum::writeJamBase(path("jam/chat").string(), messages).ok());
    }
    // The report prints areas and output files with their full path, so expected texts are built
    // from this form.
    std::string p(const std::string& name) const { return path(name).string(); }
};

TEST_F(Check, DescribesEveryStatementAndChangesNothing) {
    writeFile(path("SORVAN.CFG"), kEveryStatement);
    const DirectorySnapshot before = snapshot(dir_);
    // The file is named by the day, its archive by the month; a check that
    // straddles midnight names either.
    const std::string date = localDate();
    // For 20240305 the month is "202403" and the day "05", which gives cars05.txt from
    // `cars%d.txt` and cars202403.zip from `cars%Y%m.zip`.
    const std::string month = date.substr(0, 6);
    const std::string day = date.substr(6);
    RunResult r = run({"--check"});
    // If the day changed during the run, the names in the report could belong to either date, so
    // nothing is compared.
    if (localDate() != date) GTEST_SKIP() << "the check straddled midnight";
    EXPECT_EQ(r.status, 0) << r.raw;
    // The report shows how each line was understood. `F&P~R|CH` needs private set and received
    // clear, plus one of crash or hold. "&" binds tighter than "|", hence the brackets round
    // "urgent" & "now". The All block applies to echo areas only, so its topic appears just under
    // jam/chat, ahead of that area's own. In the archiver line @zip@ is expanded, while @archive@
    // and @extract@ stay as typed.
    EXPECT_EQ(r.output,
              "Checking the configuration `SORVAN.CFG'\n"
              "\n"
              "area " +
                  p("local") +
                  "\n"
                  "  line: 14\n"
                  "  kind: area\n"
                  "  type: *.MSG\n"
                  "  description: Local\n"
                  "  minimum messages: 2\n"
                  "  maximum messages: 50\n"
                  "  exists: yes\n"
                  "  topic 1 (line 15): no keywords: the attribute tests decide\n"
                  "    attributes: private set, received clear; and one of crash set, hold set\n"
                  "    output: " +
                  p("unread.txt") +
                  "\n"
                  "\n"
                  "area " +
                  p("net") +
                  "\n"
                  "  line: 17\n"
                  "  kind: netarea\n"
                  "  type: *.MSG\n"
                  "  description: none\n"
                  "  minimum messages: none\n"
                  "  maximum messages: none\n"
                  "  exists: yes\n"
                  "  topic 1 (line 18): search to and from names; log hits; test no further lines after a hit\n"
                  "    keywords: \"to: sysop\" | (\"urgent\" & \"now\")\n"
                  "    output: " +
                  p("sysop.txt") +
                  "\n"
                  "\n"
                  "area $" +
                  p("jam/chat") +
                  "\n"
                  "  line: 20\n"
                  "  kind: echoarea\n"
                  "  type: JAM\n"
                  "  description: Chat\n"
                  "  minimum messages: none\n"
                  "  maximum messages: none\n"
                  "  exists: yes\n"
                  "  topic 1 (line 12, from the All block of line 11): search subject; log hits\n"
                  "    keywords: \"for sale\"\n"
                  "    output: " +
                  p("sale.txt") +
                  "\n"
                  "  topic 2 (line 21): search subject; keywords are patterns; log hits; archive the output file\n"
                  "    keywords: pattern \"^old car[s]?\" = ^ \"old car\" [s] \"?\"\n"
                  "    output: " +
                  p("cars" + day + ".txt") +
                  "\n"
                  "    archive: " +
                  p("cars" + month + ".zip") +
                  "\n"
                  "  topic 3 (line 22): search subject; log hits; no copy; delete\n"
                  "    keywords: \"make money fast\"\n"
                  "\n"
                  "settings\n"
                  "  log: sorvan.log\n"
                  "  archiver: zip -jm @archive@ @extract@\n"
                  "  arcbatch: archive.sh\n"
                  "  arcerror: echo @extract@ failed\n"
                  "  divider: \"====\"\n"
                  "  local: redate\n"
                  "  origin: noprint\n"
                  "  skipblank: yes\n"
                  "  multipass: 1000\n"
                  "  macro Zip: zip -jm\n"
                  "  all: echoarea, 1 topic line, line 11\n"
                  "\n"
                  "Areas: 3, warnings: 0.\n");
    // The configuration names a log, a batch file and several output files; any of them being
    // created would show up here.
    EXPECT_TRUE(snapshot(dir_) == before) << "the check changed the run directory";
}

// Neither an invalid verb nor a missing area stops the check: both are counted as warnings, and
// both areas are still described.
TEST_F(Check, WarningsEndWithStatusSix) {
    writeFile(path("SORVAN.CFG"),
              "local sometimes\n"
              "netarea net\n"
              "S \"x\" x.txt\n"
              "\n"
              "echoarea gone\n"
              "S \"y\" y.txt\n");
    RunResult r = run({"--check"});
    EXPECT_EQ(r.status, 6) << r.raw;
    // A find result of 0 means that the output begins with this text, so the warnings come before
    // the description of the areas.
    EXPECT_EQ(r.output.find("Checking the configuration `SORVAN.CFG'\n"
                            "Error!  Invalid verb in line 1 of configuration file!\n"
                            "Error!  Message area `" +
                            p("gone") + "' does not exist!\n"),
              0u)
        << r.output;
    // An area that does not exist is still listed, with its line number and `exists: no`.
    EXPECT_NE(r.output.find("area " + p("gone") + "\n  line: 5\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("  exists: no\n"), std::string::npos) << r.output;
    // One warning is for `local sometimes`, the other for the area `gone`.
    EXPECT_NE(r.output.find("\nAreas: 2, warnings: 2.\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("SRVN"), std::string::npos) << "a check writes no run record";
}

// An unknown flag is fatal, unlike the warnings above: the output ends with the error and no area
// is described, not even the valid `net`.
TEST_F(Check, ConfigurationErrorEndsWithStatusTwoAndKeepsEveryFile) {
    // The batch file and an out-of-date compiled file a run would remove
    // after a fatal error stay as they are.
    writeFile(path("archive.sh"), "old batch\n");
    writeFile(path("SORVAN.DAT"), "old compiled file");
    // The old time makes the compiled file older than the configuration written next, so /P turns
    // to the text and meets the error there.
    ASSERT_TRUE(testing_common::setFileTime(path("SORVAN.DAT"), 1000000000));
    writeFile(path("SORVAN.CFG"),
              "arcbatch archive.sh\n"
              "netarea net\n"
              "SQ \"x\" x.txt\n");
    // The snapshot has to follow all the writes and the time change, or the test's own preparation
    // would count as a change.
    const DirectorySnapshot before = snapshot(dir_);
    RunResult r = run({"--check", "/P"});
    EXPECT_EQ(r.status, 2) << r.raw;
    EXPECT_EQ(r.output,
              "Checking the configuration `SORVAN.CFG'\n"
              "Invalid flag `Q' on line 3 of configuration file!\n");
    EXPECT_TRUE(snapshot(dir_) == before) << "the check changed the run directory";
}

// Covers both sides of the time comparison: a current compiled file is loaded in place of the
// text, and an outdated one is passed over for the text.
TEST_F(Check, LoadsACurrentCompiledFileAndNeverWritesOne) {
    writeFile(path("SORVAN.CFG"),
              "netarea net\n"
              "SL \"x\" x.txt\n");
    // A run with /P stores the compiled file; the check then loads it.
    ASSERT_EQ(run({"/P"}).status, 0);
    ASSERT_TRUE(fs::exists(path("SORVAN.DAT")));
    // fs::remove does not fail on a missing file, so this works whether or not the run made x.txt.
    fs::remove(path("x.txt"));
    const DirectorySnapshot before = snapshot(dir_);
    RunResult loaded = run({"--check", "/P"});
    EXPECT_EQ(loaded.status, 0) << loaded.raw;
    // The area has no `line:` entry here, and the topic below no line number: a report made from
    // the compiled file does not give them.
    EXPECT_EQ(loaded.output.find("Checking the compiled configuration `SORVAN.DAT' (current with `SORVAN.CFG')\n\n"
                                 "area " +
                                 p("net") + "\n  kind: netarea\n"),
              0u)
        << loaded.output;
    EXPECT_NE(loaded.output.find("  topic 1: search subject; log hits\n"), std::string::npos) << loaded.output;

    // An out-of-date compiled file is neither used nor rebuilt.
    ASSERT_TRUE(testing_common::setFileTime(path("SORVAN.DAT"), 1000000000));
    // Taken after the time change, so it is the state the second check has to leave alone.
    const DirectorySnapshot stale = snapshot(dir_);
    RunResult read = run({"--check", "/P"});
    EXPECT_EQ(read.status, 0) << read.raw;
    EXPECT_EQ(read.output.find("Checking the configuration `SORVAN.CFG'\n"), 0u) << read.output;
    EXPECT_TRUE(snapshot(dir_) == stale) << "the check rewrote the compiled file";
    // Between the two snapshots the test itself changed only the time of SORVAN.DAT. That they
    // differ shows that a snapshot records times, so the comparison above would also notice a
    // rewrite with the same bytes.
    EXPECT_FALSE(before == stale);
}

// A damaged compiled file costs a warning, not the check: the text is read in its place.
TEST_F(Check, DamagedCompiledFileIsReportedAndTheTextChecked) {
    writeFile(path("SORVAN.CFG"), "netarea net\nSL \"x\" x.txt\n");
    ASSERT_EQ(run({"/P"}).status, 0);
    std::string compiled = readFile(path("SORVAN.DAT"));
    ASSERT_GT(compiled.size(), 40u);
    // XOR with a nonzero mask always changes the byte, and the size stays the same, so only the
    // content can reveal the damage.
    compiled[compiled.size() / 2] ^= 0x55;
    writeFile(path("SORVAN.DAT"), compiled);
    // The configuration is made older so that the compiled file counts as current and is opened.
    // Were it outdated, the check would go straight to the text and never notice the damage.
    ASSERT_TRUE(testing_common::setFileTime(path("SORVAN.CFG"), 1000000000));
    const DirectorySnapshot before = snapshot(dir_);
    RunResult r = run({"--check", "/P"});
    EXPECT_EQ(r.status, 6) << r.raw;
    EXPECT_NE(r.output.find("! TS SRVN Compiled config file `SORVAN.DAT' is damaged: "), std::string::npos) << r.output;
    // The text was checked: its line numbers are known.
    EXPECT_NE(r.output.find("  topic 1 (line 2): search subject; log hits\n"), std::string::npos) << r.output;
    // The damage report is the single warning, and it alone raises the status to 6.
    EXPECT_NE(r.output.find("\nAreas: 1, warnings: 1.\n"), std::string::npos) << r.output;
    // A run with /P rebuilds a damaged file; the check must leave it damaged.
    EXPECT_TRUE(snapshot(dir_) == before) << "the check changed the run directory";
}

}  // namespace
}  // namespace sorvan::e2e
