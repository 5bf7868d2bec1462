// End to end: the command line of the real binary and a console that goes
// away in the middle of a run.
#include <sys/wait.h>

#include <cstdlib>

#include "e2e_support.h"

namespace sorvan::e2e {
namespace {

TEST_F(E2E, AbsolutePathOfAFileIsTheConfigurationOtherwiseAnOption) {
    // The default configuration would delete the message.
    ASSERT_TRUE(vellum::writeMsgArea(path("echo").string(), {message("A", "All", "doomed", "x\r")}).ok());
    writeFile(path("SORVAN.CFG"), "echoarea echo\nSND \"doomed\"\n");
    writeFile(path("x.cfg"), "echoarea echo\nSL \"doomed\" x.txt\n");
    // An absolute path naming a file: "sorvan /etc/fido/sorvan.cfg".
    RunResult r = run({"-q", path("x.cfg").string()});
    EXPECT_EQ(r.status, 0) << r.raw;
    EXPECT_EQ(r.raw, "");
    EXPECT_TRUE(fs::exists(path("x.txt")));
    EXPECT_TRUE(fs::exists(path("echo/1.msg")));

    // One naming no file is an option, with a hint; SORVAN.CFG does not run.
    r = run({path("none.cfg").string()});
    EXPECT_EQ(r.status, 1) << r.raw;
    EXPECT_EQ(r.output.rfind("Invalid command-line option: `/", 0), 0u) << r.output;
    EXPECT_NE(r.output.find("none.cfg'! (to name a configuration file, use -c FILE)\n\nCommand Format:"),
              std::string::npos)
        << r.output;
    r = run({"/q"});
    EXPECT_EQ(r.status, 0) << r.raw;  // still an option: a quiet run of SORVAN.CFG
    EXPECT_FALSE(fs::exists(path("echo/1.msg")));
}

// "-qn" is "-q -n": a quiet dry run. It prints nothing and changes nothing.
TEST_F(E2E, BundledLettersAreSeveralOptions) {
    ASSERT_TRUE(vellum::writeMsgArea(path("echo").string(), {message("A", "All", "doomed", "x\r")}).ok());
    writeFile(path("SORVAN.CFG"), "echoarea echo\nSLD \"doomed\" out.txt\n");
    const DirectorySnapshot before = snapshot(dir_);
    RunResult r = run({"-qn"});
    EXPECT_EQ(r.status, 0) << r.raw;
    EXPECT_EQ(r.raw, "");
    EXPECT_TRUE(snapshot(dir_) == before) << "the dry run changed the run directory";
    // '/' forms stay one letter each.
    r = run({"/qn"});
    EXPECT_EQ(r.status, 1) << r.raw;
    EXPECT_NE(r.output.find("Invalid command-line option: `/Qn'!\n\n"), std::string::npos) << r.output;
    EXPECT_TRUE(snapshot(dir_) == before);
}

TEST_F(E2E, HelpVersionAndQuiet) {
    RunResult r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.raw, "sorvan 1.11\n");
    r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.raw.rfind("Command Format:\n\n", 0), 0u) << r.raw;
    EXPECT_NE(r.raw.find("--config=FILE"), std::string::npos) << r.raw;

    ASSERT_TRUE(vellum::writeMsgArea(path("echo").string(), {message("A", "All", "hello", "x\r")}).ok());
    writeFile(path("SORVAN.CFG"), "log sorvan.log\nechoarea echo\nSL \"hello\" out.txt\n");
    r = run({"-q", "-t"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.raw, "");
    r = run({"--quiet"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.raw, "");
    EXPECT_NE(readFile(path("sorvan.log")).find("Found in #1: Hello"), std::string::npos);
}

// `sorvan | head -c 100`: the console goes away early; the run, its copies
// and its log go on to their end, with the status of a clean run.
TEST_F(E2E, ClosedConsoleDoesNotStopTheRun) {
    std::vector<vellum::WrittenMessage> messages;
    for (int i = 0; i < 600; ++i) messages.push_back(message("A", "All", "topic " + std::to_string(i), "line\r"));
    ASSERT_TRUE(vellum::writeMsgArea(path("echo").string(), messages).ok());
    writeFile(path("SORVAN.CFG"), "log sorvan.log\nechoarea echo\nSL \"topic\" out.txt\n");
    // The date dump makes the console output far larger than a pipe holds.
    const RunResult full = run({"/D"});
    ASSERT_EQ(full.status, 0) << full.raw;
    ASSERT_GT(full.raw.size(), 100000u);
    const std::string copies = readFile(path("out.txt"));
    const std::string log = normalise(readFile(path("sorvan.log")));
    ASSERT_NE(log.find("+ TS SRVN end"), std::string::npos);
    fs::remove(path("out.txt"));
    fs::remove(path("sorvan.log"));

    const std::string command = "cd " + quote(dir_.string()) + " && { " + quote(SORVAN_BINARY) +
                                " /D; echo $? > status.txt; } | head -c 100 > head.txt";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(readFile(path("status.txt")), "0\n");
    EXPECT_EQ(readFile(path("head.txt")).size(), 100u);
    // Compared whole, reported by size: the files are large.
    const std::string piped = readFile(path("out.txt"));
    EXPECT_TRUE(piped == copies) << piped.size() << " bytes of copies, not " << copies.size();
    const std::string pipedLog = normalise(readFile(path("sorvan.log")));
    EXPECT_TRUE(pipedLog == log) << pipedLog.size() << " bytes of log, not " << log.size();
}

}  // namespace
}  // namespace sorvan::e2e
