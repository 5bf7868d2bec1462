// End to end: archiving the topic files of a real run.
#include <sys/stat.h>

#include "e2e_support.h"

namespace sorvan::e2e {
namespace {

void writeScript(const fs::path& file, const std::string& body) {
    writeFile(file, "#!/bin/sh\n" + body);
    chmod(file.c_str(), 0755);
}

class Archiving : public E2E {
protected:
    void SetUp() override {
        E2E::SetUp();
        ASSERT_TRUE(vellum::writeMsgArea(path("echo").string(),
                                         {message("Ann", "All", "a hit", "one\r"), message("Bob", "All", "miss", "two\r"),
                                          message("Cid", "All", "another hit", "three\r")}));
    }
};

TEST_F(Archiving, DirectModeRunsTheArchiverFromPath) {
    writeScript(path("bin/pack"), "echo \"$#:$*\" >> '" + path("bin/args.txt").string() + "'\nexit 0\n");
    writeFile(path("SORVAN.CFG"),
              "archiver pack -m   @archive@ @extract@\n"
              "echoarea echo\n"
              "SA \"hit\" topics.txt topics.arc\n"
              "SA \"nothing\" none.txt none.arc\n");
    RunResult r = run({}, {"PATH=" + path("bin").string()});
    EXPECT_EQ(r.status, 0) << r.raw;
    const std::string arc = path("topics.arc").string(), txt = path("topics.txt").string();
    EXPECT_NE(r.output.find(": TS SRVN Executing `pack -m   " + arc + " " + txt + "'\n+ TS SRVN end"), std::string::npos)
        << r.output;
    // One run for the file that received messages, with no empty arguments.
    EXPECT_EQ(readFile(path("bin/args.txt")), "3:-m " + arc + " " + txt + "\n");
    EXPECT_FALSE(fs::exists(path("none.txt")));
}

TEST_F(Archiving, DirectModeReportsFailures) {
    writeScript(path("bin/pack"), "exit 3\n");
    writeFile(path("SORVAN.CFG"),
              "archiver pack @extract@\n"
              "echoarea echo\n"
              "SA \"a hit\" one.txt one.arc\n"
              "SA \"another\" two.txt two.arc\n");
    RunResult r = run({}, {"PATH=" + path("bin").string()});
    EXPECT_EQ(r.status, 6) << r.raw;
    const std::string one = path("one.txt").string(), two = path("two.txt").string();
    EXPECT_NE(r.output.find(": TS SRVN Executing `pack " + one + "'\n! TS SRVN Archiver returned errorlevel 3!\n"
                            ": TS SRVN Executing `pack " + two + "'\n! TS SRVN Archiver returned errorlevel 3!\n"),
              std::string::npos)
        << r.output;

    // Not on PATH: reported, and the run still ends normally, with errors.
    r = run({}, {"PATH=" + path("empty").string()});
    EXPECT_EQ(r.status, 6) << r.raw;
    EXPECT_NE(r.output.find("! TS SRVN Check your PATH; Archiver not found!\n"), std::string::npos) << r.output;
}

TEST_F(Archiving, BatchModeWritesCommandsWithCrLf) {
    writeFile(path("SORVAN.CFG"),
              "archiver pack -m @archive@ @extract@\n"
              "arcbatch arc.bat\n"
              "arcerror echo failed @extract@\n"
              "echoarea echo\n"
              "SA \"hit\" topics.txt topics.arc\n");
    RunResult r = run({});
    EXPECT_EQ(r.status, 0) << r.raw;
    const std::string arc = path("topics.arc").string(), txt = path("topics.txt").string();
    const std::string command = "pack -m " + arc + " " + txt;
    EXPECT_NE(r.output.find(": TS SRVN Cmd: `" + command + "'\n"), std::string::npos) << r.output;
    EXPECT_EQ(readFile(path("arc.bat")), "echo off\r\n" + command + "\r\nif errorlevel 1 echo failed " + txt + "\r\n");

    // A second run starts a fresh batch file.
    r = run({});
    EXPECT_EQ(r.status, 0) << r.raw;
    EXPECT_EQ(readFile(path("arc.bat")), "echo off\r\n" + command + "\r\nif errorlevel 1 echo failed " + txt + "\r\n");
}

}  // namespace
}  // namespace sorvan::e2e
