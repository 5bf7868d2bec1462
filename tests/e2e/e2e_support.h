// Helpers for tests that run the real sorvan binary in a scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../common/files.h"
#include "vellum/writer.h"

namespace sorvan::e2e {

namespace fs = std::filesystem;

struct RunResult {
    int status = -1;
    std::string output;  // standard output; time stamps replaced by "TS"
    std::string raw;     // standard output as written
};

using testing_common::readFile;
using testing_common::writeFile;

// Replaces the time stamp of every run-record line ("# 05 Mar 14:07:09 SRVN")
// by "TS" ("# TS SRVN"), the memory figure by "N", and drops the banner (everything before the first
// line that follows the banner's empty line).
std::string normalise(const std::string& output);

// `s` quoted for the shell.
std::string quote(const std::string& s);

// A message with the given fields and defaults for the rest.
vellum::WrittenMessage message(const std::string& from, const std::string& to, const std::string& subject,
                               const std::string& text);

// Every file below a directory with its bytes, size, mode and modification
// time (nanoseconds), one "path size mode mtime" line per file and the
// bytes in a map, so two snapshots compare equal only when nothing at all
// changed.
struct DirectorySnapshot {
    std::string listing;
    std::map<std::string, std::string> bytes;
    bool operator==(const DirectorySnapshot&) const = default;
};
DirectorySnapshot snapshot(const fs::path& dir);

class E2E : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs sorvan with `args` in the scratch directory, with extra
    // environment assignments ("PATH=...") when given.
    RunResult run(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
    fs::path path(const std::string& name) const { return dir_ / name; }

    fs::path dir_;
};

}  // namespace sorvan::e2e
