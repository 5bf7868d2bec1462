// tools/deps, the check of what a make target needs, run against a machine
// of stand-ins: PATH holds only fake tools, pkg-config and the libraries'
// files live under a scratch root, and a fake apt-get records what it is
// asked and "installs" by putting the stand-ins in place.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <vector>

#include "shell.h"

namespace sorvan::doctest {
namespace {

// A Debian package and what shows that it is installed: a program on PATH
// or a file under the root.
struct Piece {
    const char* package;
    // A row sets either tool or file and leaves the other null. The helpers test tool first and
    // use file otherwise, so a row with neither would hand a null pointer to the string building.
    const char* tool;
    const char* file;
};

const Piece kPieces[] = {
    {"g++", "g++", nullptr},
    {"make", "make", nullptr},
    {"cmake", "cmake", nullptr},
    {"pkg-config", "pkg-config", nullptr},
    {"libvectorscan-dev", nullptr, "usr/lib/x86_64-linux-gnu/pkgconfig/libhs.pc"},
    {"zip", "zip", nullptr},
    {"libgtest-dev", nullptr, "usr/lib/x86_64-linux-gnu/cmake/GTest/GTestConfig.cmake"},
    {"libbenchmark-dev", nullptr, "usr/lib/x86_64-linux-gnu/pkgconfig/benchmark.pc"},
    {"ripgrep", "rg", nullptr},
    {"clang", "clang++", nullptr},
    {"libclang-rt-dev", nullptr, "usr/lib/llvm/lib/linux/libclang_rt.fuzzer-x86_64.a"},
    {"crashmail", "crashmail", nullptr},
    {"faketime", "faketime", nullptr},
    {"groff-base", "groff", nullptr},
    {"unicode-data", nullptr, "usr/share/unicode/CaseFolding.txt"},
    {"dpkg-dev", "dpkg-buildpackage", nullptr},
    {"debhelper", "dh", nullptr},
    {"lintian", "lintian", nullptr},
    {"git", "git", nullptr},
    {"systemd", "systemd-analyze", nullptr},
};

// The two leading spaces are part of the expected output. The naming cases below spell the same
// text out in full, so a change of wording has to be made there too.
const char kOptionalNote[] = "  # optional: the tests that use them are skipped";

// The program file of this machine PATH finds for `name` (not a shell
// builtin of the same name).
std::string realProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    // Splits PATH at the colons. For "/usr/bin:/bin" the entries are [0, 8) and [9, 13), and then
    // start is 14 and the loop ends. The min turns the npos after the last colon into the end of
    // the string.
    for (size_t start = 0, end; start <= dirs.size(); start = end + 1) {
        end = std::min(dirs.find(':', start), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
        // An empty PATH entry leaves just the bare name, whose parent path is empty. It is
        // skipped, so the current directory is not searched.
        if (!candidate.parent_path().empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    // The failure is non-fatal: the test is marked as failed but goes on with the bare name.
    ADD_FAILURE() << name << " is not on PATH";
    return name;
}

class Deps : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        for (const char* d : {"bin", "stubs", "pkgs", "state", "root"}) fs::create_directories(dir_ / d);
        for (const char* program : {"sh", "env", "rm", "true"})
            fs::create_symlink(realProgram(program), dir_ / "bin" / program);
        writeStubs();
        writeAptGet();
        // Root is the default, so a test installs directly unless it sets another id or passes
        // noInstall.
        setUid(0);
    }

    fs::path bin() const { return dir_ / "bin"; }
    // The result is already quoted for the shell. Text appended after it, such as "/zip", still
    // joins it into one word.
    std::string at(const char* relative) const { return shellQuote((dir_ / relative).string()); }

    // An executable shell script; every "DIR" in `body` is the scratch
    // directory.
    void script(const fs::path& path, const std::string& body) {
        std::string text = body;
        const std::string quoted = shellQuote(dir_.string());
        // Stepping over the inserted path keeps a scratch directory whose own name contains DIR
        // from being replaced again without end. Since the path comes in with its own quoting, DIR
        // has to stand outside quotes in the script bodies.
        for (size_t at = 0; (at = text.find("DIR", at)) != std::string::npos; at += quoted.size())
            text.replace(at, 3, quoted);
        writeFile(path, "#!/bin/sh\n" + text);
        fs::permissions(path, fs::perms::owner_all);
    }

    // The programs the packages bring, and for each package what apt-get
    // runs to install it. pkg-config answers from the .pc files under the
    // root; clang++ links a fuzz target only with the runtime's library
    // there.
    void writeStubs() {
        // An absolute path is needed, as cp is not linked into bin and the fragments below run
        // with that PATH.
        const std::string cp = shellQuote(realProgram("cp"));
        for (const Piece& p : kPieces) {
            if (p.tool) script(dir_ / "stubs" / p.tool, "exit 0\n");
            // These are shell fragments that the fake apt-get sources. The one for zip copies
            // stubs/zip into bin; the one for libbenchmark-dev creates an empty benchmark.pc under
            // the root.
            writeFile(dir_ / "pkgs" / p.package, p.tool ? cp + " " + at("stubs") + "/" + p.tool + " " + at("bin") + "\n"
                                                        : ": > " + at("root") + "/" + p.file + "\n");
            // Neither the redirection in the fragment nor the one for a hidden package creates
            // directories, so the parents must exist beforehand.
            if (p.file) fs::create_directories((dir_ / "root" / p.file).parent_path());
        }
        // Comes after the loop because it replaces the plain "exit 0" stub written there; the same
        // holds for clang++ below. "pkg-config --exists libhs" succeeds only while libhs.pc is
        // under the root.
        script(dir_ / "stubs/pkg-config", R"([ "$1" = --exists ] && [ -f DIR/root/usr/lib/x86_64-linux-gnu/pkgconfig/"$2".pc ]
)");
        script(dir_ / "stubs/clang++", R"(case " $* " in
*" -fsanitize=fuzzer"*) [ -f DIR/root/usr/lib/llvm/lib/linux/libclang_rt.fuzzer-x86_64.a ] ;;
esac
)");
    }

    // apt-get: logs each call; `install -y` fails with a stale index
    // (state/stale) until an update, and for a package the archive lacks.
    void writeAptGet() {
        // The call is logged before anything can fail, so refused installs show up in apt.log as
        // well. All names are checked in a first loop and installed in a second, so one unknown
        // package leaves the others uninstalled too.
        script(bin() / "apt-get", R"(echo "DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-} apt-get $*" >> DIR/apt.log
case $1 in
update) : > DIR/state/updated; exit 0 ;;
install) shift ;;
*) exit 100 ;;
esac
[ "$1" = -y ] || exit 100
shift
if [ -f DIR/state/stale ] && [ ! -f DIR/state/updated ]; then echo 'E: Failed to fetch' >&2; exit 100; fi
for p in "$@"; do
  [ -f DIR/pkgs/"$p" ] || { echo "E: Unable to locate package $p" >&2; exit 100; }
done
for p in "$@"; do . DIR/pkgs/"$p"; done
)");
    }

    // Answers only "id -u"; any other call fails. A test may call it again after SetUp to replace
    // the root id.
    void setUid(int uid) { script(bin() / "id", "[ \"$1\" = -u ] && echo " + std::to_string(uid) + "\n"); }

    // sudo that runs the command, or one that asks for a password; every
    // call is logged.
    void addSudo(bool works) {
        // The working sudo insists on -n, so a call that could prompt fails. It then execs the
        // rest, and an apt-get started this way adds its own line after sudo's.
        script(bin() / "sudo", std::string("echo \"sudo $*\" >> DIR/apt.log\n") +
                                   (works ? "[ \"$1\" = -n ] || exit 1\nshift\nexec \"$@\"\n"
                                          : "echo 'sudo: a password is required' >&2\nexit 1\n"));
    }

    // Puts every package in place except the hidden ones.
    void installAllBut(const std::set<std::string>& hidden) {
        // Needs a machine fresh from SetUp: copy_file throws when the program is already in bin. A
        // hidden name that is not in kPieces is ignored without notice.
        for (const Piece& p : kPieces) {
            if (hidden.count(p.package)) continue;
            if (p.tool) fs::copy_file(dir_ / "stubs" / p.tool, bin() / p.tool);
            else writeFile(dir_ / "root" / p.file, "");
        }
    }

    // tools/deps for `targets` on the stand-in machine.
    CommandResult deps(const std::string& targets, bool noInstall) {
        // env -i drops the caller's environment, so a SORVAN_NO_INSTALL or PATH set outside cannot
        // change the result. The targets stay unquoted so that "run test" reaches the script as
        // two arguments.
        return runShell("env -i PATH=" + shellQuote(bin().string()) + " SORVAN_DEPS_ROOT=" + at("root") +
                            " TMPDIR=" + shellQuote(dir_.string()) + (noInstall ? " SORVAN_NO_INSTALL=1" : "") +
                            " /bin/sh " + shellQuote(fs::path(SORVAN_SOURCE_DIR) / "tools/deps") + " " + targets,
                        dir_);
    }

    std::vector<std::string> aptLog() {
        std::vector<std::string> lines;
        const std::string log = readFile(dir_ / "apt.log");
        for (size_t start = 0, end; start < log.size(); start = end + 1) {
            end = log.find('\n', start);
            lines.push_back(log.substr(start, end - start));
        }
        return lines;
    }
};

struct NamingCase {
    const char* targets;
    // Order does not matter here, as the set sorts itself; the expected line fixes the order in
    // which the packages are printed.
    std::set<std::string> hidden;
    const char* line;  // the line printed; empty when nothing is
    int status;
};

TEST_F(Deps, NamesEveryMissingPackageInOneLine) {
    // Beyond the plain cases, these pin what a target does not need: build passes without zip, and
    // fuzz does not name g++. Missing optional packages alone give the note and status 0, but next
    // to a missing required one they join the line without the note and the status is 1.
    const NamingCase cases[] = {
        {"run", {}, "", 0},
        {"run test bench fuzz install package", {}, "", 0},
        {"run", {"cmake", "libvectorscan-dev", "zip"}, "apt-get install cmake libvectorscan-dev zip", 1},
        {"run", {"g++", "make", "pkg-config", "zip"}, "apt-get install g++ make pkg-config zip", 1},
        {"build", {"zip", "libgtest-dev", "libbenchmark-dev", "clang", "crashmail"}, "", 0},
        {"install", {"g++"}, "apt-get install g++", 1},
        {"test", {"libgtest-dev", "crashmail", "groff-base"}, "apt-get install libgtest-dev crashmail groff-base", 1},
        {"test", {"crashmail", "faketime", "groff-base"},
         "apt-get install crashmail faketime groff-base  # optional: the tests that use them are skipped", 0},
        {"bench", {"make", "libbenchmark-dev"}, "apt-get install make libbenchmark-dev", 1},
        {"fuzz", {"clang", "libclang-rt-dev", "g++"}, "apt-get install clang libclang-rt-dev", 1},
        {"fuzz", {"libclang-rt-dev"}, "apt-get install libclang-rt-dev", 1},
        {"package", {"lintian", "systemd"},
         "apt-get install lintian systemd  # optional: the tests that use them are skipped", 0},
        {"test package", {"libgtest-dev", "dpkg-dev"}, "apt-get install libgtest-dev dpkg-dev", 1},
        {"run bench", {"zip", "libbenchmark-dev", "cmake"}, "apt-get install cmake zip libbenchmark-dev", 1},
    };
    for (const NamingCase& c : cases) {
        SCOPED_TRACE(c.targets);
        // Rebuilds the scratch machine for each case, so that tools installed for one do not hide
        // what the next should miss.
        TearDown();
        SetUp();
        installAllBut(c.hidden);
        // Root, yet told not to install.
        CommandResult r = deps(c.targets, true);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, *c.line ? c.line + std::string("\n") : "");
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(aptLog().empty());
    }
}

TEST_F(Deps, WithoutPkgConfigFindsLibrariesByTheirFiles) {
    installAllBut({"pkg-config", "libbenchmark-dev"});
    CommandResult r = deps("test bench", true);
    EXPECT_EQ(r.status, 1);
    // libvectorscan-dev is in place and must not be named, although there is no pkg-config to ask
    // about it.
    EXPECT_EQ(r.err, "apt-get install pkg-config libbenchmark-dev\n");
}

TEST_F(Deps, WithoutRootOrSudoPrintsTheLine) {
    for (bool sudo : {false, true}) {
        SCOPED_TRACE(sudo ? "sudo asks a password" : "no sudo");
        TearDown();
        SetUp();
        setUid(1000);
        if (sudo) addSudo(false);
        installAllBut({"zip", "libvectorscan-dev"});
        CommandResult r = deps("run", false);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "apt-get install libvectorscan-dev zip\n");
        // With sudo present, the one logged call is the probe; after its refusal no install is
        // attempted.
        EXPECT_EQ(aptLog(), sudo ? std::vector<std::string>{"sudo -n true"} : std::vector<std::string>{});
    }
}

TEST_F(Deps, InstallsEveryMissingPackageWithOneAptGet) {
    // Two spellings of the same call: install is what sudo receives as arguments, env included,
    // while logged is what apt-get writes about itself. The sudo case therefore expects both,
    // after the probe.
    const std::string install = "env DEBIAN_FRONTEND=noninteractive apt-get install -y cmake libvectorscan-dev zip "
                                "libgtest-dev crashmail faketime";
    const std::string logged = "DEBIAN_FRONTEND=noninteractive apt-get install -y cmake libvectorscan-dev zip "
                               "libgtest-dev crashmail faketime";
    struct {
        int uid;
        bool sudo;
        std::vector<std::string> log;
    } cases[] = {
        {0, false, {logged}},
        {1000, true, {"sudo -n true", "sudo -n " + install, logged}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uid);
        TearDown();
        SetUp();
        setUid(c.uid);
        if (c.sudo) addSudo(true);
        installAllBut({"cmake", "libvectorscan-dev", "zip", "libgtest-dev", "crashmail", "faketime"});
        CommandResult r = deps("run test", false);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "installing: cmake libvectorscan-dev zip libgtest-dev crashmail faketime\n");
        EXPECT_EQ(aptLog(), c.log);
        // Everything is there now.
        CommandResult again = deps("run test", true);
        EXPECT_EQ(again.status, 0);
        EXPECT_EQ(again.err, "");
    }
}

TEST_F(Deps, UpdatesAStaleIndexAndInstallsAgain) {
    writeFile(dir_ / "state/stale", "");
    installAllBut({"zip", "libbenchmark-dev"});
    CommandResult r = deps("run bench", false);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string install = "DEBIAN_FRONTEND=noninteractive apt-get install -y zip libbenchmark-dev";
    // The first install fails on state/stale, the update creates state/updated, and the same
    // install then succeeds.
    EXPECT_EQ(aptLog(), (std::vector<std::string>{install, "DEBIAN_FRONTEND=noninteractive apt-get update", install}));
    EXPECT_TRUE(fs::exists(bin() / "zip"));
}

TEST_F(Deps, AnOptionalPeerTheArchiveLacksKeepsNothingElseOut) {
    // Without its fragment the package is unknown to the fake apt-get. This must follow SetUp,
    // which writes the fragments.
    fs::remove(dir_ / "pkgs/crashmail");
    installAllBut({"libgtest-dev", "crashmail"});
    CommandResult r = deps("test", false);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("E: Unable to locate package crashmail\n"), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with(std::string("installing: libgtest-dev\napt-get install crashmail") + kOptionalNote +
                                "\n"))
        << r.err;
    const std::string both = "DEBIAN_FRONTEND=noninteractive apt-get install -y libgtest-dev crashmail";
    // The update does not help here, so the fourth call drops the optional package and installs
    // the required one alone.
    EXPECT_EQ(aptLog(), (std::vector<std::string>{both, "DEBIAN_FRONTEND=noninteractive apt-get update", both,
                                                  "DEBIAN_FRONTEND=noninteractive apt-get install -y libgtest-dev"}));
}

TEST_F(Deps, AFailedInstallEndsWithTheLine) {
    fs::remove(dir_ / "pkgs/zip");
    installAllBut({"zip", "cmake"});
    CommandResult r = deps("run", false);
    EXPECT_EQ(r.status, 1);
    // apt-get installs all or nothing.
    EXPECT_TRUE(r.err.ends_with("\napt-get install cmake zip\n")) << r.err;
    EXPECT_EQ(aptLog().size(), 3u);  // install, update, install
}

// The Makefile runs the check before anything else, for every goal given.
TEST_F(Deps, MakeStopsAtTheCheckNamingEverything) {
    // Looked up before the loop from the real PATH, since this test runs the project's Makefile
    // and the stub would merely exit 0.
    const std::string make = realProgram("make");
    struct {
        const char* goals;
        std::set<std::string> hidden;
        const char* line;
    } cases[] = {
        {"run", {"cmake", "libvectorscan-dev", "zip"}, "apt-get install cmake libvectorscan-dev zip\n"},
        {"test-asan bench", {"cmake", "libgtest-dev", "libbenchmark-dev"},
         "apt-get install cmake libgtest-dev libbenchmark-dev\n"},
        {"", {"g++", "cmake", "zip"}, "apt-get install g++ cmake\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.goals);
        TearDown();
        SetUp();
        std::set<std::string> hidden = c.hidden;
        // Keeps the stub out of bin; create_symlink would throw if a make were already there.
        hidden.insert("make");
        installAllBut(hidden);
        fs::create_symlink(make, bin() / "make");
        CommandResult r = runShell("env -i PATH=" + shellQuote(bin().string()) + " SORVAN_DEPS_ROOT=" + at("root") +
                                       " SORVAN_NO_INSTALL=1 make --no-print-directory -C " +
                                       shellQuote(SORVAN_SOURCE_DIR) + " " + c.goals,
                                   dir_);
        EXPECT_EQ(r.status, 2);
        // Only the start is compared, because make adds its own error message after the line.
        // Status 2 is what make returns when a build step fails.
        EXPECT_TRUE(r.err.starts_with(c.line)) << r.err;
        // A "not found" would mean that make went on to call one of the hidden tools instead of
        // stopping at the check.
        EXPECT_EQ(r.err.find("not found"), std::string::npos) << r.err;
        EXPECT_TRUE(aptLog().empty());
    }
}

}  // namespace
}  // namespace sorvan::doctest
