// The Debian package, built with dpkg-buildpackage from a clean clone of
// the repository (its committed state): lintian finds no error, and the
// package holds the programs, man pages, units, logrotate file, completion,
// docs and examples, and its program runs. The inner build skips its own
// tests (nocheck); debian/rules runs them in an ordinary package build.
#include <cstdlib>

#include "shell.h"

namespace sorvan::doctest {
namespace {

class Package : public ScratchTest {};

TEST_F(Package, BuildsFromACleanCloneAndInstalls) {
    if (std::getenv("SORVAN_PACKAGE_BUILD")) GTEST_SKIP() << "inside a package build: the package is not built again";
    for (const char* tool : {"dpkg-buildpackage", "dh", "lintian", "git"})
        if (!haveProgram(tool))
            GTEST_SKIP() << tool << " is not installed; the package is not built (apt-get install dpkg-dev debhelper "
                         << "lintian git)";
    CommandResult clone = runShell("git clone -q " + shellQuote(SORVAN_SOURCE_DIR) + " src", dir_);
    ASSERT_EQ(clone.status, 0) << clone.err;
    CommandResult build = runShell(
        "cd src && DEB_BUILD_OPTIONS='nocheck parallel=4' DEB_BUILD_PROFILES=nocheck dpkg-buildpackage -us -uc -b",
        dir_);
    ASSERT_EQ(build.status, 0) << build.out << build.err;
    const std::string arch = runShell("dpkg --print-architecture", dir_).out;
    const fs::path deb = dir_ / ("sorvan_1.11-1_" + arch.substr(0, arch.find('\n')) + ".deb");
    ASSERT_TRUE(fs::is_regular_file(deb)) << build.out;

    CommandResult lint = runShell("lintian " + shellQuote(deb.string()), dir_);
    EXPECT_EQ(("\n" + lint.out).find("\nE: "), std::string::npos) << lint.out;

    CommandResult extract = runShell("dpkg -x " + shellQuote(deb.string()) + " root", dir_);
    ASSERT_EQ(extract.status, 0) << extract.err;
    const fs::path root = dir_ / "root";
    for (const char* path :
         {"usr/bin/sorvan", "usr/bin/sorvan-mkareas", "usr/share/man/man1/sorvan.1.gz",
          "usr/share/man/man1/sorvan-mkareas.1.gz", "lib/systemd/system/sorvan.service",
          "lib/systemd/system/sorvan.timer", "etc/logrotate.d/sorvan", "usr/share/bash-completion/completions/sorvan",
          "usr/share/doc/sorvan/copyright", "usr/share/doc/sorvan/README.md.gz", "usr/share/doc/sorvan/NEWS.md.gz",
          "usr/share/doc/sorvan/docs/configuration.md.gz", "usr/share/doc/sorvan/docs/messages.md.gz",
          "usr/share/doc/sorvan/examples/SORVAN.CFG", "usr/share/doc/sorvan/examples/areas.txt",
          "usr/share/doc/sorvan/examples/crashmail/crashmail.prefs",
          "usr/share/doc/sorvan/examples/crashmail/sorvan.cfg"})
        EXPECT_TRUE(fs::is_regular_file(root / path)) << path;
    EXPECT_EQ(readFile(root / "etc/logrotate.d/sorvan"), sourceFile("dist/sorvan.logrotate"));
    EXPECT_NE(readFile(root / "lib/systemd/system/sorvan.service").find("\nExecStart=/usr/bin/sorvan "),
              std::string::npos);

    CommandResult version = runShell(shellQuote((root / "usr/bin/sorvan").string()) + " --version", dir_);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "sorvan 1.11\n");

    // Nothing starts on install: the maintainer scripts neither enable nor
    // start a unit.
    CommandResult control = runShell("dpkg -e " + shellQuote(deb.string()) + " control && cat control/post*", dir_);
    EXPECT_EQ(control.out.find("systemctl start"), std::string::npos) << control.out;
    EXPECT_EQ(control.out.find("deb-systemd-invoke start"), std::string::npos) << control.out;
    // An enable only re-enables a timer the administrator enabled before.
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = control.out.find(what); at != std::string::npos; at = control.out.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("deb-systemd-helper enable"), count("deb-systemd-helper --quiet was-enabled")) << control.out;
}

}  // namespace
}  // namespace sorvan::doctest
