// End to end: --dry-run on real *.MSG and JAM areas changes nothing on disk
// and reports what a run would do, which the run then does.
#include <regex>

#include "e2e_support.h"

namespace sorvan::e2e {
namespace {

// The lines of `output` that start with `prefix` (after the time stamp).
std::vector<std::string> linesWith(const std::string& output, const std::string& prefix) {
    std::vector<std::string> lines;
    // The mark before the stamp ("#", "+", "!") differs from line to line, so the search starts at
    // the space behind it. The stamp reads TS because the output compared here has its times
    // replaced.
    const std::string marked = " TS SRVN " + prefix;
    for (size_t at = output.find(marked); at != std::string::npos; at = output.find(marked, at + 1)) {
        const size_t end = output.find('\n', at);
        // The marker " TS SRVN " without the prefix is 9 characters, so the result starts at the
        // prefix itself. In "# TS SRVN Hits: 6\n" the marker is at 1 and the newline at 17, which
        // gives the 7 characters "Hits: 6". For a last line without a newline `end` is npos, the
        // length becomes huge and substr stops at the end of the text.
        lines.push_back(output.substr(at + 9, end - at - 9));
    }
    return lines;
}

// The expected lists and figures in the tests are worked out by hand from these messages and this
// configuration. A message or topic changed here changes them too.
class DryRun : public E2E {
protected:
    // Two areas, one of each format, with messages to copy, to delete and
    // to archive; topic files, an empty one, a log and a batch file left by
    // an earlier run.
    void SetUp() override {
        E2E::SetUp();
        writeBases();
        // The topics cover the different outcomes: a copy, a copy with deletion, a deletion
        // without a topic file ("junk"), and copies that are archived. Both areas name spam.txt,
        // so its figures add up over two areas.
        writeFile(path("SORVAN.CFG"),
                  "log sorvan.log\n"
                  "archiver zip -jm @archive@ @extract@\n"
                  "arcbatch archive.sh\n"
                  "arcerror echo @extract@ failed\n"
                  "netarea net\n"
                  "SL \"report\" reports.txt\n"
                  "SDL \"spam\" spam.txt\n"
                  "SNDL \"junk\"\n"
                  "F&P empty.txt\n"
                  "\n"
                  "echoarea $jam/chat\n"
                  "SAL \"cars\" cars.txt cars.zip\n"
                  "SDL \"spam\" spam.txt\n");
        // This text holds no line of dashes, so it does not disturb the count of dividers after a
        // real run.
        writeFile(path("reports.txt"), "an earlier copy\n");
        writeFile(path("empty.txt"), "");
        writeFile(path("sorvan.log"), "+ 01 Dec 01:00:00 SRVN begin, Sorvan v1.11\n");
        writeFile(path("archive.sh"), "#!/bin/sh\n");
    }
    // Returns void because ASSERT_TRUE leaves its function with a plain return. Message numbers
    // start at 1 in each area, and "Hello", #4 of net, matches no topic, so there are 7 messages
    // but 6 hits.
    void writeBases() {
        ASSERT_TRUE(vellum::writeMsgArea(path("net").string(), {message("Ann", "Sysop", "Weekly report", "numbers\r"),
                                                                message("Bob", "All", "Cheap spam", "buy\r"),
                                                                message("Cid", "All", "junk mail", "more\r"),
                                                                message("Dee", "All", "Hello", "hi\r")})
                        .ok());
        ASSERT_TRUE(vellum::writeJamBase(
                        path("jam/chat").string(),
                        {message("Eve", "All", "Old cars", "a Volvo\r"), message("Fay", "All", "spam again", "buy\r"),
                         message("Gus", "All", "cars and more cars", "a Saab\r")})
                        .ok());
    }
};

TEST_F(DryRun, ChangesNothingOnDiskAndReportsEveryAction) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool compiled;  // a current compiled file is there (else an old one)
        bool damaged;   // ... and damaged
        int status;
    } cases[] = {
        {"text", {"--dry-run"}, false, false, 0},
        {"outdated compiled file", {"--dry-run", "/P"}, false, false, 0},
        {"current compiled file", {"-n", "/P", "--explain=all"}, true, false, 0},
        // A run would rebuild it from the text (and report that, status 6).
        {"damaged compiled file", {"--dry-run", "/P"}, true, true, 6},
    };
    // The cases share one run directory. A dry run leaves it as it was, so only the cases that
    // first make a real run have to build it again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.compiled) {
            // A run with /P writes the compiled file; the areas and files it
            // changed are then made again, the compiled file kept current.
            ASSERT_EQ(run({"/P"}).status, 0);
            // Kept in memory across SetUp, which writes the configuration anew, and put back
            // afterwards.
            std::string compiled = readFile(path("SORVAN.DAT"));
            ASSERT_GT(compiled.size(), 100u);
            // The size check above guarantees that this byte exists. XOR with a value other than
            // zero is sure to change it, while the length of the file stays the same.
            if (c.damaged) compiled[compiled.size() / 2] ^= 0x55;
            SetUp();
            writeFile(path("SORVAN.DAT"), compiled);
            // SetUp has just written SORVAN.CFG, so its time is set back to make the compiled file
            // the newer of the two. Without this the compiled file could count as outdated.
            ASSERT_TRUE(testing_common::setFileTime(path("SORVAN.CFG"), 1000000000));
        } else {
            // The content is no valid compiled file, yet both cases that use it expect status 0:
            // being older than the text, it must be passed over even with /P, and not reported as
            // damaged.
            writeFile(path("SORVAN.DAT"), "an old compiled file");
            ASSERT_TRUE(testing_common::setFileTime(path("SORVAN.DAT"), 1000000000));
        }
        // Taken after all preparation, so that any difference comes from the dry run alone.
        const DirectorySnapshot before = snapshot(dir_);
        RunResult r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.raw;
        EXPECT_TRUE(snapshot(dir_) == before) << "the dry run changed the run directory\n" << r.output;
        // A loaded compiled file keeps no line numbers: the explanations
        // name the lines by their place.
        if (c.damaged) {
            EXPECT_NE(r.output.find("! TS SRVN Compiled config file `SORVAN.DAT' is damaged: "), std::string::npos)
                << r.output;
            EXPECT_NE(r.output.find("; a run would rebuild it\n"), std::string::npos) << r.output;
        }
        if (c.compiled && !c.damaged) {
            EXPECT_NE(r.output.find("# TS SRVN Why #1: topic 1 of area " + path("net").string() + ": "),
                      std::string::npos)
                << r.output;
        }

        // Hits come in the order of the areas and, within each, of the messages: three from net,
        // then three from jam/chat.
        EXPECT_EQ(linesWith(r.output, "Found"),
                  (std::vector<std::string>{"Found in #1: Report", "Found in #2: Spam (Would delete)",
                                            "Found in #3: Junk (Would delete)", "Found in #1: Cars",
                                            "Found in #2: Spam (Would delete)", "Found in #3: Cars"}));
        // The order is part of the check. The old batch file goes before any message is handled,
        // and the empty file after the messages of its own area. "Junk" gives a deletion with no
        // copy before it. The two hits on "cars" share one archiver command, written at the end
        // with the names filled in for @archive@ and @extract@, followed by the arcerror line,
        // which acts only when that command fails.
        EXPECT_EQ(linesWith(r.output, "Would"),
                  (std::vector<std::string>{
                      "Would delete the old batch file `archive.sh'",
                      "Would copy #1 to `" + path("reports.txt").string() + "'",
                      "Would copy #2 to `" + path("spam.txt").string() + "'", "Would delete #2", "Would delete #3",
                      "Would remove the empty file `" + path("empty.txt").string() + "'",
                      "Would copy #1 to `" + path("cars.txt").string() + "'",
                      "Would copy #2 to `" + path("spam.txt").string() + "'", "Would delete #2",
                      "Would copy #3 to `" + path("cars.txt").string() + "'", "Would write `#!/bin/sh' to `archive.sh'",
                      "Would write `zip -jm " + path("cars.zip").string() + " " + path("cars.txt").string() +
                          "' to `archive.sh'",
                      "Would write `[ $? -eq 0 ] || echo " + path("cars.txt").string() + " failed' to `archive.sh'"}));
        // The 5 copies are 1 for reports.txt, 2 for spam.txt and 2 for cars.txt. The 3 deletions
        // are #2 and #3 of net and #2 of jam/chat, but the topic file lines add up to 2, since
        // "junk" has no file to be listed under. The damaged compiled file counts as the one
        // error.
        EXPECT_NE(r.output.find("# TS SRVN Areas scanned: 2\n"
                                "# TS SRVN Messages examined: 7\n"
                                "# TS SRVN Hits: 6\n"
                                "# TS SRVN Copies that would be written: 5\n"
                                "# TS SRVN Messages that would be deleted: 3\n"
                                "# TS SRVN Archiver runs that would be made: 1\n"
                                "# TS SRVN Errors: " +
                                std::to_string(c.damaged ? 1 : 0) +
                                "\n"
                                "# TS SRVN Topic file " +
                                path("reports.txt").string() +
                                ": 1 would be copied, 0 would be deleted\n"
                                "# TS SRVN Topic file " +
                                path("spam.txt").string() +
                                ": 2 would be copied, 2 would be deleted\n"
                                "# TS SRVN Topic file " +
                                path("cars.txt").string() +
                                ": 2 would be copied, 0 would be deleted\n"
                                "+ TS SRVN end"),
                  std::string::npos)
            << r.output;
    }
}

// The dry run has to come first, since the real run changes the areas. Both can use the same
// directory only because the dry run leaves it untouched.
TEST_F(DryRun, ReportsWhatTheRunThenDoes) {
    RunResult dry = run({"--dry-run"});
    ASSERT_EQ(dry.status, 0) << dry.raw;
    RunResult real = run({});
    ASSERT_EQ(real.status, 0) << real.raw;

    // The same hits; where the dry run would delete, the run deletes.
    std::vector<std::string> wouldBe = linesWith(dry.output, "Found");
    for (std::string& line : wouldBe) line = std::regex_replace(line, std::regex(" \\(Would delete\\)$"), " (Deleted)");
    EXPECT_EQ(wouldBe, linesWith(real.output, "Found"));
    // The same figures, in their "would" wording.
    const std::pair<const char*, const char*> wording[] = {
        {"Copies that would be written: ", "Copies written: "},
        {"Messages that would be deleted: ", "Messages deleted: "},
        {"Archiver runs that would be made: ", "Archiver runs: "},
        {" would be copied, ", " copied, "},
        {" would be deleted", " deleted"},
    };
    // Lines are gathered by prefix, in the same order for both runs, so that the two vectors can
    // be compared directly. "Messages" takes in both the examined and the deleted figure.
    std::vector<std::string> figures = linesWith(dry.output, "Topic file");
    for (const char* name : {"Areas", "Messages", "Hits", "Copies", "Archiver", "Errors"})
        for (const std::string& line : linesWith(dry.output, name)) figures.push_back(line);
    std::vector<std::string> done = linesWith(real.output, "Topic file");
    for (const char* name : {"Areas", "Messages", "Hits", "Copies", "Archiver", "Errors"})
        for (const std::string& line : linesWith(real.output, name)) done.push_back(line);
    // The replacements are applied in the order of the table, and the general " would be deleted"
    // has to stay behind the full "Messages that would be deleted: ". Applied first, it would
    // leave "Messages that deleted: 3", which matches nothing in the real run.
    for (std::string& line : figures)
        for (const auto& [would, did] : wording) line = std::regex_replace(line, std::regex(would), did);
    EXPECT_EQ(figures, done);
    // Every copy the dry run announced was made: one divider per copy.
    const size_t copies = linesWith(dry.output, "Would copy").size();
    size_t dividers = 0;
    // cars.txt can still be read here because with arcbatch the archiver command is written to
    // archive.sh, not run.
    for (const char* file : {"reports.txt", "spam.txt", "cars.txt"}) {
        const std::string text = readFile(path(file));
        // Each step skips the whole divider of 79 dashes, so that one divider is not counted again
        // from its second dash.
        for (size_t at = text.find(std::string(79, '-')); at != std::string::npos;
             at = text.find(std::string(79, '-'), at + 79))
            ++dividers;
    }
    EXPECT_EQ(dividers, copies);
    EXPECT_FALSE(fs::exists(path("empty.txt")));
    // In a *.MSG area each message is a file of its own, so a deletion shows as a missing file: #2
    // is the spam, #3 the junk.
    EXPECT_FALSE(fs::exists(path("net/2.msg")));
    EXPECT_FALSE(fs::exists(path("net/3.msg")));
}

TEST_F(DryRun, DirectArchivingIsReportedAndNotRun) {
    writeFile(path("bin/zip"), "#!/bin/sh\ntouch '" + path("ran").string() + "'\n");
    fs::permissions(path("bin/zip"), fs::perms::owner_all);
    // Replaces the configuration from SetUp. Without an arcbatch line the archiver would be run
    // directly, so the report speaks of archiving and not of lines written to a batch file.
    writeFile(path("SORVAN.CFG"),
              "archiver zip -jm @archive@ @extract@\n"
              "echoarea $jam/chat\n"
              "SA \"cars\" cars.txt cars.zip\n");
    RunResult r = run({"--dry-run"}, {"PATH=" + path("bin").string()});
    EXPECT_EQ(r.status, 0) << r.raw;
    // Messages #1 and #3 both go to cars.txt, but the file is archived once, so exactly one line
    // is expected.
    EXPECT_EQ(linesWith(r.output, "Would archive"),
              std::vector<std::string>{"Would archive `" + path("cars.txt").string() + "' into `" +
                                       path("cars.zip").string() + "'"});
    EXPECT_EQ(r.output.find("Executing"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(path("ran")));
    // The copies are only announced too, so the file to be archived does not come into being.
    EXPECT_FALSE(fs::exists(path("cars.txt")));
}

}  // namespace
}  // namespace sorvan::e2e
