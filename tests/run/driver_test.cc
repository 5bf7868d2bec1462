/*
 * Checks the command line reader and the whole run from the outside, through exit status, console
 * text, log and the files left on disk. The parsing tests feed argument lists to the reader with
 * fresh settings and turn a fatal exit into a status they can compare. The run tests write a
 * configuration into a scratch directory that is also the working directory, start the program
 * there, and then look at what it printed and left behind. A fixed clock and a supplied memory
 * figure make the output repeatable, so whole lines and even whole logs can be compared byte for
 * byte. The last tests make runs fail on purpose, to pin down what the exit handler still writes
 * and which files it removes.
 */
#include "run/driver.h"
#include "run/new_window.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "../common/clock.h"
#include "../common/files.h"
#include "../support/failing_new.h"
#include "support/fatal.h"
#include "support/paths.h"

namespace sorvan {
namespace {

namespace fs = std::filesystem;

// The expected usage text is spelled out here, so a change to the program's wording shows up as a
// failure. It must also be the very start of the help text.
const char* const kUsage =
    "Command Format:\n\n"
    "Sorvan [[/X]...]\n\n"
    "If no configuration file is specified, then Sorvan will use SORVAN.CFG\n"
    "by default.\n";

// Passed to the runs as their clock, so every expected log line carries the stamp 08 Dec 09:05:03
// however long a run takes.
std::tm fixedTime() { return testing_common::fixedTime(2026, 12, 8, 9, 5, 3); }

// The summary of a run that scanned `areas` empty areas.
std::string summaryLines(int areas, const char* lineEnd) {
    std::string out;
    // Only the number of areas varies; the other figures are zero because the areas used contain
    // no messages. The order of the entries is the order in which the lines must appear.
    const std::string figures[] = {"Areas scanned: " + std::to_string(areas),
                                   "Messages examined: 0",
                                   "Hits: 0",
                                   "Copies written: 0",
                                   "Messages deleted: 0",
                                   "Archiver runs: 0",
                                   "Errors: 0"};
    for (const std::string& figure : figures) out += "# 08 Dec 09:05:03 SRVN " + figure + lineEnd;
    return out;
}

// Argument vectors the driver may change in place.
struct Args {
    // The pointers refer to the characters of the strings in storage, so both vectors must live as
    // long as the argument vector is used. A copy of this object would still point into the
    // original's strings.
    explicit Args(std::vector<std::string> words) : storage(std::move(words)) {
        // The program name has to go in before any pointer is taken: inserting at the front moves
        // the other strings, and earlier pointers would no longer be valid.
        storage.insert(storage.begin(), "sorvan");
        for (auto& s : storage) pointers.push_back(s.data());
        // Ends the vector with a null pointer, as main's argv does. argc() counts the strings and
        // so leaves it out: for one option, argc is 2 and pointers has 3 entries.
        pointers.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(storage.size()); }
    char** argv() { return pointers.data(); }
    std::vector<std::string> storage;
    std::vector<char*> pointers;
};

using testing_common::readFile;

// Runs each test in a fresh scratch directory as the working directory.
class ScratchDir : public testing::Test {
protected:
    void SetUp() override {
        // Must be read before the change of directory below, as TearDown uses it to go back.
        saved_ = currentDirectory();
        // The process id keeps test processes running side by side apart, and the test name does
        // the same for tests within one process.
        dir_ = fs::path(testing::TempDir()) /
               ("sorvan_run_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        // A directory left by an earlier process with the same id would otherwise bring old files
        // into the test, and some tests compare the complete list of files.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // A fatal failure here keeps the test body from running, so that relative names such as
        // SORVAN.CFG are not looked up in some other directory.
        ASSERT_TRUE(changeDirectory(dir_.string()));
    }
    void TearDown() override {
        // Leaves the scratch directory before deleting it, so that the process is not left in a
        // removed directory when the next test starts.
        changeDirectory(saved_);
        fs::remove_all(dir_);
    }
    void write(const std::string& name, const std::string& text) {
        // Binary mode writes the line ends exactly as given. The stream is a temporary, closed at
        // the end of this statement, so the text is in the file before a run reads it. Existing
        // content is replaced.
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }

    // Runs the whole program once with the fixed clock and returns its exit status. Each request
    // for free memory gets the same figure; the log reports 2500 less, so the default of 100000
    // shows up as 97500.
    int run(std::vector<std::string> words, uint64_t memory = 100000) {
        Args args(std::move(words));
        // The console is shared by the runs of one test, so it is emptied first and afterwards
        // holds the output of the latest run alone. Tests that call runProgram directly have to do
        // this themselves.
        console_.clear();
        return runProgram(args.argc(), args.argv(), console_, fixedTime, [=] { return memory; });
    }

    std::string saved_;
    fs::path dir_;
    StringConsole console_;
};

// Ends in the opening quote, so a test appends the option and "'!" to it. After that come either
// two line ends or kHint, which brings its own two, and then the usage text.
const std::string kInvalid = "Invalid command-line option: `";
const std::string kHint = " (to name a configuration file, use -c FILE)\n\n";

// The command line `args` read into fresh settings; status -1 when reading
// returned.
struct Parsed {
    // The arguments joined with blanks, shown when an expectation fails to tell which row of a
    // table it was.
    std::string label;
    Settings settings;
    StringConsole console;
    CommandLine line;
    int status = -1;
};

// Settings and console are filled in place, so whatever was applied or printed before a bad option
// is still there after the fatal exit. The line member is assigned only when reading returns;
// after an exit it keeps its initial value.
Parsed parse(const std::vector<std::string>& words) {
    Parsed p;
    for (const auto& w : words) p.label += w + " ";
    Args args(words);
    try {
        p.line = readCommandLine(args.argc(), args.argv(), p.settings, p.console);
    } catch (const FatalExit& e) {
        // Replaces the -1, which lets a table express "no exit" and an exit status in one column.
        p.status = e.status;
    }
    return p;
}

// Rows that end with status 1 still list settings, because options before the bad one stay
// applied: after /D /T /qrs the window is Today and date debugging is on. The message shows a
// slash option with its first letter in upper case, /qrs as /Qrs. The -F warning takes the whole
// line into account: /F alone prints it and leaves switchF false, while /F followed by /y sets the
// switch silently.
TEST(CommandLine, OptionsApplyLeftToRight) {
    struct Case {
        std::vector<std::string> args;
        std::string output;
        int status;  // -1: no exit
        DateWindow window;
        std::string configPath;
        bool dateDebug;
        bool switchF;
    } cases[] = {
        {{}, "", -1, DateWindow::All, "SORVAN.CFG", false, false},
        {{"/c/cfg/my.cfg"}, "", -1, DateWindow::All, "/cfg/my.cfg", false, false},
        {{"-Cother.cfg", "/cthird"}, "", -1, DateWindow::All, "third", false, false},
        {{"/T", "/Y"}, "", -1, DateWindow::Yesterday, "SORVAN.CFG", false, false},
        {{"/Y", "/A"}, "", -1, DateWindow::All, "SORVAN.CFG", false, false},
        {{"-t"}, "", -1, DateWindow::Today, "SORVAN.CFG", false, false},
        {{"/F"},
         "Warning!  -F has no effect if not used in conjunction with -T or -Y!\n",
         -1,
         DateWindow::All,
         "SORVAN.CFG",
         false,
         false},
        {{"/F", "/y"}, "", -1, DateWindow::Yesterday, "SORVAN.CFG", false, true},
        {{"/d"}, "Date debugging mode on!\n\n", -1, DateWindow::All, "SORVAN.CFG", true, false},
        {{"/z"}, kInvalid + "/Z'!\n\n" + kUsage, 1, DateWindow::All, "SORVAN.CFG", false, false},
        {{"/"}, kInvalid + "/'!\n\n" + kUsage, 1, DateWindow::All, "SORVAN.CFG", false, false},
        {{"-"}, kInvalid + "-'!\n\n" + kUsage, 1, DateWindow::All, "SORVAN.CFG", false, false},
        {{"/?"}, kUsage, 1, DateWindow::All, "SORVAN.CFG", false, false},
        {{"/D", "/T", "/qrs"},
         "Date debugging mode on!\n\n" + kInvalid + "/Qrs'!\n\n" + kUsage,
         1,
         DateWindow::Today,
         "SORVAN.CFG",
         true,
         false},
        // A letter that takes no value, followed by more characters, is no
        // option at all: the path of a configuration file is not /T.
        // One that names no file stays an option, with a hint when it
        // looks like a path.
        {{"/tmp/no such/x.cfg"}, kInvalid + "/Tmp/no such/x.cfg'!" + kHint + kUsage, 1, DateWindow::All,
         "SORVAN.CFG", false, false},
        {{"/data/topics.cfg"},
         kInvalid + "/Data/topics.cfg'!" + kHint + kUsage,
         1,
         DateWindow::All,
         "SORVAN.CFG",
         false,
         false},
        {{"/Today"}, kInvalid + "/Today'!\n\n" + kUsage, 1, DateWindow::All, "SORVAN.CFG", false, false},
        {{"/a1"}, kInvalid + "/A1'!\n\n" + kUsage, 1, DateWindow::All, "SORVAN.CFG", false, false},
        {{"/?x"}, kInvalid + "/?x'!\n\n" + kUsage, 1, DateWindow::All, "SORVAN.CFG", false, false},
        // A bare argument names the configuration file; the last one wins.
        {{"SORVAN.CFG"}, "", -1, DateWindow::All, "SORVAN.CFG", false, false},
        {{"topics.cfg", "-y"}, "", -1, DateWindow::Yesterday, "topics.cfg", false, false},
        {{"/F", "bare"},
         "Warning!  -F has no effect if not used in conjunction with -T or -Y!\n",
         -1,
         DateWindow::All,
         "bare",
         false,
         false},
        // GNU forms: the value of -c in the next argument, --config=FILE
        // and --config FILE; "--" ends the options.
        {{"-c", "/etc/fido/t.cfg"}, "", -1, DateWindow::All, "/etc/fido/t.cfg", false, false},
        {{"/C", "-t"}, "", -1, DateWindow::All, "-t", false, false},
        {{"--config=/etc/a.cfg"}, "", -1, DateWindow::All, "/etc/a.cfg", false, false},
        {{"--config", "b.cfg", "--today"}, "", -1, DateWindow::Today, "b.cfg", false, false},
        {{"--config="}, "", -1, DateWindow::All, "", false, false},
        {{"--", "-t"}, "", -1, DateWindow::All, "-t", false, false},
        {{"--yesterday", "--all"}, "", -1, DateWindow::All, "SORVAN.CFG", false, false},
        {{"--yesterday", "-f"}, "", -1, DateWindow::Yesterday, "SORVAN.CFG", false, true},
        {{"--date-debug"}, "Date debugging mode on!\n\n", -1, DateWindow::All, "SORVAN.CFG", true, false},
        {{"-c"}, kInvalid + "-C'!\n\n" + kUsage, 1, DateWindow::All, "SORVAN.CFG", false, false},
        {{"--config"}, kInvalid + "--config'!\n\n" + kUsage, 1, DateWindow::All, "SORVAN.CFG", false, false},
        {{"--today=yes"}, kInvalid + "--today=yes'!\n\n" + kUsage, 1, DateWindow::All, "SORVAN.CFG", false, false},
        {{"--tod"}, kInvalid + "--tod'!\n\n" + kUsage, 1, DateWindow::All, "SORVAN.CFG", false, false},
        {{"--Today"}, kInvalid + "--Today'!\n\n" + kUsage, 1, DateWindow::All, "SORVAN.CFG", false, false},
        {{"-N"}, "", -1, DateWindow::New, "SORVAN.CFG", false, false},
        {{"/n"}, "", -1, DateWindow::New, "SORVAN.CFG", false, false},
        {{"-n"}, "", -1, DateWindow::All, "SORVAN.CFG", false, false},  // the dry run
        {{"/N", "/F"},
         "Warning!  -F has no effect if not used in conjunction with -T or -Y!\n",
         -1,
         DateWindow::New,
         "SORVAN.CFG",
         false,
         false},
        {{"--new-from=2026-12-01", "/Y"}, "", -1, DateWindow::Yesterday, "SORVAN.CFG", false, false},
        {{"--new-from", "2026-12-01"}, "", -1, DateWindow::New, "SORVAN.CFG", false, false},
        {{"--new-from=2026-02-30"},
         kInvalid + "--new-from=2026-02-30'!\n\n" + kUsage,
         1,
         DateWindow::New,
         "SORVAN.CFG",
         false,
         false},
        {{"/Nx"}, kInvalid + "/Nx'!\n\n" + kUsage, 1, DateWindow::All, "SORVAN.CFG", false, false},
    };
    for (auto& c : cases) {
        const Parsed p = parse(c.args);
        EXPECT_EQ(p.console.text(), c.output) << p.label;
        EXPECT_EQ(p.status, c.status) << p.label;
        EXPECT_EQ(p.settings.dateWindow, c.window) << p.label;
        // Compared for failing rows too: a refused argument such as /data/topics.cfg must not have
        // replaced the default name.
        EXPECT_EQ(p.settings.configPath, c.configPath) << p.label;
        EXPECT_EQ(p.settings.dateDebug, c.dateDebug) << p.label;
        EXPECT_EQ(p.settings.switchF, c.switchF) << p.label;
    }
}

// Case matters after a single dash: -n is the dry run and -N the date window. A bundle counts as a
// whole: -nz ends with status 1 and dryRun still false, so the valid n in front of the bad letter
// must not have been applied.
TEST(CommandLine, DryRunExplainAndCheck) {
    struct Case {
        std::vector<std::string> args;
        bool dryRun;
        ExplainMode explain;
        bool check;
        int status;  // -1: no exit
    } cases[] = {
        {{"-n"}, true, ExplainMode::Off, false, -1},
        {{"--dry-run"}, true, ExplainMode::Off, false, -1},
        {{"-N"}, false, ExplainMode::Off, false, -1},  // the new window
        {{"/X"}, false, ExplainMode::Hits, false, -1},
        {{"-x"}, false, ExplainMode::Hits, false, -1},
        {{"--explain"}, false, ExplainMode::Hits, false, -1},
        {{"--explain=all", "-n"}, true, ExplainMode::All, false, -1},
        {{"--explain=some"}, false, ExplainMode::Off, false, 1},
        {{"--check", "/P"}, false, ExplainMode::Off, true, -1},
        // Letters without values after one '-' are a bundle; '/' forms
        // and letters that take values are not.
        {{"-nx"}, true, ExplainMode::Hits, false, -1},
        {{"-xn"}, true, ExplainMode::Hits, false, -1},
        {{"/nx"}, false, ExplainMode::Off, false, 1},
        {{"-nz"}, false, ExplainMode::Off, false, 1},
        {{"-nc"}, false, ExplainMode::Off, false, 1},
        {{"-n-"}, false, ExplainMode::Off, false, 1},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.args);
        // The settings are compared for the refused rows as well, which is what shows that a bad
        // bundle changed nothing.
        EXPECT_EQ(p.status, c.status) << p.label;
        EXPECT_EQ(p.settings.dryRun, c.dryRun) << p.label;
        EXPECT_EQ(p.settings.explain, c.explain) << p.label;
        EXPECT_EQ(p.settings.checkOnly, c.check) << p.label;
    }
}

// Help and version come back as an action with no exit, so their rows expect status -1 and an
// empty console; the printing is left to the caller. configNamed tells an explicit choice from the
// default: -cSORVAN.CFG sets it although the name is the default one.
TEST(CommandLine, LetterAndLongFormsSetTheSameSwitches) {
    struct Case {
        std::vector<std::string> args;
        bool compiled;
        bool quiet;
        bool named;
        CommandLineAction action;
    } cases[] = {
        {{}, false, false, false, CommandLineAction::Run},
        {{"/P"}, true, false, false, CommandLineAction::Run},
        {{"--compiled"}, true, false, false, CommandLineAction::Run},
        {{"-q"}, false, true, false, CommandLineAction::Run},
        {{"/Q"}, false, true, false, CommandLineAction::Run},
        {{"--quiet", "x.cfg"}, false, true, true, CommandLineAction::Run},
        {{"-cSORVAN.CFG"}, false, false, true, CommandLineAction::Run},
        {{"-h"}, false, false, false, CommandLineAction::Help},
        {{"--help", "/x"}, false, false, false, CommandLineAction::Help},  // reading stops at --help
        {{"-p", "--version"}, true, false, false, CommandLineAction::Version},
        {{"-qp"}, true, true, false, CommandLineAction::Run},
        {{"-pqh", "/x"}, true, true, false, CommandLineAction::Help},
    };
    // The long options without a letter.
    for (const auto& [arg, explain] : std::vector<std::pair<std::string, ExplainMode>>{
             {"--explain", ExplainMode::Hits}, {"--explain=all", ExplainMode::All}}) {
        // The two switches that follow must still take effect, so an --explain value must not
        // swallow the next argument.
        const Parsed p = parse({arg, "--check", "--dry-run"});
        EXPECT_EQ(p.status, -1) << arg;
        EXPECT_EQ(p.settings.explain, explain) << arg;
        // Both members belong together here; a failure of either one is reported under the same
        // argument.
        EXPECT_TRUE(p.settings.checkOnly && p.settings.dryRun) << arg;
    }
    // An unknown value and a value given to a switch that takes none are refused alike, and even
    // an empty value after the equals sign counts as one. Long options appear in the message
    // exactly as typed.
    for (const char* bad : {"--explain=some", "--check=all", "--dry-run="})
        EXPECT_EQ(parse({bad}).console.text(), kInvalid + bad + "'!\n\n" + kUsage) << bad;
    for (auto& c : cases) {
        const Parsed p = parse(c.args);
        EXPECT_EQ(p.status, -1) << p.label;
        EXPECT_EQ(p.console.text(), "") << p.label;
        EXPECT_EQ(p.settings.useCompiled, c.compiled) << p.label;
        EXPECT_EQ(p.settings.quiet, c.quiet) << p.label;
        EXPECT_EQ(p.line.configNamed, c.named) << p.label;
        EXPECT_EQ(p.line.action, c.action) << p.label;
    }
}

// A bare '/' argument that names a regular file is the configuration
// file; the arguments themselves are never changed.
TEST_F(ScratchDir, CommandLineTakesAnAbsolutePathAndLeavesArgvAlone) {
    // An absolute path starts with '/', the same character that starts an option, so only the
    // existence of a regular file at that path can tell the two apart.
    const std::string file = (dir_ / "t.cfg").string();
    testing_common::writeFile(file, "");
    // A directory with a name that looks like a configuration file: existing is not enough, so
    // this one has to be refused with status 1.
    fs::create_directory(dir_ / "sub.cfg");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string configPath;
    } cases[] = {
        {{file}, -1, file},
        {{"-q", file, "/t"}, -1, file},
        {{(dir_ / "sub.cfg").string()}, 1, "SORVAN.CFG"},  // a directory stays an option
        {{(dir_ / "none.cfg").string()}, 1, "SORVAN.CFG"},
    };
    for (const Case& c : cases) {
        Args args(c.args);
        // A separate copy is needed because the argument pointers lead straight into args.storage;
        // a change made through argv would alter that storage and go unnoticed if it were compared
        // with itself.
        const std::vector<std::string> before = args.storage;
        Settings settings;
        StringConsole console;
        int status = -1;
        try {
            readCommandLine(args.argc(), args.argv(), settings, console);
        } catch (const FatalExit& e) {
            status = e.status;
        }
        EXPECT_EQ(status, c.status) << c.args[0];
        EXPECT_EQ(settings.configPath, c.configPath) << c.args[0];
        // Starts at 0 so that the program name is compared as well. The pointers are read again
        // after the call, which also covers a pointer that was redirected.
        for (size_t k = 0; k < before.size(); ++k) EXPECT_STREQ(args.argv()[k], before[k].c_str()) << c.args[0];
    }
    // The messages show option letters in upper case, so lower-case arguments are what would
    // reveal a conversion done in place. The last one names no file and forces the error message
    // to be built.
    Args lower({"/t", "-qn", "/cfile", "/tmp/no such/x.cfg"});
    Settings settings;
    StringConsole console;
    EXPECT_THROW(readCommandLine(lower.argc(), lower.argv(), settings, console), FatalExit);
    // Index 0 is the program name added by Args, so the first option is at 1 and the refused path
    // at 4.
    EXPECT_STREQ(lower.argv()[1], "/t");
    EXPECT_STREQ(lower.argv()[3], "/cfile");
    EXPECT_STREQ(lower.argv()[4], "/tmp/no such/x.cfg");
}

// Each form is searched for with a line end and two blanks before it and a blank after it. It
// therefore has to start a line of the list and be complete: "/N, -N, --new" is not satisfied by a
// line that goes on with "--new-from".
TEST(CommandLine, HelpListsEveryOptionInBothForms) {
    StringConsole console;
    printHelp(console);
    const std::string& text = console.text();
    // rfind with position 0 can match only at the very beginning, so this is a test for "starts
    // with" that does not search the rest of the text.
    EXPECT_EQ(text.rfind(kUsage, 0), 0u) << text;
    for (const char* form : {"/A, -a, --all", "/N, -N, --new", "--new-from=DATE", "/C, -c FILE, --config=FILE",
                             "/D, -d, --date-debug", "/F, -f", "/P, -p, --compiled", "/Q, -q, --quiet",
                             "/T, -t, --today", "/Y, -y, --yesterday", "/H, -h, --help", "--version", "/?, -?",
                             "--wait[=SECONDS]"})
        EXPECT_NE(text.find("\n  " + std::string(form) + " "), std::string::npos) << form << "\n" << text;
}

// Only a dot after the last slash starts an extension: x.y.z becomes x.y.DAT, but /a.b/topics
// keeps its directory and gets .DAT appended. The compiled file's extension is in upper case even
// for a lower-case configuration name, which makes a difference where file names are
// case-sensitive. An empty name yields the bare extension.
TEST(CommandLine, CompiledStateAndLockPathsReplaceTheExtension) {
    struct Case {
        const char* config;
        const char* compiled;
        const char* state;
        const char* lock;
    } cases[] = {
        {"SORVAN.CFG", "SORVAN.DAT", "SORVAN.new", "SORVAN.lck"},
        {"sorvan.cfg", "sorvan.DAT", "sorvan.new", "sorvan.lck"},
        {"/etc/fido/topics", "/etc/fido/topics.DAT", "/etc/fido/topics.new", "/etc/fido/topics.lck"},
        {"/cfg/my.cfg", "/cfg/my.DAT", "/cfg/my.new", "/cfg/my.lck"},
        {"/a.b/topics", "/a.b/topics.DAT", "/a.b/topics.new", "/a.b/topics.lck"},
        {"x.y.z", "x.y.DAT", "x.y.new", "x.y.lck"},
        {".cfg", ".DAT", ".new", ".lck"},
        {"", ".DAT", ".new", ".lck"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compiledPathFor(c.config), c.compiled) << c.config;
        EXPECT_EQ(statePathFor(c.config), c.state) << c.config;
        EXPECT_EQ(lockPathFor(c.config), c.lock) << c.config;
    }
}

// In the seconds column -1 stands for --wait without a number, which is why --wait=60 followed by
// --wait ends at -1 and why --wait=-1 must be refused. The largest accepted value is 2147483647,
// the maximum of a 32-bit signed integer; one more is an error and does not wrap round.
TEST(CommandLine, WaitTakesItsSecondsAfterAnEqualsSignOnly) {
    struct Case {
        std::vector<std::string> args;
        int status;  // -1: no exit
        bool wait;
        int32_t seconds;
        const char* config;  // the configuration named, or null
    } cases[] = {
        {{}, -1, false, -1, nullptr},
        {{"--wait"}, -1, true, -1, nullptr},
        {{"--wait=0"}, -1, true, 0, nullptr},
        {{"--wait=90"}, -1, true, 90, nullptr},
        {{"--wait=2147483647"}, -1, true, 2147483647, nullptr},
        {{"--wait=60", "--wait"}, -1, true, -1, nullptr},  // the later one counts
        // A bare argument after --wait is the configuration, not seconds.
        {{"--wait", "30"}, -1, true, -1, "30"},
        {{"--wait", "-c", "x.cfg"}, -1, true, -1, "x.cfg"},
        {{"--wait="}, 1, true, -1, nullptr},
        {{"--wait=-1"}, 1, true, -1, nullptr},
        {{"--wait=1s"}, 1, true, -1, nullptr},
        {{"--wait=2147483648"}, 1, true, -1, nullptr},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.args);
        EXPECT_EQ(p.status, c.status) << p.label;
        // For refused rows only the status and the message count; their wait, seconds and config
        // columns are fillers that are not compared.
        if (c.status >= 0) {
            // The bad argument is the last one in each of these rows, so back() is the text the
            // message has to quote.
            EXPECT_EQ(p.console.text(), kInvalid + c.args.back() + "'!\n\n" + kUsage) << p.label;
            continue;
        }
        EXPECT_EQ(p.settings.lockWait, c.wait) << p.label;
        EXPECT_EQ(p.settings.lockWaitSeconds, c.seconds) << p.label;
        EXPECT_EQ(p.line.configNamed, c.config != nullptr) << p.label;
        // The path is compared only where the row names one, since a null pointer must not be
        // compared with a string.
        if (c.config) {
            EXPECT_EQ(p.settings.configPath, c.config) << p.label;
        }
    }
}

// The packed value has the day in the low 5 bits, the month in the next 4 and the years since 1980
// from bit 9 up. 2026-12-01 gives 1 + 12*32 + 46*512 = 23937. Seven bits hold 0 to 127 years,
// hence the limits 1980 and 2107. 2024 has a 29 February, but 2100 has none, as a century year not
// divisible by 400. The text must have the exact form with two-digit month and day, and nothing
// after it.
TEST(CommandLine, NewFromDates) {
    struct Case {
        const char* text;
        bool valid;
        uint16_t dosDate;
    } cases[] = {
        {"2026-12-01", true, static_cast<uint16_t>(1 | 12 << 5 | 46 << 9)},
        {"1980-01-01", true, static_cast<uint16_t>(1 | 1 << 5)},
        {"2107-12-31", true, static_cast<uint16_t>(31 | 12 << 5 | 127 << 9)},
        {"2024-02-29", true, static_cast<uint16_t>(29 | 2 << 5 | 44 << 9)},
        {"2026-02-29", false, 0},
        {"2100-02-29", false, 0},
        {"2026-04-31", false, 0},
        {"2026-13-01", false, 0},
        {"2026-00-10", false, 0},
        {"1979-12-31", false, 0},
        {"2108-01-01", false, 0},
        {"2026-1-01", false, 0},
        {"2026/12/01", false, 0},
        {"2026-12-01x", false, 0},
        {"+026-12-01", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        // Set afresh for each row, so a date stored by an earlier row cannot make a later one
        // pass.
        uint16_t date = 0;
        EXPECT_EQ(parseNewFromDate(c.text, date), c.valid) << c.text;
        // For an invalid text only the false result is required; what the output variable holds
        // then is left open.
        if (c.valid) {
            EXPECT_EQ(date, c.dosDate) << c.text;
        }
    }
}

using RunProgram = ScratchDir;

const char* const kBanner = "\nSORVAN 1.11  Topical message searching and extraction system\n";

// From the option error onward the output is compared exactly. This shows that the end line is
// printed even after a fatal exit, and that no begin line comes between.
TEST_F(RunProgram, BadOptionShowsUsageAndEndLine) {
    EXPECT_EQ(run({"/z"}), 1);
    const std::string& out = console_.text();
    ASSERT_EQ(out.rfind(kBanner, 0), 0u) << out;
    // Banner, two notice lines and an empty line, then the option error.
    size_t afterBanner = out.find("\n\n", std::string(kBanner).size());
    // Must stop the test here: npos + 2 would wrap round to 1, and the comparison below would run
    // on the wrong part of the text.
    ASSERT_NE(afterBanner, std::string::npos);
    EXPECT_EQ(out.substr(afterBanner + 2), std::string("Invalid command-line option: `/Z'!\n\n") + kUsage +
                                               "+ 08 Dec 09:05:03 SRVN end, Sorvan v1.11\n\n");
}

// The name is quoted as it was given after /c, and the usage text follows it, as for a bad option.
// The run still closes with the end line.
TEST_F(RunProgram, MissingConfigurationFile) {
    EXPECT_EQ(run({"/cnothere.cfg"}), 1);
    const std::string& out = console_.text();
    EXPECT_NE(out.find(std::string("Error opening configuration file `nothere.cfg' for read!\n\n") + kUsage +
                       "+ 08 Dec 09:05:03 SRVN end, Sorvan v1.11\n\n"),
              std::string::npos)
        << out;
}

TEST_F(RunProgram, EmptyConfigurationRunsOnePass) {
    write("SORVAN.CFG", "; nothing configured\n");
    // Uses a figure other than the default, so that the reported 197500 (200000 less 2500) shows
    // the value comes from the memory function that was passed in.
    EXPECT_EQ(run({}, 200000), 0);
    const std::string& out = console_.text();
    size_t begin = out.find("+ 08 Dec");
    // Needed before substr, which would throw if the begin line was not found.
    ASSERT_NE(begin, std::string::npos) << out;
    // Compares everything from the begin line to the end of the output, so an additional line
    // anywhere in a run without areas is a failure.
    EXPECT_EQ(out.substr(begin),
              "+ 08 Dec 09:05:03 SRVN begin, Sorvan v1.11\n"
              "# 08 Dec 09:05:03 SRVN Available memory: 197500\n" +
                  summaryLines(0, "\n") + "+ 08 Dec 09:05:03 SRVN end, Sorvan v1.11\n\n");
    // No log statement: no log file is made; the run lock's file stays.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename().string());
    // Comparing the complete set also catches files that should not have been made, such as a
    // compiled file when /P was not given.
    EXPECT_EQ(names, (std::set<std::string>{"SORVAN.CFG", "SORVAN.lck"}));
}

TEST_F(RunProgram, LogReceivesTheEndOfANormalRun) {
    write("topics.cfg", "log sorvan.log\n");
    EXPECT_EQ(run({"/ctopics.cfg"}), 0);
    // The log starts with the begin line; the banner and the notice lines go to the console only.
    EXPECT_EQ(readFile(dir_ / "sorvan.log"),
              "+ 08 Dec 09:05:03 SRVN begin, Sorvan v1.11\n"
              "# 08 Dec 09:05:03 SRVN Available memory: 97500\n" +
                  summaryLines(0, "\n") + "+ 08 Dec 09:05:03 SRVN end, Sorvan v1.11\n\n");
}

// A help run must print exactly what printHelp prints, with no banner before it and no end line
// after it. /? is an older form with a different result: status 1 and the usual frame around the
// usage text.
TEST_F(RunProgram, HelpAndVersionEndWithStatusZero) {
    StringConsole help;
    printHelp(help);
    for (const char* arg : {"--help", "-h", "/H"}) {
        EXPECT_EQ(run({arg}), 0) << arg;
        EXPECT_EQ(console_.text(), help.text()) << arg;
    }
    EXPECT_EQ(run({"--version"}), 0);
    EXPECT_EQ(console_.text(), "sorvan 1.11\n");
    // "/?" keeps its output and status: banner, usage text, end line.
    EXPECT_EQ(run({"/?"}), 1);
    EXPECT_EQ(console_.text().rfind(kBanner, 0), 0u);
    EXPECT_NE(console_.text().find(std::string(kUsage) + "+ 08 Dec 09:05:03 SRVN end"), std::string::npos);
}

// Both configurations exist and each names a different log, so the log that appears tells which of
// the two was read.
TEST_F(RunProgram, BareArgumentNamesTheConfiguration) {
    write("topics.cfg", "log named.log\n");
    write("SORVAN.CFG", "log default.log\n");
    EXPECT_EQ(run({"topics.cfg"}), 0) << console_.text();
    EXPECT_TRUE(fs::exists(dir_ / "named.log"));
    EXPECT_FALSE(fs::exists(dir_ / "default.log"));
}

// The steps build on each other: the compiled file made by the first run with /P is still there
// for the later one, when both texts have been removed.
TEST_F(RunProgram, LowerCaseDefaultWhenSorvanCfgIsMissing) {
    write("sorvan.cfg", "log lower.log\n");
    EXPECT_EQ(run({"/P"}), 0) << console_.text();
    EXPECT_TRUE(fs::exists(dir_ / "lower.log"));
    // The compiled file takes its name from the file that was actually found, sorvan.cfg, and not
    // from the default SORVAN.CFG.
    EXPECT_TRUE(fs::exists(dir_ / "sorvan.DAT"));
    // SORVAN.CFG, once there, is the default again.
    write("SORVAN.CFG", "log upper.log\n");
    EXPECT_EQ(run({}), 0) << console_.text();
    EXPECT_TRUE(fs::exists(dir_ / "upper.log"));
    // The lower-case compiled file alone, with /P.
    fs::remove(dir_ / "SORVAN.CFG");
    fs::remove(dir_ / "sorvan.cfg");
    // The log of the first run has to go, or the check after the next run would pass without that
    // run having done anything.
    fs::remove(dir_ / "lower.log");
    EXPECT_EQ(run({"/P"}), 0) << console_.text();
    EXPECT_TRUE(fs::exists(dir_ / "lower.log"));
    // Nothing at all: the message names the specified default.
    EXPECT_EQ(run({}), 1);
    EXPECT_NE(console_.text().find("Error opening configuration file `SORVAN.CFG' for read!"), std::string::npos)
        << console_.text();
}

TEST_F(RunProgram, QuietConsoleShowsOnlyErrors) {
    fs::create_directory(dir_ / "area");
    write("SORVAN.CFG", "log sorvan.log\narea area\n\narea missing\n");
    // One area exists and one does not. The run goes past the missing one and ends with status 6,
    // so there are errors to show while the ordinary progress lines must stay away.
    EXPECT_EQ(run({"-q"}), 6);
    // The configuration says just "missing", but the messages give the full path below the working
    // directory.
    const std::string missing = (dir_ / "missing").string();
    EXPECT_EQ(console_.text(), "Error!  Message area `" + missing +
                                   "' does not exist!\n"
                                   "! 08 Dec 09:05:03 SRVN Error opening message area `" +
                                   missing + "'!\n");
    // The log is unchanged by -q.
    const std::string quietLog = readFile(dir_ / "sorvan.log");
    // The second run has to start without a log as the first did, so that the two files can be
    // compared whole; the fixed clock makes their time stamps equal.
    fs::remove(dir_ / "sorvan.log");
    EXPECT_EQ(run({}), 6);
    EXPECT_EQ(readFile(dir_ / "sorvan.log"), quietLog);
    EXPECT_NE(quietLog.find("SRVN end"), std::string::npos);
    // A clean quiet run prints nothing at all.
    write("SORVAN.CFG", "area area\n");
    EXPECT_EQ(run({"--quiet"}), 0);
    EXPECT_EQ(console_.text(), "");
}

TEST_F(RunProgram, ErrorsThatTheRunWentPastEndWithStatusSix) {
    fs::create_directory(dir_ / "area");
    struct Case {
        const char* config;
        int status;
    } cases[] = {
        {"area area\n", 0},
        {"area missing\n", 6},                // an area that does not exist
        {"bogus statement\narea area\n", 6},  // an invalid value reading went past
        {"multipass 0\narea area\n", 6},
        {"area area\nSA \"x\" out.txt\n", 6},  // flag A without an archiver: a '!' report
    };
    // Each row overwrites the configuration and starts a new run, so an error counted in one run
    // must not carry over: a correct configuration has to give 0 and the faulty ones 6.
    for (const auto& c : cases) {
        write("SORVAN.CFG", c.config);
        EXPECT_EQ(run({}), c.status) << c.config << console_.text();
    }
}

TEST_F(RunProgram, UnopenableLogIsFatal) {
    write("SORVAN.CFG", "log nodir/sorvan.log\n");
    // Status 4, unlike the 6 of errors a run goes past. A log that was asked for but cannot be
    // opened stops the run.
    EXPECT_EQ(run({}), 4);
    const std::string& out = console_.text();
    EXPECT_NE(out.find("Fatal error opening Sorvan log file `nodir/sorvan.log': No such file or directory!\n"
                       "+ 08 Dec 09:05:03 SRVN end, Sorvan v1.11\n\n"),
              std::string::npos)
        << out;
    // The log is opened before the begin line is reported, so a run that fails there has an end
    // line without a begin line.
    EXPECT_EQ(out.find("begin"), std::string::npos);
}

TEST_F(RunProgram, FatalExitRemovesOnlyFiles) {
    // The batch file and compiled file names may name directories by
    // mistake: the exit handler removes half-written files, never those.
    write("SORVAN.CFG", "arcbatch arcdir\nlog nodir/sorvan.log\n");
    // Stands where the batch file would be. The unopenable log then forces the fatal exit that
    // removes the listed files.
    fs::create_directory(dir_ / "arcdir");
    EXPECT_EQ(run({}), 4);
    EXPECT_TRUE(fs::is_directory(dir_ / "arcdir"));

    // The same for the compiled file's name, with the exit handler called directly on a list set
    // by hand, so that no run is needed to bring it about.
    fs::create_directory(dir_ / "SORVAN.DAT");
    Program p(console_, fixedTime, [] { return 100000; });
    p.removeAtExit = {"SORVAN.DAT"};
    runExitHandler(p);
    EXPECT_TRUE(fs::is_directory(dir_ / "SORVAN.DAT"));
}

TEST_F(RunProgram, WorkingDirectoryThatCannotBeNamedIsKept) {
    // The working directory was removed before the run: it cannot be
    // saved by name, and restoring must not move the run elsewhere.
    write("topics.cfg", "; nothing\n");
    fs::create_directory(dir_ / "gone");
    ASSERT_TRUE(changeDirectory((dir_ / "gone").string()));
    fs::remove(dir_ / "gone");
    char buffer[4096];
    // Some systems still report a name for a removed directory. The situation to be tested does
    // not arise there, so the test is skipped and not failed.
    if (::getcwd(buffer, sizeof buffer) != nullptr) GTEST_SKIP() << "a removed directory still has a name here";
    // The configuration needs its absolute path, since a relative name cannot be found from a
    // directory that no longer exists.
    EXPECT_EQ(run({"/c" + (dir_ / "topics.cfg").string()}), 0);
    // The directory must still have no name after the run. If getcwd succeeds, the process was
    // moved, and the buffer then holds the place it ended up in.
    EXPECT_EQ(::getcwd(buffer, sizeof buffer), nullptr) << "moved to " << buffer;
}

TEST_F(RunProgram, SplitRunReportsEveryPass) {
    fs::create_directory(dir_ / "one");
    fs::create_directory(dir_ / "two");
    write("SORVAN.CFG", "log sorvan.log\nmultipass 64000\nnetarea one\n\nnetarea two\n");
    // The reader asks at every area line, the driver twice a pass (the
    // figure reported and the work buffer): memory is short at "two".
    const std::vector<uint64_t> figures = {100000, 0, 100000, 90000, 100000, 100000, 100000};
    // Counts the figures handed out. The 0 is the answer at area "two" and splits the run there;
    // both driver requests reported in the log get 100000, shown as 97500 for each pass.
    size_t calls = 0;
    Args args({});
    const int status = runProgram(args.argc(), args.argv(), console_, fixedTime,
                                  [&]() -> uint64_t { return calls < figures.size() ? figures[calls++] : 100000; });
    EXPECT_EQ(status, 0);
    const std::string one = (dir_ / "one").string(), two = (dir_ / "two").string();
    const std::string out = console_.text();
    // One begin line and one summary cover both passes: the areas scanned add up to 2, while the
    // memory line appears once per pass with its number.
    const std::string log =
        "+ 08 Dec 09:05:03 SRVN begin, Sorvan v1.11\n"
        "# 08 Dec 09:05:03 SRVN Pass #1 - Available memory: 97500\n"
        ": 08 Dec 09:05:03 SRVN Processing area " +
        one +
        "\n"
        "# 08 Dec 09:05:03 SRVN Pass #2 - Available memory: 97500\n"
        ": 08 Dec 09:05:03 SRVN Processing area " +
        two + "\n" + summaryLines(2, "\n");
    EXPECT_NE(out.find(log + "+ 08 Dec 09:05:03 SRVN end, Sorvan v1.11\n\n"), std::string::npos) << out;
    // The log holds the same lines, byte for byte.
    EXPECT_EQ(readFile(dir_ / "sorvan.log"), log + "+ 08 Dec 09:05:03 SRVN end, Sorvan v1.11\n\n");
    // The whole list was used up, so each figure reached the request it was meant for. Once it is
    // used up, the lambda answers 100000 without counting further.
    EXPECT_EQ(calls, figures.size());
}

TEST_F(RunProgram, SplitRunWritesAndLoadsTheCompiledFilePassByPass) {
    fs::create_directory(dir_ / "one");
    fs::create_directory(dir_ / "two");
    write("SORVAN.CFG", "log sorvan.log\nmultipass 64000\nnetarea one\n\nnetarea two\n");
    // Memory is short at "two" for the reader and, a thousand bytes more
    // careful, for the loader alike.
    const std::vector<uint64_t> figures = {100000, 0, 100000, 90000, 100000, 100000, 100000};
    auto runWithFigures = [&] {
        // Local to the lambda, so the second run gets the same sequence of figures from the start,
        // although it loads the compiled file and does not read the text.
        size_t calls = 0;
        Args args({"/P"});
        const int status = runProgram(args.argc(), args.argv(), console_, fixedTime,
                                      [&]() -> uint64_t { return calls < figures.size() ? figures[calls++] : 100000; });
        EXPECT_EQ(calls, figures.size());
        return status;
    };
    ASSERT_EQ(runWithFigures(), 0) << console_.text();
    const std::string written = readFile(dir_ / "sorvan.log");
    const std::string compiled = readFile(dir_ / "SORVAN.DAT");
    // Guards the access to byte 28 below; a shorter file ends the test here.
    ASSERT_GT(compiled.size(), 29u);
    EXPECT_EQ(compiled[28], 2);
    EXPECT_NE(written.find("Pass #2"), std::string::npos);

    // The second run loads (the text is broken now, but older) and splits
    // at the same place.
    write("SORVAN.CFG", "netarea one\nTQ \"x\" o\n");
    // An old time makes the text older than the compiled file, and that is the condition for
    // loading the compiled one. Right after the write above, the text would be the newer of the
    // two.
    ASSERT_TRUE(testing_common::setFileTime("SORVAN.CFG", 1000000000));
    fs::remove(dir_ / "sorvan.log");
    console_.clear();
    ASSERT_EQ(runWithFigures(), 0) << console_.text();
    // Equal logs mean that the loaded run had the same passes, areas and memory figures. The
    // comparison below adds that the compiled file came through the load unchanged.
    EXPECT_EQ(readFile(dir_ / "sorvan.log"), written);
    EXPECT_EQ(readFile(dir_ / "SORVAN.DAT"), compiled);
}

TEST_F(RunProgram, LeftoverBatchFileIsReplaced) {
    write("SORVAN.CFG", "arcbatch arc.bat\n");
    write("arc.bat", "old commands\n");
    // A normal end keeps the batch file, in contrast to a fatal exit, which removes it.
    EXPECT_EQ(run({}), 0);
    // The batch file of this run holds only its first line, and it is kept.
    EXPECT_EQ(readFile(dir_ / "arc.bat"), "#!/bin/sh\n");
}

// Calls the handler without a run before it, so its effects stand alone: the end line is written,
// the log is closed and the listed files are deleted.
TEST_F(RunProgram, ExitHandlerDeletesWhatTheProgramListed) {
    write("arc.bat", "#!/bin/sh\n");
    write("SORVAN.DAT", "half");
    write("sorvan.log", "");
    Program p(console_, fixedTime, [] { return 100000; });
    p.removeAtExit = {"arc.bat"};
    ASSERT_TRUE(p.reporter.openLog("sorvan.log"));
    runExitHandler(p);
    EXPECT_FALSE(p.reporter.logOpen());
    EXPECT_TRUE(fs::exists(dir_ / "SORVAN.DAT")) << "a file not listed stays";
    EXPECT_FALSE(fs::exists(dir_ / "arc.bat"));
    // The list is emptied too, so the names are not taken up again if the handler is called once
    // more.
    EXPECT_TRUE(p.removeAtExit.empty());
    // A fatal exit inside a pass: "+end" reaches the log too.
    EXPECT_EQ(readFile(dir_ / "sorvan.log"), "+ 08 Dec 09:05:03 SRVN end, Sorvan v1.11\n\n");
}

// What a run lists: a compiled file being rebuilt and the batch file, until
// the run ends; a dry run and a check list nothing.
TEST_F(RunProgram, FatalExitRemovesTheHalfBuiltFilesOfARun) {
    struct Case {
        std::vector<std::string> args;
        int status;
        bool removed;
    // A dry run opens no log; it warns that the run could not.
    } cases[] = {{{"/P"}, 4, true}, {{"/P", "--dry-run"}, 6, false}};
    // Both rows use the same faulty log. The real run stops with status 4 and loses its batch
    // file; the dry run ends with 6 and must leave the existing batch file alone.
    for (const auto& c : cases) {
        // A log that cannot be opened ends the run after the configuration
        // was read and stored.
        write("SORVAN.CFG", "arcbatch arc.bat\nlog nodir/sorvan.log\n");
        // Written again for each row because the first one ends with the file removed.
        write("arc.bat", "#!/bin/sh\n");
        // Makes sure that a compiled file found afterwards could come only from this run.
        fs::remove(dir_ / "SORVAN.DAT");
        EXPECT_EQ(run(c.args), c.status);
        EXPECT_FALSE(fs::exists(dir_ / "SORVAN.DAT")) << "removed, or never written in a dry run";
        EXPECT_EQ(fs::exists(dir_ / "arc.bat"), !c.removed) << c.args.size();
    }
    // A run that ends normally keeps both.
    write("SORVAN.CFG", "arcbatch arc.bat\n");
    // The counterpart without the faulty log, which shows that the removals above belong to the
    // fatal exit and not to every end of a run.
    EXPECT_EQ(run({"/P"}), 0) << console_.text();
    EXPECT_TRUE(fs::exists(dir_ / "SORVAN.DAT"));
    EXPECT_TRUE(fs::exists(dir_ / "arc.bat"));
}

// Memory runs out in the middle of a pass (the probe of the memory figure
// is the first thing after the log opens): the out-of-memory report, the
// end line and everything before them reach the log, and the run ends
// with status 3, although reporting itself finds no memory.
TEST_F(RunProgram, ExhaustedMemoryStillReachesTheExitHandler) {
    write("SORVAN.CFG", "log sorvan.log\narcbatch arc.bat\n");
    write("arc.bat", "#!/bin/sh\n");
    Args args({});
    testing_util::FixedConsole console;
    int status = -1;
    bool escaped = false;
    try {
        status = runProgram(args.argc(), args.argv(), console, fixedTime, []() -> uint64_t {
            // The flag is raised only inside the probe, so that reading the configuration and
            // opening the log still find memory. From here on, reporting and the exit handler have
            // to manage without any.
            testing_util::failAllocations = true;
            throw std::bad_alloc();
        });
    } catch (...) {
        // The flag is noted and not asserted at once, since allocations are still failing at this
        // point. The run must turn the exception into status 3 and let nothing out.
        escaped = true;
    }
    // Must come before the first expectation: the checks and readFile allocate memory themselves,
    // and the flag would also carry over into later tests.
    testing_util::failAllocations = false;
    EXPECT_FALSE(escaped);
    EXPECT_EQ(status, 3);
    // Begin, report and end follow one another, with no memory line between them, because the
    // probe that supplies its figure is where the memory ran out.
    EXPECT_EQ(readFile(dir_ / "sorvan.log"),
              "+ 08 Dec 09:05:03 SRVN begin, Sorvan v1.11\n"
              "! 08 Dec 09:05:03 SRVN Ran out of memory!\n\n"
              "+ 08 Dec 09:05:03 SRVN end, Sorvan v1.11\n\n");
    // The fatal exit removes the batch file, which may be incomplete.
    EXPECT_FALSE(fs::exists(dir_ / "arc.bat"));
    // The console must show the same report and end line as the log. They are searched for inside
    // the text because the banner and other lines come first.
    const std::string out = console.text();
    EXPECT_NE(out.find("! 08 Dec 09:05:03 SRVN Ran out of memory!\n\n+ 08 Dec 09:05:03 SRVN end, Sorvan v1.11\n\n"),
              std::string::npos)
        << out;
}

}  // namespace
}  // namespace sorvan
