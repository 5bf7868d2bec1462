/*
 * Checks how the reader turns topic lines into records. A table feeds single lines to the reader
 * and compares a textual dump of the record, the messages and the status. Further tests cover the
 * compiled patterns and the limit on lines per block. The last one takes valid lines from the
 * reader, breaks one at a time and expects checkTopicLine to name the broken rule.
 */
#include <gtest/gtest.h>

#include <functional>

#include "config/topic_rules.h"
#include "harness.h"
#include "support/paths.h"

namespace sorvan::test {
namespace {

// The record is compared even when the status is 2, since it is already in the area by then and
// holds what was read before the error: T "a" + "b" /o leaves one term, a, and no output path.
struct Case {
    std::string line;  // line 2, after "area /a"
    std::string console;
    int status;
    std::string topic;  // dumpTopic of the area's only line
};

// Expected with status 2 for a wrong or missing operator, and also for a path after the last
// keyword of a line with N, where none may stand.
const char* const INVALID_OPERATOR =
    "Invalid operator on line 2 of configuration file!\n\n"
    "(Could you have forgotten a quote, forgotten an operator, used an operator\n"
    "in the wrong place, used an operator besides `&' or `|', or used an\n"
    "archive path when one wasn't needed?)\n";

// The first line is the same for all pattern errors; the message tells which rule the pattern
// broke.
std::string regexError(const std::string& message) {
    return "Error in regular expression on line 2 of configuration file!\n" + message;
}

TEST(TopicLines, KeywordsOperatorsAndPaths) {
    // Relative paths are stored as absolute ones, so the expected values have to be built from the
    // directory the test runs in.
    const std::string cwd = currentDirectory();
    const std::string extraneous = "Error!  Extraneous archive path specified on line 2 of configuration file!\n";
    std::string twenty = "T";
    std::string twentyTerms;
    // Builds the longest allowed line and its dump together. The operator stands before a keyword
    // in the line but after it in the dump: T "k0" | "k1" becomes "k0"| "k1", and the last term,
    // k19, ends with a dot.
    for (int i = 0; i < 20; ++i) {
        twenty += std::string(i ? " |" : "") + " \"k" + std::to_string(i) + "\"";
        twentyTerms += " \"k" + std::to_string(i) + "\"" + (i == 19 ? "." : "|");
    }
    // In a dump, o= and a= are the output and archive paths, ~ marks a term with a pattern, and
    // the sign after a term is its joiner, with a dot for the last. Flags appear in a fixed order,
    // so TS is shown as ST. Only R lines are lowered; "MiXed Case" stays as typed in a plain line.
    // With 21 keywords the expected dump swaps the final dot for a bar and adds an empty term, the
    // one begun when the limit was met.
    const Case cases[] = {
        {"TS \"one\" /out/x.txt", "", NO_EXIT, "ST o=/out/x.txt \"one\"."},
        {"T \"a\" & \"b\" | \"c\" /o", "", NO_EXIT, "T o=/o \"a\"& \"b\"| \"c\"."},
        {"T \"a\"&\"b\"  /o", "", NO_EXIT, "T o=/o \"a\"& \"b\"."},
        {"T\t\"a\"\t/o", "", NO_EXIT, "T o=/o \"a\"."},
        {"T \"a\" & ignored \"b\" /o", "", NO_EXIT, "T o=/o \"a\"& \"b\"."},
        {"T \"MiXed Case\" out.txt", "", NO_EXIT,
         "T o=" + makeAbsolutePath("out.txt", cwd) + " \"MiXed Case\"."},
        {"TR \"MiXed\" /o", "", NO_EXIT, "TR o=/o ~\"mixed\"."},
        {"T \"say \\\"hi\\\"\" /o", "", NO_EXIT, "T o=/o \"say \\\"hi\\\"\"."},
        {"T \"a@@b\" /o", "", NO_EXIT, "T o=/o \"a@b\"."},
        {"T \"a\" /o/../p/", "", NO_EXIT, "T o=/p \"a\"."},
        // Archive paths.
        {"TA \"a\" /o /arc", "", NO_EXIT, "TA o=/o a=/arc \"a\"."},
        {"TA \"a\" | \"b\" /o arc", "", NO_EXIT, "TA o=/o a=" + makeAbsolutePath("arc", cwd) + " \"a\"| \"b\"."},
        {"TA \"a\" /o", "Error!  Invalid archive path in line 2 of configuration file!\n", NO_EXIT,
         "TA o=/o a=" + cwd + " \"a\"."},
        {"T \"a\" /o /extra", extraneous, 2, "T o=/o \"a\"."},
        // No output path: the message, then the absolute form of an empty name.
        {"T \"a\" & \"b\"", "Error!  Invalid output path in line 2 of configuration file!\n", NO_EXIT,
         "T o=" + cwd + " \"a\"& \"b\"."},
        // Flag N: no output path; a path after the last keyword is an operator.
        {"TN \"a\" | \"b\"", "", NO_EXIT, "TN \"a\"| \"b\"."},
        {"TN \"a\"", "", NO_EXIT, "TN \"a\"."},
        {"TN \"a\" /o", INVALID_OPERATOR, 2, "TN \"a\"."},
        {"TND \"a\" & \"b\" /o", INVALID_OPERATOR, 2, "TND \"a\"& \"b\"."},
        // Flag F: paths are words 2 and 3; the archive path stays as written.
        {"F /o", "", NO_EXIT, "F o=/o \"\"."},
        {"FA /o arc.zip", "", NO_EXIT, "FA o=/o a=arc.zip \"\"."},
        {"FA /o", "Error!  Invalid archive path in line 2 of configuration file!\n", NO_EXIT, "FA o=/o \"\"."},
        {"F", "Error!  Invalid output path in line 2 of configuration file!\n", NO_EXIT,
         "F o=" + cwd + " \"\"."},
        {"F /o extra", extraneous, 2, "F o=/o \"\"."},
        {"FN", "", NO_EXIT, "FN \"\"."},
        {"FR /o", "", NO_EXIT, "FR o=/o \"\"."},
        // Keyword and operator errors.
        {"T /o",
         "Invalid keyword on line 2 of configuration file!\n"
         "(Did you forget to use a keyword on that line, or forget a double-quote?)\n",
         2, "T \"\"."},
        {"T \"a\" + \"b\" /o", INVALID_OPERATOR, 2, "T \"a\"."},
        {"T \"a\" \"b\" /o", INVALID_OPERATOR, 2, "T \"a\"."},
        // A lone operator after the last keyword is read as its output path.
        {"T \"a\" &", "", NO_EXIT, "T o=" + makeAbsolutePath("&", cwd) + " \"a\"."},
        {twenty + " /o", "", NO_EXIT, "T o=/o" + twentyTerms},
        {twenty + " | \"k20\" /o", "Too many keywords in line 2 of configuration file!  (Max 20)\n", 2,
         "T" + twentyTerms.substr(0, twentyTerms.size() - 1) + "| \"\"."},
        // Patterns.
        {"TR \"*a\" /o", regexError("'*' or '+' cannot be the first character in the expression!\n"), 2,
         "TR \"\"."},
        {"TR \"[abc\" /o", regexError("Unterminated [] character set!\n"), 2, "TR \"\"."},
        // A backslash before the closing quote escapes it; only the end of the
        // line can end a pattern with a backslash.
        {"TR \"a\\", regexError("There must be a valid character following the quote charcater ('\\')!\n"), 2,
         "TR \"\"."},
        {"TR \"[]\" /o", regexError("You cannot specify an empty [] character set!\n"), 2, "TR \"\"."},
        {"TR \"a+*\" /o", regexError("You cannot specify two repeat characters ('+' or '*') in a row!\n"), 2,
         "TR \"\"."},
        {"TR \"" + std::string(70, 'Q') + "\" /o", "", NO_EXIT, "TR o=/o ~\"" + std::string(70, 'q') + "\"."},
    };
    for (const Case& c : cases) {
        Harness h;
        EXPECT_EQ(h.read("area /a\n" + c.line + "\n"), c.status) << c.line;
        EXPECT_EQ(h.console.text(), c.console) << c.line;
        // Stops the test if the record is missing, as the next line indexes it.
        ASSERT_EQ(h.settings.areas[0]->topics.size(), 1u) << c.line;
        EXPECT_EQ(dumpTopic(*h.settings.areas[0]->topics[0]), c.topic) << c.line;
    }
}

// The text must be lowered before it is compiled, or the set would hold B and C instead of b and
// c.
TEST(TopicLines, PatternsAreCompiledFromTheLoweredText) {
    Harness h;
    ASSERT_EQ(h.read("area /a\nTR \"A\\\"[B-C]\" | \"x\" /o\nT \"plain\" /p\n"), NO_EXIT);
    const AreaEntry& area = *h.settings.areas[0];
    const TopicTerm& term = area.topics[0]->terms[0];
    EXPECT_EQ(term.text, "a\\\"[b-c]");
    ASSERT_TRUE(term.pattern);
    ASSERT_TRUE(term.pattern->ok());
    const PatternElements& elements = term.pattern->elements();
    // The escaped quote counts as one literal, so the elements are a, the quote and the set: three
    // in all. A different count would make the indexes below meaningless, hence the ASSERT.
    ASSERT_EQ(elements.elementCount, 3);
    EXPECT_EQ(elements.literal[0], 'a');
    EXPECT_EQ(elements.literal[1], '"');
    EXPECT_EQ(elements.elementCode[2], PE_SET);
    // Both cases are looked up to show that the set was built from the lowered range b-c alone.
    EXPECT_EQ((*elements.setTable[2])['b'], 1);
    EXPECT_EQ((*elements.setTable[2])['B'], 0);
    ASSERT_TRUE(area.topics[0]->terms[1].pattern);
    // A term of a line without R carries no pattern at all, not an empty one.
    EXPECT_FALSE(area.topics[1]->terms[0].pattern);
}

TEST(TopicLines, HundredLinesPerBlock) {
    std::string config = "area /a\n";
    for (int i = 0; i < 100; ++i) config += "T \"k\" /o\n";
    Harness ok;
    EXPECT_EQ(ok.read(config), NO_EXIT);
    EXPECT_EQ(ok.settings.areas[0]->topics.size(), 100u);
    Harness h;
    EXPECT_EQ(h.read(config + "T \"k\" /o\n"), 2);
    EXPECT_EQ(h.console.text(), "Too many topics in line 102 of configuration file!  (Max 100)\n");
}

// Every line the reader builds holds the rules; each way a stored line can
// break them is named.
TEST(TopicLines, RulesOfAValidLine) {
    Harness h;
    // The first two lines serve as the starting points for the broken ones below. The plain one
    // needs two terms, so that a joiner in the middle and a second keyword can be spoiled; the
    // pattern one needs an archive path, so that it can be made relative.
    ASSERT_EQ(h.read("area /a\nS \"k\" & \"j\" /o\nTRA \"^re:\" /o /arc\nF&P /f\nMN \"x\"\n"), NO_EXIT);
    for (const auto& line : h.settings.areas[0]->topics) {
        const Status valid = checkTopicLine(*line);
        EXPECT_TRUE(valid.ok()) << valid.reason() << " " << dumpTopic(*line);
    }
    // These refer into the settings of h, which must outlive the loop below.
    const TopicLine& plain = *h.settings.areas[0]->topics[0];
    const TopicLine& pattern = *h.settings.areas[0]->topics[1];
    // Pairs a valid line with one change and the exact reason expected for it.
    struct Broken {
        const TopicLine& from;
        std::function<void(TopicLine&)> change;
        const char* reason;
    } cases[] = {
        {plain, [](TopicLine& l) { l.flags |= 1u << 12; }, "unknown topic line flags"},
        {plain, [](TopicLine& l) { l.flags = FLAG_L; }, "a topic line that searches nothing"},
        {plain, [](TopicLine& l) { l.flags |= FLAG_F; }, "a topic line with F and a search flag"},
        {plain, [](TopicLine& l) { l.flags |= FLAG_N | FLAG_A; }, "a topic line with N and A"},
        {plain, [](TopicLine& l) { l.flags |= FLAG_N; }, "a topic line with N and an output path"},
        {plain, [](TopicLine& l) { l.outputPath.clear(); }, "a topic line without its output path"},
        {plain, [](TopicLine& l) { l.outputPath = "o"; }, "an output path that is not absolute"},
        {plain, [](TopicLine& l) { l.flags |= FLAG_A; }, "a topic line with A and no archive path"},
        {plain, [](TopicLine& l) { l.archivePath = "/arc"; }, "a topic line with an archive path but no A"},
        {pattern, [](TopicLine& l) { l.archivePath = "arc"; }, "an archive path that is not absolute"},
        {plain, [](TopicLine& l) { l.attrAnySet = 1u << 10; }, "an attribute bit no letter names"},
        {plain, [](TopicLine& l) { l.terms.clear(); }, "a bad term count"},
        {plain, [](TopicLine& l) { l.terms[0].joiner = JOIN_LAST; }, "a bad term joiner"},
        {plain, [](TopicLine& l) { l.terms[1].text.clear(); }, "an empty keyword"},
        {pattern, [](TopicLine& l) { l.terms[0].pattern.reset(); }, "an R line term without its pattern"},
        {pattern, [](TopicLine& l) { l.terms[0].text = "^RE:"; }, "a pattern text not in lower case"},
        {pattern, [](TopicLine& l) { l.terms[0].text = "[x"; }, "a pattern the reader would refuse"},
        {pattern, [](TopicLine& l) { l.terms[0].text = "^fw:"; }, "a pattern that does not fit its text"},
    };
    for (const Broken& c : cases) {
        // A copy of the line with terms of its own.
        TopicLine line = c.from;
        // Changes only the copy. Its terms may share their compiled patterns with the original,
        // but resetting a pointer here leaves the original's pointer in place, so later rows still
        // start from a valid line.
        c.change(line);
        const Status valid = checkTopicLine(line);
        // The kind of status is checked besides the text: a broken stored line counts as
        // corruption, not as some other failure.
        EXPECT_TRUE(valid.isCorruption()) << c.reason;
        EXPECT_EQ(valid.reason(), c.reason);
    }
}

}  // namespace
}  // namespace sorvan::test
