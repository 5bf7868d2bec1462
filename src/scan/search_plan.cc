// The search plan of an area over the literal matchers of the pattern
// library.
// Tested by tests/scan/search_plan_test.cc.
#include "scan/search_plan.h"

#include <algorithm>

namespace sorvan {

namespace {

// True when a byte of [text, text + length) can lead a double-byte
// character (0x81 to 0xFE).
bool hasLeadByte(const char* text, size_t length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(bytes[i] - 0x81) < 0x7E) return true;
    return false;
}

}  // namespace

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

unsigned SearchPlan::literalId(std::string_view literal, int group) {
    auto it = std::find(literals_.begin(), literals_.end(), literal);
    const auto id = static_cast<unsigned>(it - literals_.begin());
    if (it == literals_.end()) literals_.emplace_back(literal);
    Group& g = groups_[group];
    if (std::find(g.ids.begin(), g.ids.end(), id) == g.ids.end()) {
        g.ids.push_back(id);
        g.literals.emplace_back(literal);
    }
    return id;
}

namespace {

void setBit(std::vector<uint64_t>& bits, size_t index) { bits[index / 64] |= uint64_t{1} << (index % 64); }
void clearBit(std::vector<uint64_t>& bits, size_t index) { bits[index / 64] &= ~(uint64_t{1} << (index % 64)); }
bool testBit(const std::vector<uint64_t>& bits, size_t index) { return (bits[index / 64] >> (index % 64)) & 1; }

}  // namespace

SearchPlan::SearchPlan(const PassArea& area) {
    lineCount_ = area.lines.size();
    const size_t lineWords = (lineCount_ + 63) / 64;
    termLiteral_.resize(lineCount_);
    lineFlags_.assign(lineCount_, 0);
    alwaysLines_.assign(lineWords, 0);
    textLines_.assign(lineWords, 0);
    for (size_t l = 0; l < lineCount_; ++l) setBit(alwaysLines_, l);
    mayHit_ = alwaysLines_;
    for (size_t l = 0; l < lineCount_; ++l) {
        const TopicLine* line = &area.lines[l].parsed;
        const std::vector<std::string>& keywords = area.lines[l].keywords;
        if (!line || (line->flags & FLAG_F)) continue;
        lineFlags_[l] = line->flags;
        if (line->flags & FLAG_M) setBit(textLines_, l);
        std::vector<int>& terms = termLiteral_[l];
        terms.assign(line->terms.size(), -1);
        for (size_t t = 0; t < line->terms.size(); ++t) {
            const TopicTerm* term = line->terms[t].get();
            if (!term) continue;
            std::string literal;
            if (line->flags & FLAG_R) {
                if (term->pattern && term->pattern->ok()) literal = requiredLiteral(*term->pattern);
            } else {
                // The keyword as findKeyword sees it: up to its first NUL.
                literal.assign(keywords[t].c_str());
            }
            if (literal.empty()) continue;
            unsigned id = 0;
            if (line->flags & FLAG_S) id = literalId(literal, 0);
            if (line->flags & FLAG_T) id = literalId(literal, 1);
            if (line->flags & FLAG_M) id = literalId(literal, 2);
            if (line->flags & (FLAG_S | FLAG_T | FLAG_M)) terms[t] = static_cast<int>(id);
        }
        // A line is pruned only when every term it has carries a literal.
        const bool planned = !terms.empty() && (line->flags & (FLAG_S | FLAG_T | FLAG_M)) &&
                             std::find(terms.begin(), terms.end(), -1) == terms.end();
        if (!planned) continue;
        clearBit(alwaysLines_, l);
        for (int group = 0; group < 3; ++group) {
            static constexpr uint16_t GROUP_FLAG[3] = {FLAG_S, FLAG_T, FLAG_M};
            if (!(line->flags & GROUP_FLAG[group])) continue;
            auto& lineOf = lineOf_[group];
            for (int id : terms) {
                if (lineOf.size() <= static_cast<size_t>(id)) lineOf.resize(static_cast<size_t>(id) + 1);
                if (lineOf[static_cast<size_t>(id)].empty() || lineOf[static_cast<size_t>(id)].back() != l)
                    lineOf[static_cast<size_t>(id)].push_back(l);
            }
        }
    }
    const size_t words = (literals_.size() + 63) / 64;
    for (auto& found : found_) found.assign(words, 0);
}

void SearchPlan::scanField(SearchField field, const char* text, size_t length) {
    const auto f = static_cast<int>(field);
    if (scanned_[f]) return;
    Group& group = groups_[groupOf(field)];
    if (!group.compiled) {
        group.matcher.compile(group.literals, group.ids);
        group.compiled = true;
    }
    exact_[f] = group.ids.empty() || group.matcher.find(text, length, found_[f]);
    scanned_[f] = true;
}

// Marks the lines of every literal found in `field`.
void SearchPlan::markLines(SearchField field) {
    const auto& found = found_[static_cast<int>(field)];
    const auto& lineOf = lineOf_[groupOf(field)];
    for (size_t w = 0; w < found.size(); ++w) {
        for (uint64_t bits = found[w]; bits != 0; bits &= bits - 1) {
            const size_t id = w * 64 + static_cast<size_t>(__builtin_ctzll(bits));
            if (id < lineOf.size())
                for (size_t line : lineOf[id]) setBit(mayHit_, line);
        }
    }
}

void SearchPlan::scanMessage(std::string_view subject, std::string_view to, std::string_view from, const char* text,
                             size_t textLength) {
    newMessage();
    mayHit_ = alwaysLines_;
    scanField(SearchField::Subject, subject.data(), subject.size());
    scanField(SearchField::To, to.data(), to.size());
    scanField(SearchField::From, from.data(), from.size());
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
    if (line >= lineCount_) return true;
    if ((lineFlags_[line] & FLAG_M) && !scanned_[static_cast<int>(SearchField::Text)]) return true;
    return testBit(mayHit_, line);
}

SearchPlan::~SearchPlan() = default;

void SearchPlan::newMessage() {
    for (int f = 0; f < SEARCH_FIELD_COUNT; ++f) {
        if (!scanned_[f]) continue;
        std::fill(found_[f].begin(), found_[f].end(), 0);
        scanned_[f] = false;
        exact_[f] = false;
    }
    textSingleByte_ = -1;
}

bool SearchPlan::mayOccur(size_t line, size_t term, SearchField field, const char* text, size_t length) {
    if (line >= termLiteral_.size() || term >= termLiteral_[line].size()) return true;
    const int id = termLiteral_[line][term];
    if (id < 0) return true;
    // A field the line does not search has none of its literals planned.
    static constexpr uint16_t FIELD_FLAG[SEARCH_FIELD_COUNT] = {FLAG_S, FLAG_T, FLAG_T, FLAG_M};
    const auto f = static_cast<int>(field);
    if (!(lineFlags_[line] & FIELD_FLAG[f])) return true;
    scanField(field, text, length);
    return (found_[f][static_cast<unsigned>(id) / 64] >> (static_cast<unsigned>(id) % 64)) & 1;
}

bool SearchPlan::keywordFoundInText(size_t line, size_t term, const char* text, size_t length) {
    constexpr auto TEXT_FIELD = static_cast<int>(SearchField::Text);
    if (line >= termLiteral_.size() || term >= termLiteral_[line].size()) return false;
    if (!(lineFlags_[line] & FLAG_M) || (lineFlags_[line] & FLAG_R)) return false;
    const int id = termLiteral_[line][term];
    if (id < 0 || !scanned_[TEXT_FIELD] || !exact_[TEXT_FIELD]) return false;
    if (!((found_[TEXT_FIELD][static_cast<unsigned>(id) / 64] >> (static_cast<unsigned>(id) % 64)) & 1)) return false;
    // Found in a text without lead bytes, the literal has none either.
    if (textSingleByte_ < 0) textSingleByte_ = hasLeadByte(text, length) ? 0 : 1;
    return textSingleByte_ == 1;
}

}  // namespace sorvan
