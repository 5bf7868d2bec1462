// Generated and hostile input: the reader must end with a message and a
// status, or return a well-formed model; never crash or run away.
#include <gtest/gtest.h>

#include <random>

#include "config/topic_rules.h"
#include "harness.h"

namespace sorvan::test {
namespace {

// Checks what a completed read must hold for every topic line.
void expectWellFormed(const Settings& s, const std::string& config) {
    // Used for areas and All blocks alike. The ASSERT inside leaves only this lambda, so the
    // remaining blocks are still checked.
    auto check = [&](const AreaEntry& block) {
        EXPECT_LE(block.topics.size(), static_cast<size_t>(MAX_TOPICS)) << config;
        for (const auto& t : block.topics) {
            // The rules the compiled loader holds a stored line to.
            const Status valid = checkTopicLine(*t);
            EXPECT_TRUE(valid.ok()) << valid.reason() << " in " << config;
            // Must stop here on an empty list, because back() below is undefined for it.
            ASSERT_FALSE(t->terms.empty()) << config;
            EXPECT_LE(t->terms.size(), static_cast<size_t>(MAX_KEYWORDS)) << config;
            EXPECT_EQ(t->terms.back().joiner, JOIN_LAST) << config;
            for (const auto& term : t->terms) {
                // F overrides R: such a line searches no keyword and holds one empty term without
                // a pattern.
                bool pattern = (t->flags & FLAG_R) && !(t->flags & FLAG_F);
                EXPECT_EQ(term.pattern != nullptr, pattern) << config;
                if (term.pattern) {
                    EXPECT_GE(term.pattern->elementCount(), 1) << config;
                    EXPECT_LE(term.pattern->elementCount(), PATTERN_MAX_ELEMENTS) << config;
                }
            }
            // Holds in both directions: a line with N has no output path, and a line without N
            // always has one, if need be the current directory.
            EXPECT_EQ((t->flags & FLAG_N) != 0, t->outputPath.empty()) << config;
        }
    };
    EXPECT_LE(s.areas.size(), static_cast<size_t>(MAX_AREAS));
    EXPECT_LE(s.allBlocks.size(), static_cast<size_t>(MAX_ALL_BLOCKS));
    EXPECT_LE(s.macros.size(), static_cast<size_t>(MAX_MACROS));
    for (const auto& a : s.areas) check(*a);
    for (const auto& a : s.allBlocks) check(*a);
    EXPECT_LE(s.logPath.size(), static_cast<size_t>(MAX_NAME_FIELD));
    EXPECT_LE(s.divider.size(), static_cast<size_t>(MAX_DIVIDER));
}

// Each round builds up to 12 lines from a plausible start and a random tail. Any outcome is
// accepted as long as it is a well-formed model or status 2 with a message.
TEST(Robustness, GeneratedConfigurations) {
    // Purely random text would nearly always fail at the verb; these beginnings take the tail into
    // the code for areas, macros, topic lines and patterns.
    const std::vector<std::string> starts = {
        "area /x",  "netarea $/j", "echoarea /e \"d",
        "all",      "all area",    "macro m ",
        "macro @",  "log ",        "archiver @archive@ ",
        "divider ", "multipass 1", "T \"",
        "TR \"",    "F",           "FA /o ",
        "TN \"",    "S&P|~",       "M \"a\" & \"",
        "",         ";",           "  ",
        "origin ",  "local ",
    };
    static const char bytes[] = "@@\"\"\\\\;[]-^$*+.&|~ \t\r\nTSMFNDLAXRPCKQ/azAZ09\0\x1A\xFF\xFD\x80";
    // The length is given because the bytes include a NUL, where a string built from the pointer
    // alone would end; the - 1 drops only the terminator. Characters listed twice are drawn twice
    // as often.
    const std::string alphabet(bytes, sizeof bytes - 1);
    // The fixed seed makes a failing round come back on the next run.
    std::mt19937 random(12345);
    for (int round = 0; round < 4000; ++round) {
        std::string config;
        int lines = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < lines; ++i) {
            config += starts[random() % starts.size()];
            // One tail in eight may have up to 299 characters, enough to pass the line length
            // limit; the others have at most 29.
            int length = static_cast<int>(random() % (random() % 8 == 0 ? 300 : 30));
            for (int j = 0; j < length; ++j) config += alphabet[random() % alphabet.size()];
            // About one line in six gets no line end and runs into the next one, or ends the file
            // unfinished.
            if (random() % 6) config += random() % 2 ? "\n" : "\r\n";
        }
        Harness h;
        int status = h.read(config);
        if (status == NO_EXIT) {
            expectWellFormed(h.settings, config);
        } else {
            EXPECT_EQ(status, 2) << config;
            EXPECT_FALSE(h.console.text().empty()) << config;
        }
        // One failure is enough; further rounds would bury the configuration that caused it.
        if (::testing::Test::HasFailure()) break;
    }
}

TEST(Robustness, HostileInputs) {
    const std::string longText(100000, 'x');
    const std::string unterminated =
        "Error!  Either configuration file line 1 isn't terminated with a CR/LF\n"
        "pair, or the line was longer than 255 characters!\n";
    // CR alone ends no line, so 100000 of them are one overlong line, while as many LF are just
    // blank lines. The undefined macro line has 5 + 245 = 250 characters, within the line limit,
    // so that the macro error is the one reported. In the nested macro row both lines are short as
    // written, and only the expansion passes 255.
    const struct {
        std::string config;
        int status;
        std::string console;
    } cases[] = {
        {longText + "\n", 2, unterminated},
        {std::string(5000, '\0'), 2, unterminated},
        {std::string(100000, '\r'), 2, unterminated},
        {std::string(100000, '\n'), NO_EXIT, ""},
        {"\xFF\xFE\xFD\n", NO_EXIT, "Error!  Invalid verb in line 1 of configuration file!\n"},
        {"log @" + std::string(245, 'n') + "\n", 2,
         "Error!  Undefined macro '" + std::string(245, 'n') + "' in line 1 of configuration file!\n"},
        {"macro a @@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n"
         "macro b @a@@a@@a@@a@@a@@a@@a@@a@@a@@a@@a@@a@@a@\n",
         2, "Error!  Line 2 of configuration file is longer than 255 characters after macro expansion!\n"},
        {"area /a\nT \"" + std::string(240, '"') + "\n", 2,
         "Invalid keyword on line 2 of configuration file!\n"
         "(Did you forget to use a keyword on that line, or forget a double-quote?)\n"},
        {"area /a\nTR \"[[[[[[[[[[[[[[[[[[[[\\\\\\\\\\\\\" /o\n", 2,
         "Error in regular expression on line 2 of configuration file!\nUnterminated [] character set!\n"},
    };
    for (const auto& c : cases) {
        Harness h;
        // The inputs run to 100000 characters, so a failure shows only the first 80.
        EXPECT_EQ(h.read(c.config), c.status) << c.config.substr(0, 80);
        EXPECT_EQ(h.console.text(), c.console) << c.config.substr(0, 80);
    }
}

}  // namespace
}  // namespace sorvan::test
