// End to end: archiving the topic files of a real run.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>

#include "e2e_support.h"

namespace sorvan::e2e {
namespace {

// The first line and the execute permission let the program start the file like any other command
// found on PATH.
void writeScript(const fs::path& file, const std::string& body) {
    writeFile(file, "#!/bin/sh\n" + body);
    chmod(file.c_str(), 0755);
}

class Archiving : public E2E {
protected:
    void SetUp() override {
        E2E::SetUp();
        ASSERT_TRUE(vellum::writeMsgArea(path("echo").string(), {message("Ann", "All", "a hit", "one\r"),
                                                                 message("Bob", "All", "miss", "two\r"),
                                                                 message("Cid", "All", "another hit", "three\r")})
                        .ok());
    }
};

TEST_F(Archiving, DirectModeRunsTheArchiverFromPath) {
    writeScript(path("bin/pack"),
                "echo \"$#:$*\" >> '" + path("bin/args.txt").string() + "'\necho packing\nexit 0\n");
    writeFile(path("SORVAN.CFG"),
              "archiver pack -m   @archive@ @extract@\n"
              "echoarea echo\n"
              "SA \"hit\" topics.txt topics.arc\n"
              "SA \"nothing\" none.txt none.arc\n");
    RunResult r = run({}, {"PATH=" + path("bin").string()});
    EXPECT_EQ(r.status, 0) << r.raw;
    const std::string arc = path("topics.arc").string(), txt = path("topics.txt").string();
    // What the archiver prints is reported as run-record lines, in order.
    EXPECT_NE(r.output.find(": TS SRVN Executing `pack -m   " + arc + " " + txt +
                            "'\n: TS SRVN packing\n# TS SRVN Areas scanned: 1\n"),
              std::string::npos)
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
    // The archiver's own 3 appears in the message, while the run itself ends with 6. The expected
    // output also shows that the first failure does not stop the second call.
    EXPECT_EQ(r.status, 6) << r.raw;
    const std::string one = path("one.txt").string(), two = path("two.txt").string();
    EXPECT_NE(r.output.find(": TS SRVN Executing `pack " + one +
                            "'\n! TS SRVN Archiver returned errorlevel 3!\n"
                            ": TS SRVN Executing `pack " +
                            two + "'\n! TS SRVN Archiver returned errorlevel 3!\n"),
              std::string::npos)
        << r.output;

    // Not on PATH: reported, and the run still ends normally, with errors.
    r = run({}, {"PATH=" + path("empty").string()});
    EXPECT_EQ(r.status, 6) << r.raw;
    EXPECT_NE(r.output.find("! TS SRVN Check your PATH; Archiver `pack' not found: No such file or directory!\n"),
              std::string::npos)
        << r.output;
}

TEST_F(Archiving, BatchModeWritesAShellScript) {
    writeFile(path("SORVAN.CFG"),
              "archiver pack -m @archive@ @extract@\n"
              "arcbatch arc.sh\n"
              "arcerror echo failed @extract@\n"
              "echoarea echo\n"
              "SA \"hit\" topics.txt topics.arc\n");
    RunResult r = run({});
    EXPECT_EQ(r.status, 0) << r.raw;
    const std::string arc = path("topics.arc").string(), txt = path("topics.txt").string();
    const std::string command = "pack -m " + arc + " " + txt;
    // $? is the status of the command just before it, so the check has to stand directly below the
    // archiver line. When that status is 0 the part after || is skipped.
    const std::string script = "#!/bin/sh\n" + command + "\n[ $? -eq 0 ] || echo failed " + txt + "\n";
    EXPECT_NE(r.output.find(": TS SRVN Cmd: `" + command + "'\n"), std::string::npos) << r.output;
    EXPECT_EQ(readFile(path("arc.sh")), script);
    // Created executable, as the umask allows.
    struct stat st;
    ASSERT_EQ(::stat(path("arc.sh").c_str(), &st), 0);
    // The mask can only be read by setting another one, so it is set to 0 and put back at once.
    // With a mask of 022 the script must have mode 0755.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0777 & ~mask);

    // A second run starts a fresh batch file.
    r = run({});
    EXPECT_EQ(r.status, 0) << r.raw;
    EXPECT_EQ(readFile(path("arc.sh")), script);
}

// The script a real run writes, run by /bin/sh: it makes the archives, and
// the error line runs for the command that fails.
TEST_F(Archiving, BatchScriptRunByTheShellMakesTheArchives) {
    // The directory "missing" does not exist, so tar cannot create the third archive and its error
    // line has to run; the other two succeed.
    writeFile(path("SORVAN.CFG"),
              "archiver tar -cf @archive@ @extract@\n"
              "arcbatch archive.sh\n"
              "arcerror echo failed: @extract@\n"
              "echoarea echo\n"
              "SA \"a hit\" one.txt one.tar\n"
              "SA \"another\" two.txt two.tar\n"
              "SA \"hit\" three.txt missing/three.tar\n");
    const RunResult r = run({});
    ASSERT_EQ(r.status, 0) << r.raw;
    const std::string one = readFile(path("one.txt")), two = readFile(path("two.txt"));
    ASSERT_FALSE(one.empty());
    ASSERT_FALSE(two.empty());

    // The script and the redirected files have relative names, so the shell must first change to
    // the scratch directory.
    const std::string command = "cd " + quote(dir_.string()) + " && /bin/sh archive.sh > sh.out 2> sh.err";
    const int status = std::system(command.c_str());
    // system() returns a wait status, not an exit code; this checks that the shell ended by itself
    // and was not killed by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    // The shell read every line: no syntax error, nothing about "off" or a
    // name ending in CR.
    EXPECT_EQ(readFile(path("sh.out")), "failed: " + path("three.txt").string() + "\n");
    EXPECT_EQ(readFile(path("sh.err")).find("syntax"), std::string::npos) << readFile(path("sh.err"));
    for (const auto& [archive, text] : {std::pair{"one.tar", one}, std::pair{"two.tar", two}}) {
        SCOPED_TRACE(archive);
        // -O sends the contents to standard output, so the comparison does not depend on the path
        // under which tar stored the file.
        const std::string list = "cd " + quote(dir_.string()) + " && tar -xOf " + archive + " > unpacked.txt";
        ASSERT_EQ(std::system(list.c_str()), 0);
        EXPECT_EQ(readFile(path("unpacked.txt")), text);
    }

    // Run directly, as an executable.
    fs::remove(path("one.tar"));
    // Without /bin/sh in front, this needs both the execute permission and the script's first
    // line.
    const std::string direct = "cd " + quote(dir_.string()) + " && ./archive.sh > /dev/null 2>&1";
    std::system(direct.c_str());
    EXPECT_TRUE(fs::exists(path("one.tar")));
}

}  // namespace
}  // namespace sorvan::e2e
