// The configuration in words: flags, keywords, patterns, attribute tests and
// the All-block origin of an area's lines, as --check prints them.
#include <gtest/gtest.h>

#include "config/describe.h"
#include "harness.h"

namespace sorvan::test {
namespace {

// Expected texts are compared whole, so an empty `keywords` or `attributes` asserts that nothing
// is described.
struct TopicCase {
    const char* line;        // a topic line of an area block
    const char* flags;       // describeFlags
    const char* keywords;    // describeKeywords
    const char* attributes;  // describeAttributes
};

// `&` binds tighter than `|`, so a group joined by `&` gets parentheses, but only when the line
// also holds a `|`. A pattern is shown with its parsed pieces: in `fr[a-c]e+` the `e` stands apart
// because the `+` repeats it alone, and `\.` becomes a literal dot. Attribute tests in the `&`
// section must all hold, while the `|` section needs one of its tests.
TEST(Describe, TopicLinesInWords) {
    const TopicCase cases[] = {
        {"SLD \"free credit\" spam.txt", "search subject; log hits; delete", "\"free credit\"", ""},
        {"TMX \"a\" | \"b\" & \"c\" out.txt",
         "search to and from names, message text; test no further lines after a hit", "\"a\" | (\"b\" & \"c\")", ""},
        {"S \"a\" & \"b\" & \"c\" out.txt", "search subject", "\"a\" & \"b\" & \"c\"", ""},
        {"M \"a\" & \"b\" | \"c\" & \"d\" | \"e\" out.txt", "search message text",
         "(\"a\" & \"b\") | (\"c\" & \"d\") | \"e\"", ""},
        {"SR \"^fr[a-c]e+ .*$\" out.txt", "search subject; keywords are patterns",
         "pattern \"^fr[a-c]e+ .*$\" = ^ \"fr\" [a-c] \"e\"+ \" \" .* $", ""},
        {"TR \"[^a]x[ab]\\.\" out.txt", "search to and from names; keywords are patterns",
         "pattern \"[^a]x[ab]\\.\" = [^a] \"x\" [ab] \".\"", ""},
        {"F&P~R|CH out.txt", "no keywords: the attribute tests decide", "",
         "private set, received clear; and one of crash set, hold set"},
        {"SN|~K \"x\"", "search subject; no copy", "\"x\"", "one of kill when sent clear"},
        {"SAL \"old cars\" cars.txt cars.zip", "search subject; log hits; archive the output file", "\"old cars\"", ""},
    };
    for (const TopicCase& c : cases) {
        SCOPED_TRACE(c.line);
        Harness h;
        ASSERT_EQ(h.read(std::string("area /a\n") + c.line + "\n"), NO_EXIT) << h.console.text();
        ASSERT_EQ(h.settings.areas.size(), 1u);
        ASSERT_EQ(h.settings.areas[0]->topics.size(), 1u);
        const TopicLine& line = *h.settings.areas[0]->topics[0];
        EXPECT_EQ(describeFlags(line.flags), c.flags);
        EXPECT_EQ(describeKeywords(line), c.keywords);
        EXPECT_EQ(describeAttributes(line), c.attributes);
    }
}

// The written keyword keeps its case and its backslash; preparing it lowers the case and drops the
// backslash. Only the call that is given the prepared keywords can see the difference and add the
// `searched as` part.
TEST(Describe, PreparedKeywordIsShownWhenItDiffers) {
    Harness h;
    ASSERT_EQ(h.read("area /a\nS \"Big\\\"Deal\" out.txt\n"), NO_EXIT) << h.console.text();
    const TopicLine& line = *h.settings.areas[0]->topics[0];
    EXPECT_EQ(describeKeywords(line), "\"Big\\\"Deal\"");
    const PassArea pass = preparedArea(h.settings, *h.settings.areas[0]);
    EXPECT_EQ(describeKeywords(line, pass.lines[0].keywords), "\"Big\\\"Deal\" (searched as \"big\"deal\")");
}

// A control byte is shown as `^` and the character 64 places away: 1 becomes `^A`, 13 becomes
// `^M`, and 127 goes back to `^?`. Byte 0x80 is left as it is. The explicit length keeps the zero
// byte in `a\0b`, where a plain C string would end.
TEST(Describe, ControlBytesAreShownWithACaret) {
    EXPECT_EQ(showControls(std::string("\x01MSGID: 1\r\n\x7f\x80", 13)), "^AMSGID: 1^M^J^?\x80");
    EXPECT_EQ(showControls(std::string("a\0b", 3)), "a^@b");
}

// `all echoarea` reaches only the first area and `all netarea area` only the second, so each area
// shows one copied line, numbered as in its All block, and one line of its own.
TEST(Describe, AreaBlockMarksTheLinesCopiedFromAllBlocks) {
    Harness h;
    h.missingAreas.insert("/jam/gone");
    ASSERT_EQ(h.read("all echoarea\n"
                     "SL \"for sale\" /t/sale.txt\n"
                     "\n"
                     "all netarea area\n"
                     "T \"sysop\" /t/sysop.txt\n"
                     "\n"
                     "echoarea $/jam/gone \"Gone\" 5 100\n"
                     "SD \"spam\" /t/spam.txt\n"
                     "\n"
                     "netarea /net\n"
                     "S \"x\" /t/x.txt\n"),
              NO_EXIT)
        << h.console.text();
    ASSERT_EQ(h.settings.areas.size(), 2u);
    EXPECT_EQ(describeArea(h.settings, preparedArea(h.settings, *h.settings.areas[0]), false),
              "area $/jam/gone\n"
              "  line: 7\n"
              "  kind: echoarea\n"
              "  type: JAM\n"
              "  description: Gone\n"
              "  minimum messages: 5\n"
              "  maximum messages: 100\n"
              "  exists: no\n"
              "  topic 1 (line 2, from the All block of line 1): search subject; log hits\n"
              "    keywords: \"for sale\"\n"
              "    output: /t/sale.txt\n"
              "  topic 2 (line 8): search subject; delete\n"
              "    keywords: \"spam\"\n"
              "    output: /t/spam.txt\n");
    EXPECT_EQ(describeArea(h.settings, preparedArea(h.settings, *h.settings.areas[1]), true),
              "area /net\n"
              "  line: 10\n"
              "  kind: netarea\n"
              "  type: *.MSG\n"
              "  description: none\n"
              "  minimum messages: none\n"
              "  maximum messages: none\n"
              "  exists: yes\n"
              "  topic 1 (line 5, from the All block of line 4): search to and from names\n"
              "    keywords: \"sysop\"\n"
              "    output: /t/sysop.txt\n"
              "  topic 2 (line 11): search subject\n"
              "    keywords: \"x\"\n"
              "    output: /t/x.txt\n");
    // The origin follows from the position, also for lines of the area's
    // own without line numbers (as the compiled file restores them).
    for (auto& line : h.settings.areas[1]->topics) {
        // A new record replaces the shared one, so zeroing its line number leaves the All block's
        // line alone. It also breaks pointer identity, so the origin cannot be found by comparing
        // pointers.
        auto restored = std::make_shared<TopicLine>(*line);
        restored->lineNumber = 0;
        line = std::move(restored);
    }
    // With no line number left, the All block is named by its position instead, counted from 1:
    // index 1 prints as `All block 2`.
    h.settings.allBlocks[1]->lineNumber = 0;
    const PassArea net = preparedArea(h.settings, *h.settings.areas[1]);
    const LineOrigin copied = net.lines[0].origin;
    EXPECT_EQ(copied.allBlock, 1);
    EXPECT_EQ(copied.lineInBlock, 0);
    EXPECT_EQ(net.lines[1].origin.allBlock, -1);
    EXPECT_NE(describeArea(h.settings, net, true).find("  topic 1 (from the All block 2): "),
              std::string::npos);
}

TEST(Describe, SettingsBlockNamesEveryStatement) {
    Harness h;
    ASSERT_EQ(h.read("log my.log\n"
                     "macro zip zip -jm\n"
                     "archiver @zip@ @archive@ @extract@\n"
                     "arcbatch arc.sh\n"
                     "arcerror echo @extract@ failed\n"
                     "divider ==\n"
                     "local redate\n"
                     "origin noscan\n"
                     "skipblank\n"
                     "multipass 30000\n"
                     "all\n"
                     "S \"x\" /t/x.txt\n"),
              NO_EXIT)
        << h.console.text();
    EXPECT_EQ(describeSettings(h.settings),
              "settings\n"
              "  log: my.log\n"
              "  archiver: zip -jm @archive@ @extract@\n"
              "  arcbatch: arc.sh\n"
              "  arcerror: echo @extract@ failed\n"
              "  divider: \"==\"\n"
              "  local: redate\n"
              "  origin: noscan\n"
              "  skipblank: yes\n"
              "  multipass: 30000\n"
              "  macro Zip: zip -jm\n"
              "  all: area netarea echoarea, 1 topic line, line 11\n");
}

// The three are the `log` without a name, the unknown word after `local` and the missing /gone;
// /here adds none. None of them stops the reader.
TEST(Describe, WarningsAreCounted) {
    Harness h;
    h.missingAreas.insert("/gone");
    ASSERT_EQ(h.read("log\nlocal sometimes\narea /gone\nS \"x\" /t/x.txt\n\narea /here\n"), NO_EXIT);
    EXPECT_EQ(h.parser.warnings, 3);
}

}  // namespace
}  // namespace sorvan::test
