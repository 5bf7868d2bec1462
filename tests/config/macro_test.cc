/*
 * Checks how the reader stores macros and expands `@name@` in later lines. Each case reads a short
 * configuration into a new Harness, then compares the exit status, the console text, the macro
 * table and a setting such as the log path, which shows the expanded text. Archiver lines are
 * tested apart because they treat unknown names and the names `archive` and `extract` differently.
 * The last test fills the table up to its limit.
 */
#include <gtest/gtest.h>

#include "harness.h"

namespace sorvan::test {
namespace {

// Keeps the table's order, so a case can show that a redefined macro stays in its old place.
std::string macroTable(const Settings& s) {
    std::string out;
    for (const Macro& m : s.macros) out += "[" + m.name + "=" + m.text + "]";
    return out;
}

// Expected outcome of one configuration. `log` and `macros` are compared after a fatal exit too
// and then hold what the lines before it had set.
struct Case {
    std::string config;
    std::string console;
    int status;
    std::string log;     // logPath afterwards
    std::string macros;  // macro table afterwards
};

const char* const AFTER_AREA =
    "Error on line 3 of configuration file!  Macros must be defined before\n"
    "the first Area/NetArea/EchoArea verb!\n";

TEST(Macros, DefinitionAndExpansion) {
    // With 55 more characters the expanded line has exactly 255 and gets as far as the verb check;
    // with 56 it has 256 and is fatal.
    const std::string big(200, 'x');
    // Names are stored with a capital at the start and after an underscore, and looked up without
    // regard to case. `@@` gives one `@`, but in `@a@@b@` the middle pair closes one name and
    // opens the next, giving 32. A macro line is expanded when it is read, so b keeps `1x` after a
    // changes to 2. A name left open ends with the line. A macro without text is reported but
    // still defined as empty, while an undefined name ends the run with status 2.
    const Case cases[] = {
        {"macro Dir /var/fido\nlog @dir@/x.log\n", "", NO_EXIT, "/var/fido/x.log", "[Dir=/var/fido]"},
        {"macro MY_DIR x\nmacro 2ndTRY y\n", "", NO_EXIT, "", "[My_Dir=x][2ndtry=y]"},
        {"macro MixedCase v\nlog @MIXEDCASE@\n", "", NO_EXIT, "v", "[Mixedcase=v]"},
        {"macro t  two  words  \nlog <@t@>\n", "", NO_EXIT, "<two  words  >", "[T=two  words  ]"},
        {"log a@@b@@\n", "", NO_EXIT, "a@b@", ""},
        {"macro a 1\nmacro b 2\nmacro A 3\nlog @a@@b@\n", "", NO_EXIT, "32", "[A=3][B=2]"},
        {"macro a 1\nmacro b @a@x\nmacro a 2\nlog @b@\n", "", NO_EXIT, "1x", "[A=2][B=1x]"},
        // Inserted text is not scanned again.
        {"macro a @@b@@\nmacro b no\nlog @a@\n", "", NO_EXIT, "@b@", "[A=@b@][B=no]"},
        {"macro a\nlog x@a@y\n", "Error!  Invalid macro in line 1 of configuration file!\n", NO_EXIT, "xy", "[A=]"},
        {"macro\n", "Error!  Invalid macro in line 1 of configuration file!\n", NO_EXIT, "", "[=]"},
        {"macro a 1\nlog x@a\n", "", NO_EXIT, "x1", "[A=1]"},
        {"macro L log\n@l@ file\n", "", NO_EXIT, "file", "[L=log]"},
        {"log @nope@\n", "Error!  Undefined macro 'nope' in line 1 of configuration file!\n", 2, "", ""},
        {"log x\nlog @archive@\n", "Error!  Undefined macro 'archive' in line 2 of configuration file!\n", 2, "x", ""},
        {"macro a 1\nlog @a\n@\n", "Error!  Undefined macro '' in line 3 of configuration file!\n", 2, "1", "[A=1]"},
        {"macro Archive x\n",
         "Error on line 1 of configuration file!  You cannot use `archive'\nor `extract' as a macro name!\n", 2, "",
         ""},
        {"macro EXTRACT x\n",
         "Error on line 1 of configuration file!  You cannot use `archive'\nor `extract' as a macro name!\n", 2, "",
         ""},
        {"macro " + std::string(59, 'n') + " v\n", "", NO_EXIT, "", "[N" + std::string(58, 'n') + "=v]"},
        {"macro " + std::string(60, 'n') + " v\n", "Error!  Macro name is too long in line 1 of configuration file!\n",
         2, "", ""},
        {"area /a\n\nmacro x y\n", AFTER_AREA, 2, "", ""},
        {"all\n\nmacro x y\narea /a\n", "", NO_EXIT, "", "[X=y]"},
        // The expanded line must fit the 255-character line buffer.
        {"macro a " + big + "\n@a@" + std::string(55, 'y') + "\n",
         "Error!  Invalid verb in line 2 of configuration file!\n", NO_EXIT, "", "[A=" + big + "]"},
        {"macro a " + big + "\n@a@" + std::string(56, 'y') + "\n",
         "Error!  Line 2 of configuration file is longer than 255 characters after macro expansion!\n", 2, "",
         "[A=" + big + "]"},
        {"macro a " + big + "\nlog @a@@a@\n",
         "Error!  Line 2 of configuration file is longer than 255 characters after macro expansion!\n", 2, "",
         "[A=" + big + "]"},
    };
    for (const Case& c : cases) {
        Harness h;
        EXPECT_EQ(h.read(c.config), c.status) << c.config;
        EXPECT_EQ(h.console.text(), c.console) << c.config;
        EXPECT_EQ(h.settings.logPath, c.log) << c.config;
        EXPECT_EQ(macroTable(h.settings), c.macros) << c.config;
    }
}

TEST(Macros, ArchiverLinesGetMarkers) {
    struct ArcCase {
        const char* config;
        std::string archiver, batch, error;
    };
    // Here `@archive@` and `@extract@` turn into `@` followed by the byte FD or FE instead of
    // being undefined. Any other unknown name disappears without a message, so `x@nope@.bat`
    // becomes `x.bat`, where a log line would be fatal.
    const ArcCase cases[] = {
        {"archiver zip -m @ARCHIVE@ @Extract@\n", "zip -m @\xFD @\xFE", "", ""},
        {"ARCBATCH x@nope@.bat\n", "", "x.bat", ""},
        {"arcerror echo @archive@ failed\n", "", "", "echo @\xFD failed"},
        // A defined macro wins over the marker names? They cannot be defined;
        // other defined macros expand as usual.
        {"macro z zip\narchiver @z@ @archive@\n", "zip @\xFD", "", ""},
    };
    for (const ArcCase& c : cases) {
        // Settings of one case must not reach the next, since the two fields a case leaves empty
        // are compared as well.
        Harness h;
        EXPECT_EQ(h.read(c.config), NO_EXIT) << c.config;
        EXPECT_EQ(h.console.text(), "") << c.config;
        EXPECT_EQ(h.settings.archiverCommand, c.archiver) << c.config;
        EXPECT_EQ(h.settings.archiverBatchPath, c.batch) << c.config;
        EXPECT_EQ(h.settings.archiverErrorCommand, c.error) << c.config;
    }
}

TEST(Macros, SixtyFourAtMost) {
    std::string config;
    for (int i = 0; i < 64; ++i) config += "macro m" + std::to_string(i) + " v\n";
    Harness ok;
    // The table is full at this point, so this passes only because m0 is found and replaced.
    EXPECT_EQ(ok.read(config + "macro m0 again\n"), NO_EXIT);  // a redefinition needs no new slot
    EXPECT_EQ(ok.settings.macros.size(), 64u);
    Harness h;
    EXPECT_EQ(h.read(config + "macro m64 v\n"), 2);
    EXPECT_EQ(h.console.text(), "Too many macros in line 65 of configuration file!  (Max 64)\n");
}

}  // namespace
}  // namespace sorvan::test
