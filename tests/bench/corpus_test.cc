// The benchmark corpus: the same bytes for the same seed, the parts of a
// FidoNet message, the three forms written alike, and keyword and pattern
// sets that hit the texts as a sysop's would.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "../common/files.h"
#include "bench/corpus.h"
#include "pattern/pattern.h"
#include "pattern/search.h"
#include "vellum/vellum.h"

namespace sorvan::corpus {
namespace {

namespace fs = std::filesystem;

// The tests lean on generateMessage being a pure function of seed and index: an expected text is
// generated again wherever it is needed and never stored. The first tests check that repeatability
// and the shape of the texts. Two more write messages into a temporary directory, read them back
// through vellum and compare each with the text of its index. The keyword and pattern tests share
// ratesOf, which counts hits over a fixed seed, so their percentages do not vary from run to run.
TEST(CorpusTest, SameSeedSameBytes) {
    for (uint32_t i : {0u, 1u, 977u}) {
        const auto a = generateMessage(7, i);
        const auto b = generateMessage(7, i);
        EXPECT_EQ(a.text, b.text);
        EXPECT_EQ(a.subject, b.subject);
        EXPECT_NE(a.text, generateMessage(8, i).text);
    }
    EXPECT_EQ(keywords(7, 10), keywords(7, 10));
    EXPECT_EQ(sysopKeywords(60), sysopKeywords(60));
    EXPECT_EQ(patterns(7, 5).size(), 5u);
}

TEST(CorpusTest, MessagesLookLikeFidoNet) {
    size_t eightBit = 0, quoted = 0, bytes = 0;
    for (uint32_t i = 0; i < 400; ++i) {
        const std::string t = generateMessage(3, i).text;
        // With a start position of 0, rfind can match only at the very beginning, so this is a
        // prefix test.
        EXPECT_EQ(t.rfind("\x01MSGID: 2:", 0), 0u);
        EXPECT_NE(t.find("\r--- "), std::string::npos);
        EXPECT_NE(t.find("\r * Origin: "), std::string::npos);
        EXPECT_NE(t.find("\rSEEN-BY: "), std::string::npos);
        // Lines end in a CR alone. A NUL would cut the text short in the c_str() searches below
        // and add a false message end to the flat file.
        EXPECT_EQ(t.find('\n'), std::string::npos);
        EXPECT_EQ(t.find('\0'), std::string::npos);
        // The cast matters where char is signed: there a byte such as 0xE0 is negative and would
        // not count. Each message adds at most one, however many such bytes it has.
        eightBit += std::any_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        quoted += t.find("> ") != std::string::npos;
        bytes += t.size();
    }
    // Out of 400 messages, more than 5% must hold 8-bit bytes and more than 25% a quote. The
    // integer mean length must lie from 801 to 2499 bytes.
    EXPECT_GT(eightBit, 20u);
    EXPECT_GT(quoted, 100u);
    EXPECT_GT(bytes / 400, 800u);
    EXPECT_LT(bytes / 400, 2500u);
}

TEST(CorpusTest, WritesJamMsgAndFlatAlike) {
    // mkdtemp replaces the XXXXXX in place, so it needs a writable string, and pattern holds the
    // real directory name only after the call.
    std::string pattern = (fs::path(testing::TempDir()) / "sorvan_corpus_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    // Only the parent of the JAM base is made here; b is a base name, not a directory.
    fs::create_directories(dir / "jam");
    std::string error;
    ASSERT_TRUE(writeCorpus(5, 12, (dir / "jam/b").string(), (dir / "msg").string(), (dir / "flat").string(), error))
        << error;
    const std::string flat = testing_common::readFile(dir / "flat");
    // Twelve NULs for twelve messages mean that the last text is ended by one too; as mere
    // separators there would be eleven.
    EXPECT_EQ(std::count(flat.begin(), flat.end(), '\0'), 12);
    EXPECT_EQ(flat.substr(0, flat.find('\0')), generateMessage(5, 0).text);
    auto jam = vellum::openArea((dir / "jam/b").string(), vellum::TYPE_JAM);
    auto msg = vellum::openArea((dir / "msg").string(), vellum::TYPE_MSG);
    ASSERT_TRUE(jam && msg);
    EXPECT_EQ(jam->messageCount(), 12u);
    EXPECT_EQ(msg->messageCount(), 12u);
    for (auto* area : {jam.get(), msg.get()}) {
        // Message numbers start at 1 and corpus indexes at 0, so the last message, 12, is compared
        // with index 11.
        auto m = area->openMessage(12);
        ASSERT_TRUE(m);
        std::string text(m->textLength(), '\0');
        m->readMessage(nullptr, 0, m->textLength(), text.data());
        // c_str() guarantees a NUL after the last character, so strlen stays in bounds for a JAM
        // text without one of its own.
        text.resize(std::strlen(text.c_str()));  // a *.MSG text ends with a NUL
        const std::string expected = generateMessage(5, 11).text;
        // The form with both ends stops at the shorter text, so a difference in length alone still
        // gives a valid position. The iterators are taken after the resize, which could invalidate
        // earlier ones.
        const auto diff = std::mismatch(text.begin(), text.end(), expected.begin(), expected.end());
        EXPECT_EQ(text, expected) << (area == jam.get() ? "JAM" : "*.MSG") << " differs at "
                                  << (diff.first - text.begin()) << " of " << text.size() << "/" << expected.size();
        m->closeMessage();
        area->closeArea();
    }
    fs::remove_all(dir);
}


// Lowers A to Z only and leaves bytes from 0x80 up as they are, whatever the locale.
std::string folded(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// How often each keyword and pattern turns up in the first `count`
// messages' texts, as M lines search them.
struct Rates {
    // Has the same order and size as the terms given to ratesOf.
    std::vector<size_t> messagesWith;  // per term
    size_t messagesWithAny = 0;
    // A message in which three terms occur adds 3 here but 1 to messagesWithAny; a term repeated
    // within one message counts once.
    size_t hits = 0;  // term-message pairs
};

// Patterns are compiled once before the loop, because each term is tried on each message: 60 terms
// over 4000 messages make 240,000 searches.
Rates ratesOf(const std::vector<std::string>& terms, bool patterns, uint32_t count) {
    std::vector<std::unique_ptr<Pattern>> compiled;
    // Keywords get a null entry, which keeps the indexes in step with terms; it is never
    // dereferenced, since the search tests the same flag first.
    for (const auto& t : terms) compiled.push_back(patterns ? std::make_unique<Pattern>(folded(t)) : nullptr);
    Rates r;
    r.messagesWith.assign(terms.size(), 0);
    for (uint32_t i = 0; i < count; ++i) {
        const std::string text = generateMessage(1994, i).text;
        size_t hits = 0;
        for (size_t t = 0; t < terms.size(); ++t) {
            const bool hit = patterns ? matchPattern(text.c_str(), *compiled[t]) != nullptr
                                      : findKeyword(text.c_str(), folded(terms[t]).c_str()) != nullptr;
            r.messagesWith[t] += hit;
            hits += hit;
        }
        r.hits += hits;
        r.messagesWithAny += hits > 0;
    }
    return r;
}

// Of 4000 messages, more than 3200 and fewer than 3840 must hit some keyword, with between 6000
// and 16,000 hits in all, or 1.5 to 4 a message.
TEST(CorpusTest, SysopKeywordsHitMostMessagesFromCommonToRare) {
    constexpr uint32_t kMessages = 4000;
    const auto words = sysopKeywords(60);
    ASSERT_EQ(words.size(), 60u);
    const Rates r = ratesOf(words, false, kMessages);
    // Most messages hit some line, a few lines each.
    EXPECT_GT(r.messagesWithAny, kMessages * 80 / 100);
    // The product comes before the division throughout: 96 / 100 on its own would be 0 in
    // integers.
    EXPECT_LT(r.messagesWithAny, kMessages * 96 / 100);
    EXPECT_GT(r.hits, kMessages * 3 / 2);
    EXPECT_LT(r.hits, kMessages * 4);
    // Every keyword occurs; the shares run from common to rare.
    for (size_t i = 0; i < words.size(); ++i) EXPECT_GT(r.messagesWith[i], 0u) << words[i];
    // Both iterators can be dereferenced because the ASSERT on 60 words rules out an empty vector.
    const auto [rarest, commonest] = std::minmax_element(r.messagesWith.begin(), r.messagesWith.end());
    // The commonest word must occur in more than 600 messages and the rarest in fewer than 40.
    EXPECT_GT(*commonest, kMessages * 15 / 100);
    EXPECT_LT(*rarest, kMessages / 100);
    // Short and long words, phrases and 8-bit words, as sysops write them.
    size_t shortWords = 0, longWords = 0, phrases = 0, eightBit = 0;
    // Sizes are in bytes, and one entry may count in several tallies: a phrase of 12 bytes is also
    // a long word.
    for (const auto& w : words) {
        shortWords += w.size() <= 4;
        longWords += w.size() >= 12;
        phrases += w.find(' ') != std::string::npos;
        eightBit += std::any_of(w.begin(), w.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    }
    EXPECT_GE(shortWords, 8u);
    EXPECT_GE(longWords, 5u);
    EXPECT_GE(phrases, 10u);
    EXPECT_GE(eightBit, 4u);
}

TEST(CorpusTest, SysopPatternsCompileAndMatchWordsThatOccur) {
    constexpr uint32_t kMessages = 3000;
    const auto patterns = sysopPatterns(20);
    ASSERT_EQ(patterns.size(), 20u);
    // Each pattern is folded just as ratesOf folds it, so what is checked here is what gets
    // searched.
    for (const auto& p : patterns) EXPECT_TRUE(Pattern(folded(p)).ok()) << p;
    const Rates r = ratesOf(patterns, true, kMessages);
    // Each matches some messages and none nearly all; common and rare.
    for (size_t i = 0; i < patterns.size(); ++i) {
        EXPECT_GT(r.messagesWith[i], 0u) << patterns[i];
        EXPECT_LT(r.messagesWith[i], kMessages * 70 / 100) << patterns[i];
    }
    const auto [rarest, commonest] = std::minmax_element(r.messagesWith.begin(), r.messagesWith.end());
    // In numbers: more than 600 messages for the commonest pattern, fewer than 150 for the rarest,
    // and more than 2400 that match some pattern.
    EXPECT_GT(*commonest, kMessages * 20 / 100);
    EXPECT_LT(*rarest, kMessages * 5 / 100);
    EXPECT_GT(r.messagesWithAny, kMessages * 80 / 100);
}

TEST(CorpusTest, RegexFormsMatchBytes) {
    // The (?-u) turns Unicode mode off, so \xAC stands for a byte and not a code point. A keyword
    // is literal, so its special characters become hex escapes: the dot of v.34 turns into \x2E. A
    // pattern keeps its dot, plus, star and brackets as operators, but its parentheses are escaped
    // because they are plain characters there.
    const struct {
        std::string in, keyword, pattern;
    } cases[] = {
        {"os/2", "(?-u)os/2", "(?-u)os/2"},
        {"v.34", "(?-u)v\\x2E34", "(?-u)v.34"},
        {"a+b", "(?-u)a\\x2Bb", "(?-u)a+b"},
        {"(x)", "(?-u)\\x28x\\x29", "(?-u)\\(x\\)"},
        {"\xac\xae", "(?-u)\\xAC\\xAE", "(?-u)\\xAC\\xAE"},
        {"[\xa0-\xaf]*", "(?-u)\\x5B\\xA0\\x2D\\xAF\\x5D\\x2A", "(?-u)[\\xA0-\\xAF]*"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keywordAsRegex(c.in), c.keyword) << c.in;
        EXPECT_EQ(patternAsRegex(c.in), c.pattern) << c.in;
    }
}

TEST(CorpusTest, JamAreasSplitTheMessagesInOrder) {
    std::string pattern = (fs::path(testing::TempDir()) / "sorvan_corpus_areas_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    std::vector<std::string> bases;
    std::string error;
    ASSERT_TRUE(writeJamAreas(5, 7, 3, dir.string(), bases, error)) << error;
    ASSERT_EQ(bases.size(), 3u);
    EXPECT_EQ(bases[2], (dir / "a0002").string());
    // Runs on across the bases and is not reset, so a gap, a repeat or a swap at the border of two
    // areas makes the texts differ.
    uint32_t next = 0;
    for (const auto& base : bases) {
        auto area = vellum::openArea(base, vellum::TYPE_JAM);
        ASSERT_TRUE(area) << base;
        for (uint32_t n = 1; n <= area->messageCount(); ++n, ++next) {
            auto m = area->openMessage(n);
            ASSERT_TRUE(m);
            std::string text(m->textLength(), '\0');
            m->readMessage(nullptr, 0, m->textLength(), text.data());
            // The whole length is compared here, so a NUL at the end of a JAM text would fail.
            EXPECT_EQ(text, generateMessage(5, next).text) << base << " #" << n;
            m->closeMessage();
        }
        area->closeArea();
    }
    // Catches messages missing from the end, which the loop would not notice.
    EXPECT_EQ(next, 7u);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace sorvan::corpus
