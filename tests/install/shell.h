// Helpers for the documentation and installation tests: running shell
// commands, reading files and scratch directories.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../common/files.h"

namespace sorvan::doctest {

namespace fs = std::filesystem;

struct CommandResult {
    int status = -1;  // exit status; -1 when the command did not exit
    std::string out;
    std::string err;
};

// Runs `command` with /bin/sh in `dir`, capturing both outputs.
CommandResult runShell(const std::string& command, const fs::path& dir);
// `text` quoted for the shell.
std::string shellQuote(const std::string& text);
bool haveProgram(const std::string& name);

// In front of an install command: the configuration and unit directories
// under the prefix, however the build was configured (a package build
// configures /etc and /lib/systemd/system).
inline constexpr const char* kDirsUnderPrefix = "SORVAN_SYSCONFDIR=etc SORVAN_SYSTEMD_UNIT_DIR=lib/systemd/system ";

using testing_common::readFile;
using testing_common::writeFile;
// A file of the source tree, e.g. "docs/messages.md".
std::string sourceFile(const std::string& relative);

// A fresh scratch directory per test, removed when the test passes.
class ScratchTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    fs::path dir_;
};

}  // namespace sorvan::doctest
