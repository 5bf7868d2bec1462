// The search plan against the plain searches, on generated strings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pattern/search.h"
#include "scan/search_plan.h"
#include "scan_test_util.h"
#include "../common/random_text.h"

namespace sorvan::testing_scan {
namespace {

using testing_common::folded;
using testing_common::foldedContains;
using testing_common::Random;
using testing_common::randomString;

// Bytes that matter to the searches: both cases of a few letters, Big5
// lead and trail bytes (0x81-0xFE, 0x40-0x7E, 0xA1-0xFE), other 8-bit
// bytes, line breaks, blanks and pattern operators taken literally.
const std::string kTextBytes =
    std::string("aAbBcCxX 1.*[^$\\\r\n\x8d\x81\x40\x7e\xa1\xa4\xfe\xff\x80\xc0\xe0") + std::string(1, '\0');
const std::string kKeywordBytes = "abcx 1.\x81\x40\x7e\xa1\xa4\xfe\xff\x80\xc0\xe0";

// The plain search of a message text: each NUL-separated piece on its own.
template <typename Search>
bool inPieces(const std::string& text, Search search) {
    std::string terminated = text + '\0';
    size_t start = 0;
    for (;;) {
        const char* piece = terminated.c_str() + start;
        if (search(piece)) return true;
        const size_t length = std::strlen(piece);
        if (start + length >= text.size()) return false;
        start += length + 1;
    }
}

struct Message {
    std::string subject, to, from, text;
};

Message randomMessage(Random& random) {
    return {"subj: " + randomString(random, kTextBytes, 30, false),
            "to: " + randomString(random, kTextBytes, 12, false),
            "from: " + randomString(random, kTextBytes, 12, false), randomString(random, kTextBytes, 300, true)};
}

const std::string& fieldText(const Message& m, SearchField field) {
    switch (field) {
    case SearchField::Subject: return m.subject;
    case SearchField::To: return m.to;
    case SearchField::From: return m.from;
    case SearchField::Text:
    case SearchField::None: break;
    }
    return m.text;
}

// The pass model of `area` whose search texts are its terms' texts as they
// stand.
PassArea verbatim(const AreaEntry& area) {
    PassArea pass{area, area.path, AreaType::Msg, area.path, {}, {}, areaNeedsText(area)};
    for (const auto& line : area.topics) {
        PassLine prepared{*line, line->outputPath, line->archivePath, {}, {}, {}};
        for (const auto& term : line->terms) prepared.keywords.push_back(term.pattern ? std::string() : term.text);
        pass.lines.push_back(std::move(prepared));
    }
    return pass;
}

// The pass model of `area` as a run prepares it.
PassArea prepared(const AreaEntry& area) {
    StringConsole console;
    return prepareArea(Settings{}, area, localDate(1994, 3, 5), console);
}

constexpr SearchField kFields[] = {SearchField::Subject, SearchField::To, SearchField::From, SearchField::Text};

// The plan rules out a keyword exactly where its folded form is absent, and
// never where findKeyword finds it.
TEST(SearchPlanTest, KeywordsAgainstFindKeyword) {
    Random random(20261218);
    for (int round = 0; round < 25; ++round) {
        AreaEntry area;
        std::vector<std::string> pool;
        for (int l = 0; l < 6; ++l) {
            std::string expression;
            auto line = std::make_unique<TopicLine>();
            line->flags = FLAG_S | FLAG_T | FLAG_M;
            for (int t = 0; t < 5; ++t) {
                TopicTerm term;
                // Repeats and prefixes of earlier keywords, or fresh ones.
                const size_t pick = random.below(4);
                if (pick == 0 && !pool.empty()) {
                    term.text = pool[random.below(pool.size())];
                } else if (pick == 1 && !pool.empty()) {
                    const std::string& earlier = pool[random.below(pool.size())];
                    term.text = earlier.substr(0, 1 + random.below(earlier.size()));
                } else {
                    term.text = randomString(random, kKeywordBytes, 3, false);
                    if (term.text.empty()) term.text = "a";
                }
                pool.push_back(term.text);
                term.joiner = JOIN_OR;
                line->terms.push_back(std::move(term));
            }
            area.topics.push_back(std::move(line));
        }
        const PassArea pass = verbatim(area);
        SearchPlan plan(pass);
        size_t found = 0, ruledOut = 0;
        for (int m = 0; m < 60; ++m) {
            const Message message = randomMessage(random);
            // The header strings searched together, or each on first need.
            if (m % 2)
                plan.scanMessage(message.subject, message.to, message.from, message.text.data(), message.text.size());
            else plan.newMessage();
            for (size_t l = 0; l < area.topics.size(); ++l) {
                for (size_t t = 0; t < area.topics[l]->terms.size(); ++t) {
                    const std::string& keyword = pass.lines[l].keywords[t];
                    for (SearchField field : kFields) {
                        const std::string& text = fieldText(message, field);
                        const bool may = plan.mayOccur(l, t, field, text.data(), text.size());
                        const bool exact = inPieces(
                            text, [&](const char* piece) { return findKeyword(piece, keyword.c_str()) != nullptr; });
                        EXPECT_EQ(may, foldedContains(text, keyword))
                            << "keyword '" << keyword << "' in '" << text << "'";
                        if (exact) {
                            EXPECT_TRUE(may) << "keyword '" << keyword << "' in '" << text << "'";
                        }
                        found += exact;
                        ruledOut += !may;
                    }
                }
            }
        }
        EXPECT_GT(found, 0u);
        EXPECT_GT(ruledOut, 0u);
    }
}

const std::string kPatternBytes = "abcxAB1 .*+[]^$\\\x81\x40\xa4\xfe";

// Patterns: a candidate wherever the element-by-element search matches,
// ruled out exactly where every alternative of the required factor is
// absent.
TEST(SearchPlanTest, PatternsAgainstMatchPattern) {
    Random random(77);
    size_t compiled = 0, found = 0, ruledOut = 0;
    for (int round = 0; round < 60; ++round) {
        AreaEntry area;
        auto line = std::make_unique<TopicLine>();
        line->flags = FLAG_S | FLAG_T | FLAG_M | FLAG_R;
        std::vector<std::vector<std::string>> factors;
        for (int t = 0; t < 6; ++t) {
            TopicTerm term;
            const std::string text = folded(randomString(random, kPatternBytes, 8, false));
            if (text.empty()) continue;
            term.pattern = std::make_shared<const Pattern>(text);
            if (!term.pattern->ok()) continue;
            term.text = text;
            factors.push_back(requiredFactor(*term.pattern));
            term.joiner = JOIN_OR;
            line->terms.push_back(std::move(term));
            ++compiled;
        }
        if (line->terms.empty()) continue;
        area.topics.push_back(std::move(line));
        const PassArea pass = prepared(area);
        SearchPlan plan(pass);
        const TopicLine& planned = *area.topics[0];
        for (int m = 0; m < 80; ++m) {
            const Message message = randomMessage(random);
            plan.newMessage();
            for (size_t t = 0; t < planned.terms.size(); ++t) {
                const Pattern& pattern = *planned.terms[t].pattern;
                for (SearchField field : kFields) {
                    const std::string& text = fieldText(message, field);
                    const bool may = plan.mayOccur(0, t, field, text.data(), text.size());
                    const bool exact =
                        inPieces(text, [&](const char* piece) { return matchPattern(piece, pattern, nullptr) != nullptr; });
                    const std::string context = "pattern '" + planned.terms[t].text + "' in '" + text + "'";
                    bool holds = factors[t].empty();
                    for (const std::string& alternative : factors[t])
                        holds = holds || foldedContains(text, alternative);
                    EXPECT_EQ(may, holds) << context;
                    if (exact) {
                        EXPECT_TRUE(may) << context;
                    }
                    found += exact;
                    ruledOut += !may;
                }
            }
        }
    }
    EXPECT_GT(compiled, 100u);
    EXPECT_GT(found, 100u);
    EXPECT_GT(ruledOut, 100u);
}

// The header strings searched in one call: each literal counts in the
// field it occurs in and only for the lines that search that field, also
// at the very ends of the strings, where the joined search has its seams.
TEST(SearchPlanTest, HeaderFieldsSearchedTogether) {
    Random random(9001);
    const std::string bytes = "abAB \x81\xa4";
    size_t vouched = 0, found = 0;
    for (int round = 0; round < 40; ++round) {
        AreaEntry area;
        for (int l = 0; l < 8; ++l) {
            // A keyword as the line's only term (no blank: the test's line
            // parser would split it).
            std::string keyword = randomString(random, "abAB\x81\xa4", 3, false);
            if (keyword.empty()) keyword = "a";
            area.topics.push_back(makeLine(l % 3 == 0 ? FLAG_S : l % 3 == 1 ? FLAG_T : FLAG_S | FLAG_T, keyword));
        }
        const PassArea pass = prepared(area);
        SearchPlan plan(pass);
        for (int m = 0; m < 40; ++m) {
            Message message{randomString(random, bytes, 8, false), randomString(random, bytes, 8, false),
                            randomString(random, bytes, 8, false), ""};
            plan.scanMessage(message.subject, message.to, message.from, nullptr, 0);
            for (size_t l = 0; l < area.topics.size(); ++l) {
                const TopicLine& line = *area.topics[l];
                const std::string& keyword = pass.lines[l].keywords[0];
                bool any = false;
                for (SearchField field : {SearchField::Subject, SearchField::To, SearchField::From}) {
                    const std::string& text = fieldText(message, field);
                    const bool searched = (line.flags & (field == SearchField::Subject ? FLAG_S : FLAG_T)) != 0;
                    const bool present = foldedContains(text, keyword);
                    EXPECT_EQ(plan.mayOccur(l, 0, field, text.data(), text.size()), !searched || present)
                        << "'" << keyword << "' in '" << text << "'";
                    any = any || (searched && present);
                    found += searched && present;
                    // Where the plan vouches for the keyword, findKeyword
                    // finds it, and first where the plan says.
                    size_t start = 0;
                    if (plan.keywordFoundInHeader(l, 0, field, text.data(), text.size(), start)) {
                        EXPECT_EQ(findKeyword(text.c_str(), keyword.c_str()), text.c_str() + start)
                            << "'" << keyword << "' in '" << text << "'";
                        ++vouched;
                    }
                }
                EXPECT_EQ(plan.lineMayHit(l), any) << "'" << keyword << "'";
            }
        }
    }
    EXPECT_GT(found, 500u);
    EXPECT_GT(vouched, 100u);
}

// More header literals than the plan's filter takes: the header strings
// are searched by a compiled matcher, with the same outcome.
TEST(SearchPlanTest, ManyHeaderLiteralsSearchedByAMatcher) {
    Random random(4711);
    AreaEntry area;
    std::vector<std::string> words;
    for (size_t l = 0; l < ShortFilter::MAX_LITERALS + 20; ++l) {
        words.push_back("w" + std::to_string(l * 7919 % 100000));
        area.topics.push_back(makeLine(l % 2 ? FLAG_S : FLAG_T, words.back()));
    }
    const PassArea pass = prepared(area);
    SearchPlan plan(pass);
    size_t hits = 0;
    for (int m = 0; m < 60; ++m) {
        Message message;
        for (std::string* field : {&message.subject, &message.to, &message.from})
            for (int w = 0; w < 3; ++w) *field += (random.below(3) ? "x" : "W") + words[random.below(words.size())] + " ";
        plan.scanMessage(message.subject, message.to, message.from, nullptr, 0);
        for (size_t l = 0; l < area.topics.size(); ++l) {
            const bool subject = (area.topics[l]->flags & FLAG_S) != 0;
            const bool present = subject ? foldedContains(message.subject, words[l])
                                         : foldedContains(message.to, words[l]) || foldedContains(message.from, words[l]);
            EXPECT_EQ(plan.lineMayHit(l), present) << words[l];
            hits += present;
        }
    }
    EXPECT_GT(hits, 100u);
}

// A field a line does not search, a term without a literal and an unknown
// term are never ruled out.
TEST(SearchPlanTest, UnplannedTermsAreSearched) {
    AreaEntry area;
    area.topics.push_back(makeLine(FLAG_S, "fido | net"));
    area.topics.push_back(makeLine(FLAG_M | FLAG_R, "[0-9]+ | zone"));
    const PassArea pass = prepared(area);
    SearchPlan plan(pass);
    const std::string text = "nothing here";
    plan.newMessage();
    EXPECT_FALSE(plan.mayOccur(0, 0, SearchField::Subject, text.data(), text.size()));
    EXPECT_TRUE(plan.mayOccur(0, 0, SearchField::Text, text.data(), text.size()));
    EXPECT_TRUE(plan.mayOccur(1, 0, SearchField::Text, text.data(), text.size()));
    EXPECT_FALSE(plan.mayOccur(1, 1, SearchField::Text, text.data(), text.size()));
    EXPECT_TRUE(plan.mayOccur(0, 7, SearchField::Subject, text.data(), text.size()));
    EXPECT_TRUE(plan.mayOccur(5, 0, SearchField::Subject, text.data(), text.size()));
    // A new message is looked at afresh.
    const std::string other = "ZONE 2";
    plan.newMessage();
    EXPECT_TRUE(plan.mayOccur(1, 1, SearchField::Text, other.data(), other.size()));
    EXPECT_FALSE(plan.mayOccur(0, 1, SearchField::Subject, other.data(), other.size()));
}

// A line is passed over only when no literal of its terms occurs in a
// string it searches; a line with a term that has no literal, and a text
// line before the text is there, are always evaluated.
TEST(SearchPlanTest, LinesWithoutCandidatesArePassedOver) {
    AreaEntry area;
    area.topics.push_back(makeLine(FLAG_S, "fido"));
    area.topics.push_back(makeLine(FLAG_M, "net | zone"));
    area.topics.push_back(makeLine(FLAG_M | FLAG_R, "[0-9]+ | zone"));
    area.topics.push_back(makeLine(FLAG_T, "zone & point"));
    area.topics.push_back(makeLine(FLAG_S | FLAG_T, "mary"));
    const PassArea pass = prepared(area);
    SearchPlan plan(pass);
    const std::string text = "The FidoNet text";
    plan.scanMessage("subj: hello", "to: Zone", "from: Mary", text.data(), text.size());
    const bool expected[] = {false, true, true, true, true};
    for (size_t l = 0; l < 5; ++l) EXPECT_EQ(plan.lineMayHit(l), expected[l]) << l;
    plan.scanMessage("subj: FIDO", "to: x", "from: y", text.data(), text.size());
    const bool second[] = {true, true, true, false, false};
    for (size_t l = 0; l < 5; ++l) EXPECT_EQ(plan.lineMayHit(l), second[l]) << l;
    plan.scanMessage("subj: x", "to: x", "from: y", nullptr, 0);
    EXPECT_TRUE(plan.lineMayHit(1));
    EXPECT_FALSE(plan.lineMayHit(0));
}

// Where the plan says findKeyword finds a keyword in the text, it does;
// texts and keywords with and without bytes that lead a double-byte
// character (there findKeyword steps over pairs, and the plan must not
// answer), over few and many keywords (Vectorscan and the window filter).
TEST(SearchPlanTest, KeywordKnownFoundInTextIsFoundByFindKeyword) {
    Random random(4711);
    const std::string keywordBytes = "abcx\x80\xff\x81\xa4";
    const std::string textBytes = std::string("aAbBcCxX \x80\xff\x81\xa4\x40\r") + std::string(1, '\0');
    size_t known = 0, searched = 0;
    for (int round = 0; round < 40; ++round) {
        AreaEntry area;
        std::vector<std::string> keywords;
        const size_t lines = round % 2 ? 12 : 3;
        for (size_t l = 0; l < lines; ++l) {
            std::string keyword;
            // Mostly plain letters, so that texts without lead bytes hold them.
            const std::string& bytes = random.below(4) == 0 ? keywordBytes : std::string("abcx");
            while (keyword.size() < 5 + random.below(3)) keyword += bytes[random.below(bytes.size())];
            keywords.push_back(keyword);
            area.topics.push_back(makeLine(FLAG_M | (l % 3 == 0 ? FLAG_S : 0), keyword + " | zzzzzz"));
        }
        const PassArea pass = prepared(area);
        SearchPlan plan(pass);
        for (int m = 0; m < 80; ++m) {
            std::string text = randomString(random, m % 2 ? textBytes : std::string("aAbBcCxX \r"), 400, m % 2);
            for (size_t placed = random.below(3); placed > 0; --placed)
                text.insert(random.below(text.size() + 1), keywords[random.below(keywords.size())]);
            plan.scanMessage("subj: x", "to: y", "from: z", text.data(), text.size());
            for (size_t l = 0; l < lines; ++l) {
                const bool found = inPieces(
                    text, [&](const char* piece) { return findKeyword(piece, keywords[l].c_str()) != nullptr; });
                if (plan.keywordFoundInText(l, 0, text.data(), text.size())) {
                    EXPECT_TRUE(found) << "keyword '" << keywords[l] << "' in '" << text << "'";
                    ++known;
                } else if (found) {
                    ++searched;
                }
                // The second term has no occurrence; a term out of range has no literal.
                EXPECT_FALSE(plan.keywordFoundInText(l, 1, text.data(), text.size()));
                EXPECT_FALSE(plan.keywordFoundInText(l, 2, text.data(), text.size()));
            }
        }
    }
    EXPECT_GT(known, 0u);
    EXPECT_GT(searched, 0u);
}

// Plans of areas with the same literals share one matcher from the cache,
// areas with other literals get their own, and a plan that takes its
// matcher from the cache answers as one that compiled its own, also when
// the cache's budget lets it keep a single matcher.
TEST(SearchPlanCacheTest, AreasWithTheSameLiteralsShareAMatcher) {
    auto areaOf = [](const std::vector<std::string>& expressions) {
        auto area = std::make_unique<AreaEntry>();
        for (const std::string& e : expressions) area->topics.push_back(makeLine(FLAG_S | FLAG_M, e));
        return area;
    };
    const std::vector<std::string> shared = {"fido | zone", "net & point", "mary"};
    std::vector<std::unique_ptr<AreaEntry>> areas;
    areas.push_back(areaOf(shared));
    areas.push_back(areaOf({"local", "fido | zone", "net & point", "mary"}));  // other literals
    areas.push_back(areaOf(shared));
    areas.push_back(areaOf({"mary", "net & point"}));  // fewer literals
    Random random(31337);
    for (const size_t budget : {SearchPlanCache::DEFAULT_BUDGET, size_t{1}}) {
        SearchPlanCache cache(budget);
        for (const auto& area : areas) {
            const PassArea pass = prepared(*area);
            SearchPlan cached(pass, &cache);
            SearchPlan own(pass);
            for (int m = 0; m < 40; ++m) {
                Message message = randomMessage(random);
                for (const char* word : {"Fido", "ZONE", "net", "point", "mary", "local"})
                    if (random.below(3) == 0) message.text.insert(random.below(message.text.size() + 1), word);
                if (random.below(2)) message.subject += " Mary";
                for (SearchPlan* plan : {&cached, &own})
                    plan->scanMessage(message.subject, message.to, message.from, message.text.data(),
                                      message.text.size());
                for (size_t l = 0; l < area->topics.size(); ++l) {
                    EXPECT_EQ(cached.lineMayHit(l), own.lineMayHit(l)) << l;
                    for (size_t t = 0; t < area->topics[l]->terms.size(); ++t)
                        for (SearchField field : {SearchField::Subject, SearchField::Text}) {
                            const std::string& text = fieldText(message, field);
                            EXPECT_EQ(cached.mayOccur(l, t, field, text.data(), text.size()),
                                      own.mayOccur(l, t, field, text.data(), text.size()));
                        }
                }
            }
        }
        // One matcher a literal set, for the text: the header strings are
        // searched by the plan's own filter.
        if (budget == SearchPlanCache::DEFAULT_BUDGET) {
            EXPECT_EQ(cache.compiledCount(), 3u);
            EXPECT_EQ(cache.keptCount(), 3u);
        } else {
            EXPECT_EQ(cache.keptCount(), 1u);
            EXPECT_GT(cache.compiledCount(), 3u);
        }
    }
}

}  // namespace
}  // namespace sorvan::testing_scan
