// The search plan of an area over the literal matchers of the pattern
// library.
// Tested by tests/scan/search_plan_test.cc.
#include "scan/search_plan.h"

#include <algorithm>
#include <cstring>

namespace sorvan {

namespace {

// True when a byte of [text, text + length) can lead a double-byte
// character (0x81 to 0xFE).
bool hasLeadByte(const char* text, size_t length) {
    // Unsigned bytes keep values from 0x80 up positive, which the range test below relies on.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    // Eight bytes at a time past those below 0x80, the most common.
    for (uint64_t word; i + 8 <= length; i += 8) {
        // Copying into a word reads eight bytes at any alignment.
        std::memcpy(&word, bytes + i, sizeof word);
        // A set high bit is no proof: 0x80 and 0xFF have it too and lead nothing. The loop below
        // looks at this word again, byte by byte.
        if (word & 0x8080808080808080ull) break;
    }
    // The subtraction wraps in eight bits, so one comparison tests both ends of the range: 0x81
    // gives 0 and 0xFE gives 0x7D, while 0x80 gives 0xFF, 0xFF gives 0x7E and 'A' gives 0xC0.
    for (; i < length; ++i)
        if (static_cast<unsigned char>(bytes[i] - 0x81) < 0x7E) return true;
    return false;
}

// The matcher of `planned`, needle i reporting bit i.
std::shared_ptr<LiteralMatcher> compiledMatcher(const std::vector<const PlannedNeedle*>& planned,
                                                bool everyMatch = false) {
    std::vector<Needle> needles;
    // The order is kept, since a needle's position is the bit or literal number the matcher
    // reports.
    for (const PlannedNeedle* needle : planned) needles.push_back(needle->needle());
    auto matcher = std::make_shared<LiteralMatcher>();
    matcher->compile(needles, everyMatch);
    return matcher;
}

}  // namespace

// To and From share group 1, so one set of needles and one matcher serve both, while each still
// has its own bits in found_.
int SearchPlan::groupOf(SearchField field) {
    switch (field) {
    case SearchField::Subject: return 0;
    case SearchField::To:
    case SearchField::From: return 1;
    case SearchField::Text:
    case SearchField::None: break;
    }
    return 2;
}

Needle PlannedNeedle::needle() const { return pattern ? pattern->scanner().factor() : literalNeedle(keyword); }

// Returns the id of the needle, one for all groups, and adds it to the group if it is not there
// yet. The id is its place in needles_; the index in the group is a separate number, used for
// bits.
unsigned SearchPlan::needleId(const PlannedNeedle& needle, int group) {
    auto it = std::find(needles_.begin(), needles_.end(), needle);
    // Taken before the push_back, which invalidates deque iterators. For a needle not found this
    // is the old size, which is the place it is about to get.
    const auto id = static_cast<unsigned>(it - needles_.begin());
    if (it == needles_.end()) needles_.push_back(needle);
    Group& g = groups_[group];
    // New places start at -1, not in the group. If id 3 is the first needle of a group, indexOf
    // becomes -1, -1, -1, 0.
    if (g.indexOf.size() <= id) g.indexOf.resize(id + 1, -1);
    if (g.indexOf[id] < 0) {
        g.indexOf[id] = static_cast<int>(g.needles.size());
        g.needles.push_back(&needles_[id]);
    }
    return id;
}

std::shared_ptr<LiteralMatcher> SearchPlanCache::matcherFor(const std::vector<const PlannedNeedle*>& needles,
                                                           bool everyMatch) {
    // The needles' kinds and keys, each key after its length.
    std::string key = everyMatch ? "E" : "S";
    // The lengths keep different sets apart: "ab", "c" gives SK2:abK1:c and "a", "bc" gives
    // SK1:aK2:bc. Order counts too, as it decides which bit a needle reports.
    for (const PlannedNeedle* needle : needles) {
        key += needle->pattern ? 'P' : 'K';
        key += std::to_string(needle->key().size());
        key += ':';
        key += needle->key();
    }
    // Creates an empty entry when the set is new; the null matcher then tells that it must be
    // compiled.
    Entry& entry = entries_[key];
    entry.lastUse = ++uses_;
    if (entry.matcher) return entry.matcher;
    entry.matcher = compiledMatcher(needles, everyMatch);
    // The size is stored with the entry so that eviction subtracts exactly what was added here.
    entry.bytes = entry.matcher->memoryBytes() + key.size();
    bytes_ += entry.bytes;
    ++compiled_;
    std::shared_ptr<LiteralMatcher> matcher = entry.matcher;
    evictBeyondBudget();
    return matcher;
}

// Drops the least recently used matchers while the kept ones take more
// than the budget; the one used last always stays.
void SearchPlanCache::evictBeyondBudget() {
    // The entry just requested has the highest lastUse, so with two or more entries it cannot be
    // the oldest. A single matcher larger than the budget is therefore kept.
    while (bytes_ > budget_ && entries_.size() > 1) {
        auto oldest = entries_.begin();
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->second.lastUse < oldest->second.lastUse) oldest = it;
        // Subtracted first, because the erase ends the life of the entry.
        bytes_ -= oldest->second.bytes;
        entries_.erase(oldest);
    }
}

namespace {

// Index 70 is bit 6 of word 1. The 64-bit one is needed, as shifting an int that far is undefined.
// The vector must already be long enough.
void setBit(std::vector<uint64_t>& bits, size_t index) { bits[index / 64] |= uint64_t{1} << (index % 64); }
void clearBit(std::vector<uint64_t>& bits, size_t index) { bits[index / 64] &= ~(uint64_t{1} << (index % 64)); }
bool testBit(const std::vector<uint64_t>& bits, size_t index) { return (bits[index / 64] >> (index % 64)) & 1; }

}  // namespace

namespace {

// The needle term `term` of `line` holds wherever it is true: the keyword
// as findKeyword sees it (up to its first NUL), or a pattern's required
// factor. None when it has none.
std::vector<PlannedNeedle> termNeedles(const TopicLine& line, const TopicTerm& term, const std::string& prepared) {
    if (!(line.flags & FLAG_R)) {
        std::string keyword(prepared.c_str());
        if (keyword.empty()) return {};
        return {{nullptr, std::move(keyword)}};
    }
    // With no usable factor the term gets no needle, which also keeps its whole line from being
    // pruned.
    if (!term.pattern || !term.pattern->ok() || term.pattern->scanner().factor().empty()) return {};
    return {{term.pattern.get(), {}}};
}

}  // namespace

SearchPlan::SearchPlan(const PassArea& area, SearchPlanCache* cache) : cache_(cache) {
    lineCount_ = area.lines.size();
    // Rounded up to whole words: 65 lines take two. The bits past the last line stay zero, so a
    // walk over candidateLines meets no line that does not exist.
    const size_t lineWords = (lineCount_ + 63) / 64;
    termLiterals_.resize(lineCount_);
    lineFlags_.assign(lineCount_, 0);
    alwaysLines_.assign(lineWords, 0);
    textLines_.assign(lineWords, 0);
    for (size_t l = 0; l < lineCount_; ++l) setBit(alwaysLines_, l);
    // Copied while all lines are still set, so before the first scanMessage no line is ruled out.
    mayHit_ = alwaysLines_;
    for (size_t l = 0; l < lineCount_; ++l) {
        const TopicLine& line = area.lines[l].parsed;
        // Such a line keeps flags 0, no literals and its bit in alwaysLines_, so lineMayHit and
        // mayOccur answer true for it.
        if (line.flags & FLAG_F) continue;
        lineFlags_[l] = line.flags;
        if (line.flags & FLAG_M) setBit(textLines_, l);
        if (planLine(l, area.lines[l])) clearBit(alwaysLines_, l);
    }
    // Sized after all lines are planned, when the groups have their final number of needles. To
    // and From each get the size of group 1.
    for (int f = 0; f < SEARCH_FIELD_COUNT; ++f)
        found_[f].assign((groups_[groupOf(static_cast<SearchField>(f))].needles.size() + 63) / 64, 0);
    collectHeaderLiterals();
}

// Records the needles of the terms in termLiterals_ even when the line cannot be pruned, since
// mayOccur can still rule out single terms of it.
bool SearchPlan::planLine(size_t l, const PassLine& pass) {
    const TopicLine& line = pass.parsed;
    static constexpr uint16_t GROUP_FLAG[3] = {FLAG_S, FLAG_T, FLAG_M};
    std::vector<std::vector<unsigned>>& terms = termLiterals_[l];
    terms.assign(line.terms.size(), {});
    // A line without terms, or with none of the three field flags, cannot be pruned on literals.
    bool everyTerm = !terms.empty() && (line.flags & (FLAG_S | FLAG_T | FLAG_M));
    for (size_t t = 0; t < line.terms.size(); ++t) {
        const std::vector<PlannedNeedle> needles = termNeedles(line, line.terms[t], pass.keywords[t]);
        everyTerm = everyTerm && !needles.empty();
        for (const PlannedNeedle& needle : needles) {
            unsigned id = 0;
            // A needle has the same id in each group, so the last one assigned serves for all. A
            // line with FLAG_S and FLAG_M puts it into groups 0 and 2 under one id.
            for (int group = 0; group < 3; ++group)
                if (line.flags & GROUP_FLAG[group]) id = needleId(needle, group);
            if (line.flags & (FLAG_S | FLAG_T | FLAG_M)) terms[t].push_back(id);
        }
    }
    // A line is pruned only when every term it has carries a literal.
    if (!everyTerm) return false;
    // Done once all terms are known to have needles, so lineOf_ names just the lines that depend
    // on being marked. One needle found in a searched string is enough to make the line a
    // candidate.
    for (int group = 0; group < 3; ++group) {
        if (!(line.flags & GROUP_FLAG[group])) continue;
        auto& lineOf = lineOf_[group];
        for (const std::vector<unsigned>& ids : terms)
            for (unsigned id : ids) {
                const auto index = static_cast<size_t>(groups_[group].indexOf[id]);
                if (lineOf.size() <= index) lineOf.resize(index + 1);
                // Terms of a line may share a needle. Lines are planned in ascending order, so a
                // repeat of this line can only be the last entry.
                if (lineOf[index].empty() || lineOf[index].back() != l) lineOf[index].push_back(l);
            }
    }
    return true;
}

void SearchPlan::collectHeaderLiterals() {
    // indexOf reaches only as far as the highest id added to its group, so a later id counts as
    // absent.
    auto indexIn = [](const Group& group, size_t id) { return id < group.indexOf.size() ? group.indexOf[id] : -1; };
    for (size_t id = 0; id < needles_.size(); ++id) {
        const int subject = indexIn(groups_[0], id);
        const int names = indexIn(groups_[1], id);
        if (subject < 0 && names < 0) continue;
        // The three vectors run in parallel: a needle's place in them is the literal number passed
        // to onHeaderMatch. One in both groups is searched once and carries both indexes.
        header_.needles.push_back(&needles_[id]);
        header_.subjectIndex.push_back(subject);
        header_.namesIndex.push_back(names);
    }
}

bool SearchPlan::scanHeader(std::string_view subject, std::string_view to, std::string_view from) {
    HeaderSet& h = header_;
    // Built at the first search and kept for the messages after it.
    if (!h.filter && !h.matcher) {
        // Keywords alone go to the plan's own filter when it takes them;
        // a set with a pattern's factor, or one the filter does not take,
        // to a matcher.
        std::vector<std::string> keywords;
        bool plain = true;
        for (const PlannedNeedle* needle : h.needles) {
            if (needle->pattern) plain = false;
            else keywords.push_back(needle->keyword);
        }
        if (plain && ShortFilter::suits(keywords)) h.filter = std::make_unique<ShortFilter>(keywords);
        else h.matcher = cache_ ? cache_->matcherFor(h.needles, true) : compiledMatcher(h.needles, true);
        // These starts are not cleared between messages: one counts only while the literal's bit
        // in found_ is set.
        for (SearchField field : {SearchField::Subject, SearchField::To, SearchField::From})
            h.firstStart[static_cast<int>(field)].assign(groups_[groupOf(field)].needles.size(), 0);
    }
    // Subject "abc", To "de" and From "f" are joined in 8 bytes: subjectEnd is 3, toEnd is 3 + 1 +
    // 2 = 6, and From begins at 7.
    h.subjectEnd = subject.size();
    h.toEnd = subject.size() + 1 + to.size();
    const size_t length = h.toEnd + 1 + from.size();
    if (h.filter) {
        // Joined in a buffer with room for the filter's padding.
        if (h.padded.size() < length + ShortFilter::PADDING) h.padded.resize(length + ShortFilter::PADDING, '\0');
        char* joined = h.padded.data();
        std::memcpy(joined, subject.data(), subject.size());
        joined[h.subjectEnd] = '\0';
        std::memcpy(joined + h.subjectEnd + 1, to.data(), to.size());
        joined[h.toEnd] = '\0';
        std::memcpy(joined + h.toEnd + 1, from.data(), from.size());
        h.filter->find(joined, length, [this](size_t literal, size_t end) {
            onHeaderMatch(this, static_cast<unsigned>(literal), end);
        });
    } else {
        h.joined.assign(subject);
        h.joined += '\0';
        h.joined += to;
        h.joined += '\0';
        h.joined += from;
        // Matches reported before the failure have already set bits, and newMessage skips fields
        // not marked as scanned. The bits are wiped here so that the separate searches start from
        // zero.
        if (!h.matcher->findEach(h.joined.data(), h.joined.size(), onHeaderMatch, this)) {
            for (SearchField field : {SearchField::Subject, SearchField::To, SearchField::From})
                std::fill(found_[static_cast<int>(field)].begin(), found_[static_cast<int>(field)].end(), 0);
            return false;
        }
    }
    // Marked as scanned, the fields are skipped by scanField, and mayOccur answers from the bits
    // set here.
    for (SearchField field : {SearchField::Subject, SearchField::To, SearchField::From}) {
        scanned_[static_cast<int>(field)] = true;
        exact_[static_cast<int>(field)] = true;
        h.singleByte[static_cast<int>(field)] = -1;
    }
    h.located = true;
    return true;
}

void SearchPlan::onHeaderMatch(void* context, unsigned literal, size_t end) {
    auto& plan = *static_cast<SearchPlan*>(context);
    HeaderSet& h = plan.header_;
    // `end` is the offset just past the match. As no needle is empty or holds a NUL, a match in To
    // ends at subjectEnd + 2 or later, so the comparison is exact at the border.
    const bool inSubject = end <= h.subjectEnd;
    const int index = inSubject ? h.subjectIndex[literal] : h.namesIndex[literal];
    // The needle is not searched in this field by any line, for example a subject needle met in a
    // name.
    if (index < 0) return;
    const SearchField field = inSubject ? SearchField::Subject : end <= h.toEnd ? SearchField::To : SearchField::From;
    const auto f = static_cast<int>(field);
    const size_t begin = inSubject ? 0 : field == SearchField::To ? h.subjectEnd + 1 : h.toEnd + 1;
    const auto i = static_cast<unsigned>(index);
    uint64_t& word = plan.found_[f][i / 64];
    const uint64_t bit = uint64_t{1} << (i % 64);
    // Where a keyword starts; a pattern's factor says nothing of where the
    // pattern matches.
    const PlannedNeedle& needle = *h.needles[literal];
    if (!needle.pattern) {
        // Made relative to the field: with the joined "abc", "de", "f", the keyword "de" ends at 6
        // and To begins at 4, so it starts at 6 - 2 - 4 = 0.
        const auto start = static_cast<uint32_t>(end - needle.keyword.size() - begin);
        uint32_t& first = h.firstStart[f][i];
        // A clear bit means the stored start is left from another message and is replaced. The bit
        // must therefore be set after this, not before.
        first = (word & bit) ? std::min(first, start) : start;
    }
    word |= bit;
}

bool SearchPlan::keywordFoundInHeader(size_t line, size_t term, SearchField field, const char* text, size_t length,
                                      size_t& start) {
    const auto f = static_cast<int>(field);
    // The first test also keeps `f` within the three-element arrays. A line with FLAG_R is refused
    // because a factor found does not prove that its pattern matches.
    if (f > static_cast<int>(SearchField::From) || !header_.located || line >= termLiterals_.size() ||
        term >= termLiterals_[line].size() || (lineFlags_[line] & FLAG_R) || termLiterals_[line][term].size() != 1)
        return false;
    static constexpr uint16_t FIELD_FLAG[3] = {FLAG_S, FLAG_T, FLAG_T};
    // The flag is tested before foundIn, which needs the term's needle to have an index in the
    // field's group.
    if (!(lineFlags_[line] & FIELD_FLAG[f]) || !scanned_[f] || !foundIn(field, line, term)) return false;
    // Found in a string without lead bytes, the keyword has none either.
    if (header_.singleByte[f] < 0) header_.singleByte[f] = hasLeadByte(text, length) ? 0 : 1;
    if (header_.singleByte[f] == 0) return false;
    start = header_.firstStart[f][static_cast<unsigned>(groups_[groupOf(field)].indexOf[termLiterals_[line][term][0]])];
    return true;
}

void SearchPlan::scanField(SearchField field, const char* text, size_t length) {
    const auto f = static_cast<int>(field);
    // A field is searched once per message; newMessage opens it again.
    if (scanned_[f]) return;
    Group& group = groups_[groupOf(field)];
    // Nothing to look for, so no matcher is compiled and the empty result is exact.
    if (group.needles.empty()) {
        exact_[f] = true;
        scanned_[f] = true;
        return;
    }
    if (!group.matcher) {
        if (cache_) {
            // Without everyMatch the cache key starts with S, so this matcher is kept apart from
            // the header's, which starts with E.
            group.matcher = cache_->matcherFor(group.needles);
        } else {
            group.matcher = compiledMatcher(group.needles);
        }
    }
    // When the search fails, exact_ stays false but the field still counts as scanned: the bits
    // can then rule terms out, but a set one proves no match.
    exact_[f] = group.matcher->find(text, length, found_[f]);
    scanned_[f] = true;
}

// Marks the lines of every literal found in `field`.
void SearchPlan::markLines(SearchField field) {
    const auto& found = found_[static_cast<int>(field)];
    const auto& lineOf = lineOf_[groupOf(field)];
    for (size_t w = 0; w < found.size(); ++w) {
        // Takes the lowest set bit and clears it: bits 1010 give index 1, then 3. The loop ends at
        // zero, for which __builtin_ctzll is undefined.
        for (uint64_t bits = found[w]; bits != 0; bits &= bits - 1) {
            const size_t index = w * 64 + static_cast<size_t>(__builtin_ctzll(bits));
            // lineOf can be shorter than the group, as needles found just in lines that are not
            // pruned get no entry.
            if (index < lineOf.size())
                for (size_t line : lineOf[index]) setBit(mayHit_, line);
        }
    }
}

void SearchPlan::scanMessage(std::string_view subject, std::string_view to, std::string_view from, const char* text,
                             size_t textLength) {
    // Must come before the searches, or scanField would return at once with the results of the
    // previous message.
    newMessage();
    mayHit_ = alwaysLines_;
    // The header strings in one search; in three when that cannot be made.
    if (header_.needles.empty() || !scanHeader(subject, to, from)) {
        scanField(SearchField::Subject, subject.data(), subject.size());
        scanField(SearchField::To, to.data(), to.size());
        scanField(SearchField::From, from.data(), from.size());
    }
    for (SearchField field : {SearchField::Subject, SearchField::To, SearchField::From}) markLines(field);
    if (text) {
        scanField(SearchField::Text, text, textLength);
        markLines(SearchField::Text);
    } else {
        // A text that was not there when the message started may be
        // searched later: such a line is not pruned on the header alone.
        for (size_t w = 0; w < mayHit_.size(); ++w) mayHit_[w] |= textLines_[w];
    }
}

bool SearchPlan::lineMayHit(size_t line) const {
    // An unknown line is not ruled out.
    if (line >= lineCount_) return true;
    // Without a search of the text its needles may still be there, so a missing mark means
    // nothing.
    if ((lineFlags_[line] & FLAG_M) && !scanned_[static_cast<int>(SearchField::Text)]) return true;
    return testBit(mayHit_, line);
}

SearchPlan::~SearchPlan() = default;

void SearchPlan::newMessage() {
    header_.located = false;
    for (int f = 0; f < SEARCH_FIELD_COUNT; ++f) {
        // A field not scanned has its bits at zero already. The candidates in mayHit_ are left
        // alone; scanMessage sets them anew.
        if (!scanned_[f]) continue;
        std::fill(found_[f].begin(), found_[f].end(), 0);
        scanned_[f] = false;
        exact_[f] = false;
    }
    textSingleByte_ = -1;
}

// The line must search `field`: otherwise its needle has no index in the group, and the -1 or
// missing entry would lead outside the bits. Callers test the flags first.
bool SearchPlan::foundIn(SearchField field, size_t line, size_t term) const {
    const Group& group = groups_[groupOf(field)];
    const std::vector<uint64_t>& found = found_[static_cast<int>(field)];
    for (unsigned id : termLiterals_[line][term]) {
        const auto index = static_cast<unsigned>(group.indexOf[id]);
        if ((found[index / 64] >> (index % 64)) & 1) return true;
    }
    return false;
}

// True means the term must be searched, not that it occurs. `field` must be one of the four
// strings, as it indexes arrays of that size.
bool SearchPlan::mayOccur(size_t line, size_t term, SearchField field, const char* text, size_t length) {
    if (line >= termLiterals_.size() || term >= termLiterals_[line].size()) return true;
    if (termLiterals_[line][term].empty()) return true;
    // A field the line does not search has none of its literals planned.
    static constexpr uint16_t FIELD_FLAG[SEARCH_FIELD_COUNT] = {FLAG_S, FLAG_T, FLAG_T, FLAG_M};
    if (!(lineFlags_[line] & FIELD_FLAG[static_cast<int>(field)])) return true;
    // Does nothing after scanMessage, except for a text that was null then, which is searched
    // here.
    scanField(field, text, length);
    return foundIn(field, line, term);
}

bool SearchPlan::keywordFoundInText(size_t line, size_t term, const char* text, size_t length) {
    constexpr auto TEXT_FIELD = static_cast<int>(SearchField::Text);
    if (line >= termLiterals_.size() || term >= termLiterals_[line].size()) return false;
    if (!(lineFlags_[line] & FLAG_M) || (lineFlags_[line] & FLAG_R)) return false;
    // Bits that are not exact may be set for literals that do not occur, which would do for
    // mayOccur but not for a definite yes.
    if (termLiterals_[line][term].empty() || !scanned_[TEXT_FIELD] || !exact_[TEXT_FIELD]) return false;
    if (!foundIn(SearchField::Text, line, term)) return false;
    // Found in a text without lead bytes, the literal has none either.
    if (textSingleByte_ < 0) textSingleByte_ = hasLeadByte(text, length) ? 0 : 1;
    return textSingleByte_ == 1;
}

}  // namespace sorvan
