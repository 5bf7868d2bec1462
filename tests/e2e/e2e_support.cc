#include "e2e_support.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace sorvan::e2e {

std::string normalise(const std::string& output) {
    std::string text = output;
    const std::string bannerEnd = "\n\n";
    // The banner is an empty line, the title, two notice lines and an empty line.
    size_t title = text.find("SORVAN 1.11  Topical message searching and extraction system\n");
    if (title != std::string::npos) {
        size_t end = text.find(bannerEnd, title);
        if (end != std::string::npos) text = text.substr(end + bannerEnd.size());
    }
    static const std::regex stamp("(.) [0-9]{2} [A-Z][a-z]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} SRVN ");
    static const std::regex memory("Available memory: [0-9]+");
    text = std::regex_replace(text, stamp, "$1 TS SRVN ");
    return std::regex_replace(text, memory, "Available memory: N");
}

vellum::WrittenMessage message(const std::string& from, const std::string& to, const std::string& subject,
                               const std::string& text) {
    vellum::WrittenMessage m;
    m.from = from;
    m.to = to;
    m.subject = subject;
    m.text = text;
    m.orig = {2, 250, 101, 0};
    m.dest = {2, 250, 0, 0};
    m.written = vellum::wallClock(1994, 3, 5, 13, 7, 42);
    m.arrived = m.written;
    return m;
}

DirectorySnapshot snapshot(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    DirectorySnapshot shot;
    for (const fs::path& file : files) {
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0) continue;
        const std::string name = fs::relative(file, dir).string();
        shot.listing += name + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mode) + " " +
                        std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "\n";
        if (S_ISREG(st.st_mode)) shot.bytes[name] = readFile(file);
    }
    return shot;
}

void E2E::SetUp() {
    dir_ = fs::path(testing::TempDir()) / ("sorvan_e2e_" + std::to_string(::getpid()) + "_" +
                                           std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
}

void E2E::TearDown() {
    if (!HasFailure()) fs::remove_all(dir_);
}

std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

RunResult E2E::run(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::string command = "cd " + quote(dir_.string()) + " && env";
    for (const auto& e : env) command += " " + quote(e);
    command += " " + quote(SORVAN_BINARY);
    for (const auto& a : args) command += " " + quote(a);
    command += " > " + quote((dir_ / ".stdout").string()) + " 2> " + quote((dir_ / ".stderr").string());
    int raw = std::system(command.c_str());
    RunResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.raw = readFile(dir_ / ".stdout");
    result.output = normalise(result.raw);
    std::string err = readFile(dir_ / ".stderr");
    EXPECT_EQ(err, "") << "nothing may go to standard error";
    fs::remove(dir_ / ".stdout");
    fs::remove(dir_ / ".stderr");
    return result;
}

}  // namespace sorvan::e2e
