// The search plan of an area: the needles of all its topic lines' terms,
// per searched string, in one multi-literal matcher each. One pass over a
// string tells which needles occur in it with A-Z folded to a-z. A keyword
// findKeyword finds always occurs so (it compares folded bytes), and a
// pattern matchPattern matches holds its required factor (requiredWindow):
// a term whose needle is absent is false without searching, and any other
// term is searched exactly as without the plan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/model.h"
#include "config/pass.h"
#include "pattern/literals.h"
#include "scan/short_filter.h"

namespace sorvan {

// The strings a term is searched in.
enum class SearchField : uint8_t { Subject, To, From, Text, None };  // None: no field (the attributes decided)
inline constexpr int SEARCH_FIELD_COUNT = 4;

// A term's needle as a plan keeps it: a pattern's factor or a keyword; the
// needle itself is made only to compile a matcher.
struct PlannedNeedle {
    const Pattern* pattern = nullptr;  // its factor is the needle; else the keyword is
    std::string keyword;

    // What tells needles apart: the factor's classesKey, or the keyword.
    const std::string& key() const { return pattern ? pattern->scanner().factorKey() : keyword; }
    bool operator==(const PlannedNeedle& other) const {
        return (pattern == nullptr) == (other.pattern == nullptr) && key() == other.key();
    }
    Needle needle() const;
};

// The compiled literal matchers of the search plans of a pass, one for
// each distinct set of needles: the areas of an All block search the same
// strings, and compiling a matcher costs far more than scanning most areas.
// A matcher depends on nothing but its needles, in order. The matchers
// kept take at most `budget` bytes between them (the least recently used
// go first); one in use by a plan stays alive with it.
class SearchPlanCache {
public:
    explicit SearchPlanCache(size_t budget = DEFAULT_BUDGET) : budget_(budget) {}

    static constexpr size_t DEFAULT_BUDGET = size_t{4} << 20;

    // The matcher of `needles`, needle i reporting bit i, built for
    // LiteralMatcher::findEach when `everyMatch`; compiled on the first
    // request for that set.
    std::shared_ptr<LiteralMatcher> matcherFor(const std::vector<const PlannedNeedle*>& needles,
                                               bool everyMatch = false);

    // How many matchers were compiled, and how many are kept.
    size_t compiledCount() const { return compiled_; }
    size_t keptCount() const { return entries_.size(); }

private:
    struct Entry {
        std::shared_ptr<LiteralMatcher> matcher;
        size_t bytes = 0;
        uint64_t lastUse = 0;
    };
    void evictBeyondBudget();

    size_t budget_;
    size_t bytes_ = 0;
    size_t compiled_ = 0;
    uint64_t uses_ = 0;
    std::unordered_map<std::string, Entry> entries_;  // by the needles' classes spelt out
};

class SearchPlan {
public:
    // The plan for the topic lines of `area`, whose keywords are prepared
    // for the pass. The matchers are compiled when first needed, or taken
    // from `cache` when it is not null.
    explicit SearchPlan(const PassArea& area, SearchPlanCache* cache = nullptr);
    ~SearchPlan();
    SearchPlan(const SearchPlan&) = delete;
    SearchPlan& operator=(const SearchPlan&) = delete;

    // Forgets what was found in the strings of the previous message.
    void newMessage();

    // Starts a message: looks at its header strings, and at its text when
    // `text` is not null, and notes the topic lines that may hit. Any other
    // line is false without searching: every term of it has a literal, and
    // none occurs in a string the line searches.
    void scanMessage(std::string_view subject, std::string_view to, std::string_view from, const char* text,
                     size_t textLength);

    // False when topic line `line` cannot hit the message scanMessage saw.
    bool lineMayHit(size_t line) const;

    // The lines lineMayHit lets through for the message scanMessage saw, as
    // a bit set (bit l % 64 of word l / 64), for walking them in order.
    const std::vector<uint64_t>& candidateLines() const { return mayHit_; }

    // False when term `term` of topic line `line` cannot be true in `field`,
    // whose string is [text, text + length): its literal does not occur
    // there. Each field is looked at once per message, on first need.
    bool mayOccur(size_t line, size_t term, SearchField field, const char* text, size_t length);

    // True when findKeyword is known to find keyword term `term` of line
    // `line` in the message text [text, text + length), which scanMessage
    // saw: its literal was found there, and neither it nor the text holds a
    // byte that can lead a double-byte character, so that findKeyword's
    // search is the plain folded search the matcher made. False says
    // nothing; the keyword is then searched.
    bool keywordFoundInText(size_t line, size_t term, const char* text, size_t length);

    // True when findKeyword is known to find keyword term `term` of line
    // `line` in header field `field` (subject, To or From), whose string
    // [text, text + length) scanMessage saw, with `start` where it finds
    // it first: the header strings were searched in one call, the literal
    // was found there, and the string holds no byte that can lead a
    // double-byte character. False says nothing; the keyword is then
    // searched.
    bool keywordFoundInHeader(size_t line, size_t term, SearchField field, const char* text, size_t length,
                              size_t& start);

private:
    // The needles searched in one field group (subject, names, text); a
    // needle's index in the group is its bit in what the group's matcher
    // finds.
    struct Group {
        std::vector<const PlannedNeedle*> needles;  // into needles_
        std::vector<int> indexOf;  // by needle id, -1 when not in the group
        std::shared_ptr<LiteralMatcher> matcher;
    };

    // The needles of the subject and the names groups together, searched
    // in one call over the three header strings joined by NULs (no needle
    // holds a NUL, so none spans two of them): by a filter of the plan's
    // own when they are keywords it takes, else by a matcher.
    struct HeaderSet {
        std::vector<const PlannedNeedle*> needles;
        std::vector<int> subjectIndex;  // by header needle: its index in the subject group, or -1
        std::vector<int> namesIndex;    // the same in the names group
        std::unique_ptr<ShortFilter> filter;
        std::shared_ptr<LiteralMatcher> matcher;
        std::string joined;               // for the matcher
        std::vector<char> padded;         // for the filter, with its padding
        size_t subjectEnd = 0, toEnd = 0;  // where the subject and the To name end in `joined`
        // Set when the current message's header strings were searched so:
        // firstStart[field][index], for each literal found in a header
        // field (by its index in the field's group), is where it first
        // starts there; singleByte[field] as textSingleByte_.
        bool located = false;
        std::vector<uint32_t> firstStart[3];
        int8_t singleByte[3] = {-1, -1, -1};
    };

    static int groupOf(SearchField field);
    unsigned needleId(const PlannedNeedle& needle, int group);
    // Plans the terms of line `l`; true when the line can be pruned.
    bool planLine(size_t l, const PassLine& line);
    void collectHeaderLiterals();
    // Searches the three header strings in one call; false when it could
    // not be made.
    bool scanHeader(std::string_view subject, std::string_view to, std::string_view from);
    static void onHeaderMatch(void* plan, unsigned literal, size_t end);
    // Whether the needle of term `term` of line `line` was found in `field`.
    bool foundIn(SearchField field, size_t line, size_t term) const;
    void scanField(SearchField field, const char* text, size_t length);
    void markLines(SearchField field);

    // termLiterals_[line][term]: the ids of the needles one of which the
    // term holds wherever it is true; none when it is always searched.
    std::vector<std::vector<std::vector<unsigned>>> termLiterals_;
    std::vector<uint16_t> lineFlags_;
    // lineOf_[group][index]: the lines whose terms have the needle of that
    // index in the group; alwaysLines_: lines that are always evaluated.
    std::vector<std::vector<size_t>> lineOf_[3];
    // Bit sets of lines: always evaluated; searching the text (flag M); the
    // candidates of the current message.
    std::vector<uint64_t> alwaysLines_;
    std::vector<uint64_t> textLines_;
    std::vector<uint64_t> mayHit_;
    size_t lineCount_ = 0;
    std::deque<PlannedNeedle> needles_;  // by id; grows without moving them
    Group groups_[3];
    HeaderSet header_;
    SearchPlanCache* cache_;
    // By the needle's index in the field's group.
    std::vector<uint64_t> found_[SEARCH_FIELD_COUNT];
    bool scanned_[SEARCH_FIELD_COUNT] = {};
    bool exact_[SEARCH_FIELD_COUNT] = {};  // found_ holds what was found, not every id
    // 1 when the current text holds no byte that can lead a double-byte
    // character, 0 when it does, -1 before it is looked at.
    int8_t textSingleByte_ = -1;
};

}  // namespace sorvan
