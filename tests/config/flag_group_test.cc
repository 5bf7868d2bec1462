#include <gtest/gtest.h>

#include "harness.h"

namespace sorvan::test {
namespace {

// Flag letters and the four masks allSet/allClear/anySet/anyClear in hex.
std::string dumpFlags(const TopicLine& t) {
    // Letters come out in bit order, not as typed, so `ts` and `TTSS` both give ST.
    return flagLetters(t.flags) + " " + hex(t.attrAllSet) + "/" + hex(t.attrAllClear) + "/" + hex(t.attrAnySet) + "/" +
           hex(t.attrAnyClear);
}

struct Case {
    std::string group;
    std::string console;  // for line 2 of the configuration
    int status;
    std::string flags;
};

TEST(FlagGroups, LettersSectionsAndErrors) {
    const std::string noSearch =
        "Error!  No searching operation specified in flag group on\nline 2 of configuration file!  (Each line "
        "must have either a\nT, M, S, or F flag!)\n";
    const std::string fWith =
        "Error on line 2 of configuration file!  The F flag cannot be\nspecified with either the T, M, or S flags!\n";
    const std::string mixed = "Error!  Scan types N and A cannot be mixed in line 2 of configuration file!\n";
    // This wording is used in the `&` section and for a letter after `~`; the one below is for a
    // plain letter in the `|` section.
    auto attr = [](const std::string& c) {
        return "Invalid attribute type `" + c + "' on line 2 of configuration file!\n";
    };
    auto msgAttr = [](const std::string& c) {
        return "Invalid message attribute type `" + c + "' on line 2 of configuration file!\n";
    };
    // The masks add up bits in hex: `&PC` is 1 + 2 = 3, and `|~K` puts 80 in the last mask. A `|`
    // section may be followed by another `&`, so `T&P|C&K` gives 1 + 80 = 81. Mixing N and A fails
    // at the second letter, before the Q in `NAQ` is seen, but a missing search letter is found
    // only after the group: `&P` has its mask set by then.
    const Case cases[] = {
        {"ts", "", NO_EXIT, "ST 0/0/0/0"},
        {"TTSS", "", NO_EXIT, "ST 0/0/0/0"},
        {"SMTLDXR", "", NO_EXIT, "STMDLXR 0/0/0/0"},
        {"TS&PC|~K", "", NO_EXIT, "ST 3/0/0/80"},
        {"T&P|C&K", "", NO_EXIT, "T 81/0/2/0"},
        {"T&S", "", NO_EXIT, "T 8/0/0/0"},  // the second S is the Sent attribute
        {"t&pcrsfwoklhzqtau", "", NO_EXIT, "T fbff/0/0/0"},
        {"T|~P~U", "", NO_EXIT, "T 0/0/0/8001"},
        {"T&~Z|Q", "", NO_EXIT, "T 0/800/1000/0"},
        {"T|", "", NO_EXIT, "T 0/0/0/0"},
        {"T&P&C", attr("&"), 2, "T 1/0/0/0"},
        {"T|P|C", msgAttr("|"), 2, "T 0/0/1/0"},
        {"T&B", attr("B"), 2, "T 0/0/0/0"},
        {"T&~B", attr("B"), 2, "T 0/0/0/0"},
        {"T|X", msgAttr("X"), 2, "T 0/0/0/0"},
        {"T|~X", attr("X"), 2, "T 0/0/0/0"},
        {"T&~", attr(std::string(1, '\0')), 2, "T 0/0/0/0"},
        {"T|~", attr(std::string(1, '\0')), 2, "T 0/0/0/0"},
        {"TQ", "Invalid flag `Q' on line 2 of configuration file!\n", 2, "T 0/0/0/0"},
        {"T~", "Invalid flag `~' on line 2 of configuration file!\n", 2, "T 0/0/0/0"},
        {"T\xE9", "Invalid flag `\xE9' on line 2 of configuration file!\n", 2, "T 0/0/0/0"},
        {"L", noSearch, 2, "L 0/0/0/0"},
        {"&P", noSearch, 2, " 1/0/0/0"},
        {"FT", fWith, 2, "TF 0/0/0/0"},
        {"TNA", mixed, 2, "TN 0/0/0/0"},
        {"TAN", mixed, 2, "TA 0/0/0/0"},
        {"NAQ", mixed, 2, "N 0/0/0/0"},
        {"AREA",
         "Invalid flag `E' on line 2 of configuration file!\n"
         "(Could you have forgotten to insert a blank line between each area?)\n",
         2, "AR 0/0/0/0"},
        {"areas", "Invalid flag `E' on line 2 of configuration file!\n", 2, "AR 0/0/0/0"},
    };
    for (const Case& c : cases) {
        Harness h;
        int status = h.read("area /a\n" + c.group + " \"k\" /o\n");
        EXPECT_EQ(status, c.status) << c.group;
        EXPECT_EQ(h.console.text(), c.console) << c.group;
        ASSERT_EQ(h.settings.areas.size(), 1u);
        ASSERT_EQ(h.settings.areas[0]->topics.size(), 1u) << c.group;
        EXPECT_EQ(dumpFlags(*h.settings.areas[0]->topics[0]), c.flags) << c.group;
    }
}

// F takes no keyword here, so the line holds a single empty term and the first word after the
// group is the output path.
TEST(FlagGroups, FlagFNeedsNoKeywords) {
    Harness h;
    ASSERT_EQ(h.read("area /a\nf&~r /o\n"), NO_EXIT);
    EXPECT_EQ(h.console.text(), "");
    EXPECT_EQ(dumpAreas(h.settings.areas), "1:/a -1,-1 text {F attr=0/4/0/0 o=/o \"\".}");
}

// Among the search letters only M and F need the message text, and one is enough: TSM needs it
// because of the M.
TEST(FlagGroups, SearchLettersSetNeedsText) {
    const struct {
        const char* group;
        bool needsText;
    } cases[] = {{"T", false}, {"S", false}, {"M", true}, {"F", true}, {"TSM", true}};
    for (const auto& c : cases) {
        Harness h;
        ASSERT_EQ(h.read(std::string("area /a\n") + c.group + (c.group[0] == 'F' ? " /o\n" : " \"k\" /o\n")), NO_EXIT)
            << c.group;
        EXPECT_EQ(areaNeedsText(*h.settings.areas[0]), c.needsText) << c.group;
    }
}

}  // namespace
}  // namespace sorvan::test
