/*
 * Runs shell commands for the tests and hands back their exit status and both outputs, which pass
 * through temporary files that are read and then removed. The fixture gives a test a directory
 * named after its suite, its name and the process id, and leaves it in place when the test fails.
 */
#include "shell.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace sorvan::doctest {

std::string shellQuote(const std::string& text) {
    std::string out = "'";
    // A quote in the text closes the string, adds an escaped quote and opens it again: it's
    // becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string sourceFile(const std::string& relative) {
    const fs::path path = fs::path(SORVAN_SOURCE_DIR) / relative;
    EXPECT_TRUE(fs::exists(path)) << path;
    return readFile(path);
}

CommandResult runShell(const std::string& command, const fs::path& dir) {
    // With the process id, the counter keeps the output files of successive calls and parallel
    // test processes apart.
    static int serial = 0;
    const fs::path out = fs::path(testing::TempDir()) /
                         ("sorvan_doc_out_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    const fs::path err = out.string() + ".err";
    // The braces put the whole of a multi-line command under the redirections, and the newline
    // before the closing brace ends its last line.
    std::string line = "cd " + shellQuote(dir.string()) + " && {\n" + command + "\n} > " + shellQuote(out.string()) +
                       " 2> " + shellQuote(err.string());
    int raw = std::system(line.c_str());
    CommandResult result;
    // A command killed by a signal has no exit status and gives -1.
    result.status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    result.out = readFile(out);
    result.err = readFile(err);
    fs::remove(out);
    fs::remove(err);
    return result;
}

bool haveProgram(const std::string& name) {
    return runShell("command -v " + shellQuote(name) + " >/dev/null", fs::temp_directory_path()).status == 0;
}

void ScratchTest::SetUp() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(testing::TempDir()) / ("sorvan_doc_" + std::string(info->test_suite_name()) + "_" + info->name() +
                                           "_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
}

void ScratchTest::TearDown() {
    if (!HasFailure()) fs::remove_all(dir_);
}

}  // namespace sorvan::doctest
