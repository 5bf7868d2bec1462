/*
 * Feeds configuration texts to the reader through a Harness and compares the exit status, the
 * console text and the settings that result. The table tests flatten the settings into one string,
 * so that a row names only the fields it expects to differ from the defaults. Single tests then
 * look at state such a dump cannot show: the line count, the flag for pending passes and the
 * resume offset. The last group works with real files in a temporary directory, to check how a
 * configuration name is turned into a file to open.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.h"

namespace sorvan::test {
namespace {

// Fields are joined by '|', and log comes first with no bar before it; with() depends on that
// layout. The two origin flags are printed as adjacent digits, so "origin=01" means noprint is set
// and noscan is not.
std::string dumpSettings(const Settings& s) {
    return "log=" + s.logPath + "|arc=" + s.archiverCommand + "|batch=" + s.archiverBatchPath +
           "|err=" + s.archiverErrorCommand + "|div=" + s.divider + "|local=" + std::to_string(s.localMode) +
           "|origin=" + std::to_string(s.originNoScan) + std::to_string(s.originNoPrint) +
           "|skip=" + std::to_string(s.skipBlank) + "|mp=" + std::to_string(s.multipassMemory) +
           "|more=" + std::to_string(s.morePassesPending) + "|dupes=" + std::to_string(s.dupesDays);
}

// A row that expects DEFAULTS says its configuration left every dumped field at its initial value.
const std::string DEFAULTS = dumpSettings(Settings{});

// The default dump with one field replaced ("log=x" replaces "log=").
std::string with(std::initializer_list<std::string> changes) {
    // Starts from the defaults and applies the changes in turn, so the order of the fields stays
    // that of dumpSettings and the strings can be compared whole.
    std::string out = DEFAULTS;
    for (const std::string& change : changes) {
        // The '=' belongs to the key: "log=x" gives "log=".
        std::string key = change.substr(0, change.find('=') + 1);
        size_t at = out.find("|" + key);
        // The first field has no bar in front, so it is recognised at the start of the string; for
        // the others the + 1 steps over the bar that was found. The key has to be one that
        // dumpSettings writes, since npos + 1 is 0 and would select the log field.
        at = (out.compare(0, key.size(), key) == 0) ? 0 : at + 1;
        size_t end = out.find('|', at);
        // A field ends at the next bar, or at the end of the string for dupes, the last one. An
        // expected value must therefore replace the whole field, as "origin=11" does for both
        // digits.
        out.replace(at, (end == std::string::npos ? out.size() : end) - at, change);
    }
    return out;
}

// Expected together with NO_EXIT: after this message the reader goes on with the next line, which
// is why several rows put a skipblank after the bad statement.
std::string invalid(const char* what, int line) {
    return "Error!  Invalid " + std::string(what) + " in line " + std::to_string(line) + " of configuration file!\n";
}
// Expected together with status 2: the read ends at that line, and what earlier lines set is kept,
// as "log=a" shows in the row with a 120 character log name.
std::string tooLong(const char* what, int line) {
    return "Error!  " + std::string(what) + " is too long in line " + std::to_string(line) +
           " of configuration file!\n";
}

// The console text is compared whole, so an empty string means that nothing may be printed. The
// settings are checked after a failed read too.
struct Case {
    std::string config;
    std::string console;
    int status;
    std::string settings;
};

TEST(Reader, GlobalStatements) {
    const std::string unterminated =
        "Error!  Either configuration file line 2 isn't terminated with a CR/LF\n"
        "pair, or the line was longer than 255 characters!\n";
    // Limits are tested from both sides: 119 characters pass for a log name and 120 do not, 79 and
    // 80 for the divider. A line may hold 252 characters before its end, whether that is LF or CR
    // LF. The multipass value wraps at 16 bits, 70000 - 65536 = 4464, and stops at the first
    // character that is no digit. Blanks at the end of a value go only when a comment follows. The
    // row with a NUL byte passes its length, 20, because the string would otherwise end at that
    // byte.
    const Case cases[] = {
        {"log /var/log/sorvan.log\n", "", NO_EXIT, with({"log=/var/log/sorvan.log"})},
        {"LOG a\nLog b\n", "", NO_EXIT, with({"log=b"})},
        {"logfile x\nskipblank\n", invalid("verb", 1), NO_EXIT, with({"skip=1"})},
        {"log\nskipblank\n", invalid("logfile", 1), NO_EXIT, with({"skip=1"})},
        {"log a.log   ; where it goes\n", "", NO_EXIT, with({"log=a.log"})},
        {"log a.log   \n", "", NO_EXIT, with({"log=a.log   "})},
        {"log a.log\t ;tab stays\n", "", NO_EXIT, with({"log=a.log\t"})},
        {"log a b  c\n", "", NO_EXIT, with({"log=a b  c"})},
        {"divider -\\;- and more ; comment\n", "", NO_EXIT, with({"div=-\\;- and more"})},
        {";log x\n   ; log y\nlog z;\n", "", NO_EXIT, with({"log=z"})},
        {"log a\r\nlog b\r\n", "", NO_EXIT, with({"log=b"})},
        // A last line without a line end is read like any other.
        {"log a\nlog b", "", NO_EXIT, with({"log=b"})},
        {"log a\r\nlog b ; comment", "", NO_EXIT, with({"log=b"})},
        {"log a\nlog", invalid("logfile", 2), NO_EXIT, with({"log="})},
        {"\n\n; c\nverb\n", invalid("verb", 4), NO_EXIT, DEFAULTS},
        {"log " + std::string(119, 'x') + "\n", "", NO_EXIT, with({"log=" + std::string(119, 'x')})},
        {"log a\nlog " + std::string(120, 'x') + "\n", tooLong("Logfile name", 2), 2, with({"log=a"})},
        {"archiver " + std::string(120, 'x') + "\n", tooLong("Archiver name", 1), 2, DEFAULTS},
        {"arcbatch " + std::string(120, 'x') + "\n", tooLong("Archiver batchfile", 1), 2, DEFAULTS},
        {"arcerror " + std::string(120, 'x') + "\n", tooLong("Archiver error command", 1), 2, DEFAULTS},
        {"archiver\narcbatch\narcerror\ndivider\n",
         invalid("archiver", 1) + invalid("archiver batchfile", 2) + invalid("archiver error command", 3) +
             invalid("message divider", 4),
         NO_EXIT, with({"div="})},
        {"archiver zip -m @archive@ @extract@\n", "", NO_EXIT, with({"arc=zip -m @\xFD @\xFE"})},
        {"divider " + std::string(79, '=') + "\n", "", NO_EXIT, with({"div=" + std::string(79, '=')})},
        {"divider " + std::string(80, '=') + "\n", tooLong("Message divider", 1), 2, DEFAULTS},
        {"local none\n", "", NO_EXIT, with({"local=0"})},
        {"local REDATE\n", "", NO_EXIT, with({"local=1"})},
        {"local none\nlocal Import\n", "", NO_EXIT, with({"local=2"})},
        {"local none\nlocal other\n", invalid("verb", 2), NO_EXIT, with({"local=0"})},
        {"local\n", invalid("verb", 1), NO_EXIT, DEFAULTS},
        {"origin noscan\norigin noprint\n", "", NO_EXIT, with({"origin=11"})},
        {"origin NONE\norigin all\n", "", NO_EXIT, DEFAULTS},
        {"origin noprint\n", "", NO_EXIT, with({"origin=01"})},
        {"origin none\norigin x\n", invalid("verb", 2), NO_EXIT, with({"origin=11"})},
        {"skipblank whatever\n", "", NO_EXIT, with({"skip=1"})},
        // The reader clears morePassesPending when it reaches the end.
        {"multipass 0\n", invalid("MultiPass memory value", 1), NO_EXIT, DEFAULTS},
        {"multipass\n", invalid("MultiPass memory value", 1), NO_EXIT, DEFAULTS},
        {"multipass 70000\n", "", NO_EXIT, with({"mp=4464"})},
        {"multipass 64000k\n", "", NO_EXIT, with({"mp=64000"})},
        {"log a\n" + std::string(252, ' ') + "\nlog b\n", "", NO_EXIT, with({"log=b"})},
        {"log a\n" + std::string(253, ' ') + "\nlog b\n", unterminated, 2, with({"log=a"})},
        {"log a\n;" + std::string(251, 'x') + "\r\nlog b\r\n", "", NO_EXIT, with({"log=b"})},
        {"log a\n;" + std::string(252, 'x') + "\r\nlog b\r\n", unterminated, 2, with({"log=a"})},
        {std::string("log a\nlog b\0c\nlog d\n", 20), unterminated, 2, with({"log=a"})},
        {"log a\x1A\n", "", NO_EXIT, with({"log=a\x1A"})},
        {"dupes\n", "", NO_EXIT, with({"dupes=30"})},
        {"DUPES 7\n", "", NO_EXIT, with({"dupes=7"})},
        {"dupes 36500\n", "", NO_EXIT, with({"dupes=36500"})},
        {"dupes 7\ndupes\n", "", NO_EXIT, with({"dupes=30"})},
        {"dupes 0\n", invalid("dupes days value", 1), NO_EXIT, DEFAULTS},
        {"dupes 36501\n", invalid("dupes days value", 1), NO_EXIT, DEFAULTS},
        {"dupes 7d\n", invalid("dupes days value", 1), NO_EXIT, DEFAULTS},
        {"dupes -7\n", invalid("dupes days value", 1), NO_EXIT, DEFAULTS},
        {"dupes 7 8\n", invalid("dupes days value", 1), NO_EXIT, DEFAULTS},
    };
    for (const Case& c : cases) {
        // A new Harness for each row keeps a setting from leaking into the next one; the defaults
        // in the expected dumps rely on it.
        Harness h;
        int status = h.read(c.config);
        EXPECT_EQ(status, c.status) << c.config;
        EXPECT_EQ(h.console.text(), c.console) << c.config;
        EXPECT_EQ(dumpSettings(h.settings), c.settings) << c.config;
    }
}

// The character-set statements: `charset` before every area, a
// `defaultcharset` for the area lines after it, unknown names reported.
TEST(Reader, CharsetStatements) {
    // The last field lists the charset first, then one default per area in file order: "UTF-8
    // CP437 CP866" is a UTF-8 charset with two areas.
    struct CharsetCase {
        std::string config;
        std::string console;
        int status;
        std::string sets;  // the charset, then each area's default
    };
    const std::string mustComeFirst =
        "Error!  The charset statement in line 4 of configuration file must come before every area\n"
        "and All line!\n";
    // Several spellings lead to one name: cp866 and +7_fido both give CP866, and ibmpc gives
    // CP437. An area keeps the default that held when its line was read, so /a stays at CP437 when
    // a later statement changes it for /b. An unknown name is reported and changes nothing.
    const CharsetCase cases[] = {
        {"area /a\n", "", NO_EXIT, "none CP437"},
        {"charset UTF-8\narea /a\n", "", NO_EXIT, "UTF-8 CP437"},
        {"charset cp866\ndefaultcharset ibmpc\narea /a\n", "", NO_EXIT, "CP866 CP437"},
        {"charset utf-8\narea /a\n\ndefaultcharset +7_fido\narea /b\n\ndefaultcharset Latin-1\narea /c\n", "",
         NO_EXIT, "UTF-8 CP437 CP866 LATIN-1"},
        {"charset klingon\ndefaultcharset x\narea /a\n",
         invalid("character set", 1) + invalid("character set", 2), NO_EXIT, "none CP437"},
        {"charset\narea /a\n", invalid("character set", 1), NO_EXIT, "none CP437"},
        {"log x\narea /a\n\ncharset UTF-8\n", mustComeFirst, 2, "none CP437"},
        {"log x\nall\n\ncharset UTF-8\n", mustComeFirst, 2, "none"},
    };
    for (const CharsetCase& c : cases) {
        Harness h;
        EXPECT_EQ(h.read(c.config), c.status) << c.config;
        EXPECT_EQ(h.console.text(), c.console) << c.config;
        // An unset charset is shown as "none", which keeps it apart from one that was set to the
        // same set as the area default.
        std::string sets = h.settings.charset ? charset::charsetName(*h.settings.charset) : "none";
        for (const auto& area : h.settings.areas) sets += std::string(" ") + charset::charsetName(area->defaultCharset);
        EXPECT_EQ(sets, c.sets) << c.config;
    }
}

// Blank lines and comments have to be counted, or the line numbers in later messages would not
// match the file.
TEST(Reader, LineNumbersCountEveryLineAndTheEnd) {
    Harness h;
    ASSERT_EQ(h.read("log a\n\n; comment\n"), NO_EXIT);
    EXPECT_EQ(h.parser.lineNumber, 5);  // three lines and the end of the file
    EXPECT_EQ(h.settings.morePassesPending, 0);
}

// A completed read leaves the flag at 0, so the only way to see that multipass sets it is to break
// off with status 2. The value 0 is reported as invalid, yet the flag is set all the same.
TEST(Reader, MultipassStillSetsPendingUntilTheEnd) {
    Harness h;
    // Reading stops inside the file, before the end clears the flag.
    EXPECT_EQ(h.read("multipass 0\nlog " + std::string(120, 'x') + "\n"), 2);
    EXPECT_EQ(h.settings.morePassesPending, 1);
    EXPECT_EQ(h.settings.multipassMemory, 0);
}

TEST(Reader, StreamIsReadFromItsStartUnlessResuming) {
    const std::string text = "log a\narea /x\n";
    std::istringstream in(text, std::ios::in | std::ios::binary);
    // Offset 6 is just past "log a\n". A reader that started here would find the area but leave
    // the log path empty.
    in.seekg(6);  // left behind by an earlier reader of the stream
    Harness h;
    ReaderEnv env = h.env();
    readConfigurationStream(in, h.settings, h.parser, env);
    EXPECT_EQ(h.settings.logPath, "a");
    EXPECT_EQ(h.settings.areas.size(), 1u);
    // The count ends two above the number of lines: 4 for two lines here, 5 for three lines in the
    // test above.
    EXPECT_EQ(h.parser.lineNumber, 4);
    // The offset stands at the end of the text, 6 + 8 = 14 bytes, once everything has been read.
    EXPECT_EQ(h.settings.configResumeOffset, static_cast<int32_t>(text.size()));
}

// Gives each test a directory of its own, and the paths in it are absolute or not as the temporary
// directory is.
class ReaderFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name together keep tests that run at the same time out of
        // each other's files.
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("sorvan_reader_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a run that was killed may have left files under the same
        // name.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string write(const std::string& name, const std::string& text) {
        std::string path = (dir_ / name).string();
        // The stream is a temporary, closed at the end of this statement, so the text is on file
        // before the reader opens it. Binary mode keeps the line ends as given.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::filesystem::path dir_;
};

TEST_F(ReaderFile, OpensTheNameAsGiven) {
    Harness h;
    h.settings.configPath = write("topics.cfg", "log a\n");
    EXPECT_EQ(h.readFile(), NO_EXIT);
    EXPECT_EQ(h.settings.logPath, "a");
}

// The suffix is added in upper case, which matters where file names are case sensitive, and it is
// added to the whole name: x.txt becomes x.txt.CFG.
TEST_F(ReaderFile, RetriesWithCfgAppended) {
    write("topics.CFG", "log b\n");
    Harness h;
    h.settings.configPath = (dir_ / "topics").string();
    EXPECT_EQ(h.readFile(), NO_EXIT);
    EXPECT_EQ(h.settings.logPath, "b");
    // Appended whatever the name's extension.
    write("x.txt.CFG", "log c\n");
    h.settings.configPath = (dir_ / "x.txt").string();
    EXPECT_EQ(h.readFile(), NO_EXIT);
    EXPECT_EQ(h.settings.logPath, "c");
}

// Neither the name nor the name with .CFG exists. The message shows the name as it was given, and
// the status is 1, not the 2 of a bad configuration.
TEST_F(ReaderFile, MissingFileShowsUsage) {
    Harness h;
    h.settings.configPath = (dir_ / "none").string();
    EXPECT_EQ(h.readFile(), 1);
    EXPECT_EQ(h.console.text(), "Error opening configuration file `" + h.settings.configPath +
                                    "' for read!\n\n"
                                    "Command Format:\n\n"
                                    "Sorvan [[/X]...]\n\n"
                                    "If no configuration file is specified, then Sorvan will use SORVAN.CFG\n"
                                    "by default.\n");
}

// On Linux a directory can be opened for reading and fails only when read, so a successful open
// does not prove a usable file. The reader must pass over the directory d and go on to d.CFG.
TEST_F(ReaderFile, DirectoryIsNotAConfiguration) {
    std::filesystem::create_directories(dir_ / "d");
    write("d.CFG", "log d\n");
    Harness h;
    h.settings.configPath = (dir_ / "d").string();
    EXPECT_EQ(h.readFile(), NO_EXIT);
    EXPECT_EQ(h.settings.logPath, "d");
}

}  // namespace
}  // namespace sorvan::test
