// End to end: the summary at the end of a run gives the figures that the
// run's own record, its topic files and its bases show, and the log keeps it.
// The log also keeps the errors of a configuration that ended the run.
#include "e2e_support.h"
#include "vellum/vellum.h"

namespace sorvan::e2e {
namespace {

// How often `needle` occurs in `text`.
size_t occurrences(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

TEST_F(E2E, SummaryGivesTheFiguresOfTheRun) {
    std::vector<vellum::WrittenMessage> net, chat;
    for (int i = 1; i <= 9; ++i)
        net.push_back(message("A", "B", i % 3 == 0 ? "spam " + std::to_string(i) : "note " + std::to_string(i), "x\r"));
    for (int i = 1; i <= 6; ++i)
        chat.push_back(
            message("C", "D", i % 2 == 0 ? "cars " + std::to_string(i) : "spam " + std::to_string(i), "y\r"));
    ASSERT_TRUE(vellum::writeMsgArea(path("net").string(), net).ok());
    ASSERT_TRUE(vellum::writeJamBase(path("jam/chat").string(), chat).ok());
    writeFile(path("SORVAN.CFG"),
              "log sorvan.log\n"
              "archiver zip @archive@ @extract@\n"
              "arcbatch archive.sh\n"
              "netarea net\n"
              "SL \"note\" notes.txt\n"
              "SDL \"spam\" spam.txt\n"
              "SL \"spam\" all.txt\n"
              "\n"
              "netarea small \"\" 100\n"
              "\n"
              "echoarea $jam/chat\n"
              "SAL \"cars\" cars.txt cars.arc\n"
              "SDL \"spam\" spam.txt\n");
    ASSERT_TRUE(vellum::writeMsgArea(path("small").string(), {message("E", "F", "note", "z\r")}).ok());
    RunResult r = run({});
    ASSERT_EQ(r.status, 0) << r.raw;

    // Counted from what the run left: its reports, its copies, its bases.
    const std::string divider(79, '-');
    const size_t hits = occurrences(r.output, "SRVN Found in #");
    const size_t notes = occurrences(readFile(path("notes.txt")), divider);
    const size_t spam = occurrences(readFile(path("spam.txt")), divider);
    const size_t all = occurrences(readFile(path("all.txt")), divider);
    const size_t cars = occurrences(readFile(path("cars.txt")), divider);
    size_t netLeft = 0;
    for (int i = 1; i <= 9; ++i) netLeft += fs::exists(path("net/" + std::to_string(i) + ".msg")) ? 1 : 0;
    auto base = vellum::openArea(path("jam/chat").string(), vellum::TYPE_JAM);
    ASSERT_TRUE(base);
    const size_t chatLeft = base->messageCount();
    base->closeArea();
    const size_t deleted = (9 - netLeft) + (6 - chatLeft);
    EXPECT_EQ(deleted, 6u);  // three of each base
    // Every copy in all.txt is of a net message the spam line deleted.

    const auto figure = [](const std::string& name, size_t n) {
        return "# TS SRVN " + name + ": " + std::to_string(n) + "\n";
    };
    const std::string summary =
        figure("Areas scanned", 2) + figure("Messages examined", 15) + figure("Hits", hits) +
        figure("Copies written", notes + spam + all + cars) + figure("Messages deleted", deleted) +
        figure("Archiver runs", occurrences(r.output, "SRVN Cmd: ")) +
        figure("Errors", occurrences(r.output, "\n! TS SRVN ")) + "# TS SRVN Topic file " + path("notes.txt").string() +
        ": " + std::to_string(notes) + " copied, 0 deleted\n" + "# TS SRVN Topic file " + path("spam.txt").string() +
        ": " + std::to_string(spam) + " copied, " + std::to_string(deleted) + " deleted\n" + "# TS SRVN Topic file " +
        path("all.txt").string() + ": " + std::to_string(all) + " copied, " + std::to_string(9 - netLeft) +
        " deleted\n" + "# TS SRVN Topic file " + path("cars.txt").string() + ": " + std::to_string(cars) +
        " copied, 0 deleted\n";
    EXPECT_NE(r.output.find(summary + "+ TS SRVN end"), std::string::npos) << r.output;
    // Six notes, the net spam twice, the chat spam and the cars.
    EXPECT_EQ(hits, 6u + 3u + 3u + 3u + 3u);
    EXPECT_EQ(occurrences(r.output, "SRVN Cmd: "), 1u);

    // The log keeps the same lines.
    EXPECT_NE(normalise(readFile(path("sorvan.log"))).find(summary), std::string::npos);

    // A quiet run keeps the summary off the console and still logs it.
    fs::remove(path("sorvan.log"));
    RunResult quiet = run({"-q"});
    EXPECT_EQ(quiet.status, 0) << quiet.raw;
    EXPECT_EQ(quiet.output.find("Areas scanned"), std::string::npos) << quiet.output;
    EXPECT_NE(readFile(path("sorvan.log")).find(" SRVN Areas scanned: 2"), std::string::npos);
}

// The lines of `text` that start with `prefix`.
size_t linesStarting(const std::string& text, const std::string& prefix) {
    return occurrences("\n" + text, "\n" + prefix);
}

TEST_F(E2E, ErrorsCountsEveryReportOnceAndDecidesStatusSix) {
    ASSERT_TRUE(vellum::writeMsgArea(path("net").string(), {message("A", "B", "note", "x\r")}).ok());
    const std::string topics = "SL \"note\" notes.txt\n";
    struct Case {
        const char* name;
        std::string config;
        std::vector<std::string> args;
        uint32_t errors;  // what the run reported
    } cases[] = {
        {"clean", "netarea net\n" + topics, {}, 0},
        // The warning of the reader and the area that cannot be opened.
        {"missing area", "netarea gone\n" + topics + "\nnetarea net\n" + topics, {}, 2},
        {"missing after date expansion", "netarea gone%Y\n" + topics + "\nnetarea net\n" + topics, {}, 2},
        {"missing from the compiled file", "netarea gone\n" + topics + "\nnetarea net\n" + topics, {"/P"}, 2},
        {"invalid value", "frobnicate\nnetarea net\n" + topics, {}, 1},
        {"reader warnings", "frobnicate\nmultipass 0\nnetarea gone\n" + topics + "\nnetarea net\n" + topics, {}, 4},
        {"run-time error", "archiver " + path("none").string() + " @extract@\nnetarea net\nSA \"note\" a.txt a.zip\n",
         {}, 1},
    };
    for (const Case& c : cases) {
        writeFile(path("SORVAN.CFG"), c.config);
        fs::remove(path("SORVAN.DAT"));
        // With /P the second run loads the compiled file the first wrote.
        if (!c.args.empty()) {
            ASSERT_EQ(run(c.args).status, 6) << c.name;
            ASSERT_TRUE(fs::exists(path("SORVAN.DAT"))) << c.name;
        }
        RunResult r = run(c.args);
        // The '!' lines and the reader's warnings, each once.
        const size_t reported = linesStarting(r.output, "! TS SRVN ") + linesStarting(r.output, "Error!  ");
        EXPECT_EQ(reported, c.errors) << c.name << "\n" << r.output;
        EXPECT_NE(r.output.find("# TS SRVN Errors: " + std::to_string(reported) + "\n"), std::string::npos)
            << c.name << "\n"
            << r.output;
        EXPECT_EQ(r.status, reported > 0 ? 6 : 0) << c.name << "\n" << r.output;
    }
}

TEST_F(E2E, ConfigurationErrorReachesTheLogNamedBeforeIt) {
    const std::string end = "+ TS SRVN end, Sorvan v1.11\n\n";
    const std::string warning = "Error!  Invalid verb in line 2 of configuration file!\n";
    const std::string error =
        "Error in regular expression on line 4 of configuration file!\nUnterminated [] character set!\n";
    const std::string failing = "frobnicate\nnetarea net\nSRL \"[abc\" notes.txt\n";
    ASSERT_TRUE(vellum::writeMsgArea(path("net").string(), {message("A", "B", "note", "x\r")}).ok());
    struct Case {
        const char* name;
        std::string config;
        std::vector<std::string> args;
        std::string log;  // the log after the run; empty: none made
    } cases[] = {
        {"log first", "log sorvan.log\n" + failing, {},
         "+ TS SRVN begin, Sorvan v1.11\n! TS SRVN Error!  Invalid verb in line 2 of configuration file!\n"
         "! TS SRVN Error in regular expression on line 4 of configuration file!\n"
         "! TS SRVN Unterminated [] character set!\n" +
             end},
        // Not yet read when reading stopped.
        {"log after the error", "; a comment\n" + failing + "log sorvan.log\n", {}, ""},
        {"dry run", "log sorvan.log\n" + failing, {"--dry-run"}, ""},
        {"check", "log sorvan.log\n" + failing, {"--check"}, ""},
    };
    for (const Case& c : cases) {
        fs::remove(path("sorvan.log"));
        writeFile(path("SORVAN.CFG"), c.config);
        RunResult r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.name << "\n" << r.output;
        // The console shows them as before.
        const std::string shown = r.output.substr(r.output.find(warning) == std::string::npos ? 0 : r.output.find(warning));
        EXPECT_EQ(shown, warning + error + (c.args == std::vector<std::string>{"--check"} ? "" : end))
            << c.name << "\n"
            << r.output;
        if (c.log.empty()) {
            EXPECT_FALSE(fs::exists(path("sorvan.log"))) << c.name;
        } else {
            EXPECT_EQ(normalise(readFile(path("sorvan.log"))), c.log) << c.name;
        }
    }

    // A log that holds earlier nights keeps them; the failed night follows.
    writeFile(path("SORVAN.CFG"), "log sorvan.log\nnetarea net\nSL \"note\" notes.txt\n");
    ASSERT_EQ(run({}).status, 0);
    const std::string before = readFile(path("sorvan.log"));
    writeFile(path("SORVAN.CFG"), "log sorvan.log\n" + failing);
    EXPECT_EQ(run({}).status, 2);
    const std::string after = readFile(path("sorvan.log"));
    ASSERT_EQ(after.compare(0, before.size(), before), 0) << after;
    EXPECT_EQ(normalise(after.substr(before.size())), cases[0].log);
}

}  // namespace
}  // namespace sorvan::e2e
