#include <gtest/gtest.h>

#include "../archive/archive_test_util.h"
#include "config/prepare.h"
#include "pattern/pattern.h"
#include "support/fatal.h"

namespace sorvan {
namespace {

using namespace testing_util;

// The next and the previous line of line `i`'s output group; `i` itself at
// either end.
int nextInGroup(const PassArea& a, size_t i) {
    for (size_t k = i + 1; k < a.lines.size(); ++k)
        if (a.groups.of(k) == a.groups.of(i)) return static_cast<int>(k);
    return static_cast<int>(i);
}
int prevInGroup(const PassArea& a, size_t i) {
    for (size_t k = i; k-- > 0;)
        if (a.groups.of(k) == a.groups.of(i)) return static_cast<int>(k);
    return static_cast<int>(i);
}

TEST(PreparePass, KeywordSearchTexts) {
    struct Case {
        const char* text;
        const char* keyword;
    };
    const Case cases[] = {
        {"Hello", "hello"},
        {"100%%", "100%"},
        {"%%done", "%done"},
        {"100%", "100%"},  // a lone '%' at the end stays
        {"a\\+b", "a+b"},
        {"a\\\\b", "a\\b"},
        {"end\\", "end\\"},  // a backslash at the very end stays
        {"\\%d", "05"},      // escapes go after the expansion
        {"%Y-%m-%d", "2026-03-05"},
        {"%b %A", "mar thursday"},
        {"\xC4X\xE9", "\xC4x\xE9"},  // bytes from 0x80 up never change
    };
    for (const Case& c : cases) {
        Settings settings;
        auto line = topicLine("/t/out.txt");
        line->terms[0].text = c.text;
        settings.areas.push_back(area("/msgs/a", lines(std::move(line))));
        StringConsole console;
        const Pass pass = preparePass(settings, fixedTime(), console);
        EXPECT_EQ(pass.areas[0].lines[0].keywords[0], c.keyword) << c.text;
        EXPECT_EQ(settings.areas[0]->topics[0]->terms[0].text, c.text) << "the text as read stays";
        EXPECT_EQ(console.text(), "");
    }
}

TEST(PreparePass, EveryTermOfALineAndOnlyPlainOnes) {
    Settings settings;
    auto line = topicLine("/t/out.txt", FLAG_S);
    line->terms = {plainTerm("One", JOIN_AND), plainTerm("%d", JOIN_OR), plainTerm("THREE")};
    auto patternLine = topicLine("/t/out.txt", FLAG_S | FLAG_R);
    patternLine->terms[0].text = "ab%d*";
    patternLine->terms[0].pattern = std::make_shared<const Pattern>(PatternElements{});
    auto flagF = topicLine("/t/f.txt", FLAG_F);
    flagF->terms[0].text.clear();
    settings.areas.push_back(area("/msgs/a", lines(std::move(line), std::move(patternLine), std::move(flagF))));

    StringConsole console;
    const Pass pass = preparePass(settings, fixedTime(), console);
    const auto& topics = pass.areas[0].lines;
    EXPECT_EQ(topics[0].keywords, (std::vector<std::string>{"one", "05", "three"}));
    EXPECT_EQ(topics[1].parsed.terms[0].text, "ab%d*");
    EXPECT_EQ(topics[1].keywords, std::vector<std::string>{""});
    EXPECT_EQ(topics[2].keywords, std::vector<std::string>{""});
}

TEST(PreparePass, PathsExpandedWithoutCaseChange) {
    Settings settings;
    settings.areas.push_back(
        area("$/Msgs/Fido%Y", lines(topicLine("/Topics/%y%m%d.TXT", FLAG_S | FLAG_A, "/Arc/%b.Zip"),
                                    topicLine("/topics/plain.txt"), topicLine("", FLAG_S | FLAG_N))));
    StringConsole console;
    const Pass pass = preparePass(settings, fixedTime(), console);
    const PassArea& a = pass.areas[0];
    EXPECT_EQ(a.path, "$/Msgs/Fido2026");
    EXPECT_EQ(a.type, AreaType::Jam);
    EXPECT_EQ(a.base, "/Msgs/Fido2026");
    EXPECT_EQ(a.lines[0].outputPath, "/Topics/260305.TXT");
    EXPECT_EQ(a.lines[0].archivePath, "/Arc/Mar.Zip");
    EXPECT_EQ(a.lines[1].outputPath, "/topics/plain.txt");
    EXPECT_EQ(a.lines[2].outputPath, "");
    // The parsed records stay as they were read.
    EXPECT_EQ(settings.areas[0]->path, "$/Msgs/Fido%Y");
    EXPECT_EQ(settings.areas[0]->topics[0]->outputPath, "/Topics/%y%m%d.TXT");
    EXPECT_EQ(settings.areas[0]->topics[0]->archivePath, "/Arc/%b.Zip");
}

TEST(PreparePass, OutputGroups) {
    struct Case {
        std::vector<std::string> paths;
        std::vector<int> next;
        std::vector<int> prev;
    };
    const Case cases[] = {
        // Three lines on one file at 0, 2 and 5 chain 0 -> 2 -> 5.
        {{"/t/a", "/t/b", "/t/a", "/t/c", "/t/b", "/t/a"}, {2, 4, 5, 3, 4, 5}, {0, 1, 0, 3, 1, 2}},
        // Byte for byte: paths differing in case are different files.
        {{"/t/out.txt", "/t/OUT.TXT"}, {0, 1}, {0, 1}},
        // Compared after expansion.
        {{"/t/%m.txt", "/t/03.txt"}, {1, 1}, {0, 0}},
        // Lines without an output path belong to no group.
        {{"", "/t/x", "", "/t/x"}, {0, 3, 2, 3}, {0, 1, 2, 1}},
    };
    for (const Case& c : cases) {
        std::vector<std::shared_ptr<const TopicLine>> topics;
        for (const auto& p : c.paths) topics.push_back(topicLine(p, p.empty() ? FLAG_S | FLAG_N : FLAG_S));
        Settings settings;
        settings.areas.push_back(area("/msgs/a", std::move(topics)));
        StringConsole console;
        const Pass pass = preparePass(settings, fixedTime(), console);
        const PassArea& a = pass.areas[0];
        ASSERT_EQ(a.groups.first.size(), c.paths.size());
        for (size_t i = 0; i < c.paths.size(); ++i) {
            EXPECT_EQ(nextInGroup(a, i), c.next[i]) << c.paths[0] << " line " << i;
            EXPECT_EQ(prevInGroup(a, i), c.prev[i]) << c.paths[0] << " line " << i;
        }
    }
}

TEST(PreparePass, AllBlockCopiesPreparedFromTheirTextAndOrigin) {
    // One All-block line in three areas: two hold the block's own record
    // (as the reader leaves them), one a copy of its own (as the compiled
    // file restores it).
    Settings settings;
    auto allLine = topicLine("/t/all.txt");
    allLine->terms[0].text = "100%%";
    const TopicTerm term = allLine->terms[0];
    auto allBlock = std::make_unique<AreaEntry>();
    allBlock->kind = KIND_ECHOAREA;
    allBlock->topics.push_back(std::move(allLine));
    settings.allBlocks.push_back(std::move(allBlock));
    const auto& blockLine = settings.allBlocks[0]->topics[0];

    for (int pass = 1; pass <= 2; ++pass) {
        settings.areas.push_back(area("/msgs/a", lines(blockLine)));
        settings.areas.push_back(area("/msgs/b", lines(blockLine)));
        auto copy = topicLine("/t/all.txt");
        copy->terms = {term};
        settings.areas.push_back(area("/msgs/c", lines(std::move(copy), topicLine("/t/own.txt"))));
        StringConsole console;
        const Pass prepared = preparePass(settings, fixedTime(), console);
        for (const PassArea& a : prepared.areas) {
            EXPECT_EQ(a.lines[0].keywords[0], "100%") << "pass " << pass;
            EXPECT_EQ(a.lines[0].outputPath, "/t/all.txt");
            EXPECT_EQ(a.lines[0].origin.allBlock, 0);
            EXPECT_EQ(a.lines[0].origin.lineInBlock, 0);
        }
        // The block's record is prepared once for the areas that share it.
        EXPECT_EQ(&prepared.areas[0].lines[0], &prepared.areas[1].lines[0]);
        EXPECT_EQ(&prepared.areas[0].lines[0].parsed, blockLine.get());
        EXPECT_NE(&prepared.areas[2].lines[0], &prepared.areas[0].lines[0]);
        EXPECT_EQ(&prepared.areas[2].lines[0].parsed, settings.areas[2]->topics[0].get());
        EXPECT_EQ(prepared.areas[2].lines[1].origin.allBlock, -1) << "the area's own line";
        EXPECT_EQ(blockLine->terms[0].text, "100%%") << "pass " << pass;
        // Alone, an area is prepared as in the pass.
        const PassArea alone = prepareArea(settings, *settings.areas[1], fixedTime(), console);
        EXPECT_EQ(alone.lines[0].keywords, prepared.areas[1].lines[0].keywords);
        EXPECT_EQ(alone.lines[0].origin.allBlock, 0);
        releaseAreas(settings);
    }
}

TEST(ExpandDateText, ResultsThatAreEmptyOrLong) {
    std::tm t = fixedTime();
    std::string out = "unchanged";
    // A conversion that legitimately gives nothing is no overflow (the zone
    // name of a time whose daylight saving state is unknown).
    t.tm_zone = "";
    t.tm_isdst = -1;
    EXPECT_TRUE(expandDateText("%Z", t, out));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(expandDateText("x%Zy", t, out));
    EXPECT_EQ(out, "xy");

    // A short format with a long result is no empty result.
    const std::string zone(300, 'z');
    t.tm_zone = zone.c_str();
    ASSERT_TRUE(expandDateText("%Z", t, out));
    EXPECT_EQ(out, zone);

    // Longer than 254 characters is expanded whole, never cut.
    std::string longPath = "/" + std::string(300, 'd') + "/%Y.txt";
    ASSERT_TRUE(expandDateText(longPath, t, out));
    EXPECT_EQ(out, "/" + std::string(300, 'd') + "/2026.txt");
    std::string manyDates;
    for (int i = 0; i < 100; ++i) manyDates += "%F";
    ASSERT_TRUE(expandDateText(manyDates, t, out));
    EXPECT_EQ(out.size(), 1000u);

    // Without a percent sign the text is not a format at all.
    EXPECT_TRUE(expandDateText("/t/plain.txt", t, out));
    EXPECT_EQ(out, "/t/plain.txt");
}

TEST(PreparePass, RunawayExpansionEndsTheRun) {
    std::string format;
    for (int i = 0; i < 3000; ++i) format += "%c";  // 24 characters each
    Settings settings;
    settings.areas.push_back(area("/msgs/a", lines(topicLine("/t/" + format))));
    StringConsole console;
    try {
        preparePass(settings, fixedTime(), console);
        FAIL() << "no fatal exit";
    } catch (const FatalExit& e) {
        EXPECT_EQ(e.status, 2);
    }
    EXPECT_EQ(console.text(), "Error!  `/t/" + format + "' is longer than 65535 characters after date expansion!\n");
}

}  // namespace
}  // namespace sorvan
