// The search plan of an area: the literals of all its topic lines' terms,
// per searched string, in one multi-literal matcher each. One pass over a
// string tells which literals occur in it with A-Z folded to a-z. A keyword
// findKeyword finds always occurs so (it compares folded bytes), and so
// does the longest plain literal run of a pattern matchPattern matches: a
// term whose literal is absent is false without searching, and a term whose
// literal is present is searched exactly as without the plan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/model.h"
#include "config/pass.h"
#include "pattern/literals.h"

namespace sorvan {

// The strings a term is searched in.
enum class SearchField : uint8_t { Subject, To, From, Text, None };  // None: no field (the attributes decided)
inline constexpr int SEARCH_FIELD_COUNT = 4;

class SearchPlan {
public:
    // The plan for the topic lines of `area`, whose keywords are prepared
    // for the pass. The matchers are compiled when first needed.
    explicit SearchPlan(const PassArea& area);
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

private:
    // The literals searched in one field group (subject, names, text).
    struct Group {
        std::vector<std::string> literals;
        std::vector<unsigned> ids;
        LiteralMatcher matcher;
        bool compiled = false;
    };

    static int groupOf(SearchField field);
    unsigned literalId(std::string_view literal, int group);
    void scanField(SearchField field, const char* text, size_t length);
    void markLines(SearchField field);

    // termLiteral_[line][term]: the term's literal id, or -1 when the term
    // has no literal and is always searched.
    std::vector<std::vector<int>> termLiteral_;
    std::vector<uint16_t> lineFlags_;
    // lineOf_[group][id]: the lines whose terms have literal id in that
    // group; alwaysLines_: lines that are always evaluated.
    std::vector<std::vector<size_t>> lineOf_[3];
    // Bit sets of lines: always evaluated; searching the text (flag M); the
    // candidates of the current message.
    std::vector<uint64_t> alwaysLines_;
    std::vector<uint64_t> textLines_;
    std::vector<uint64_t> mayHit_;
    size_t lineCount_ = 0;
    std::vector<std::string> literals_;  // by id
    Group groups_[3];
    std::vector<uint64_t> found_[SEARCH_FIELD_COUNT];
    bool scanned_[SEARCH_FIELD_COUNT] = {};
    bool exact_[SEARCH_FIELD_COUNT] = {};  // found_ holds what was found, not every id
    // 1 when the current text holds no byte that can lead a double-byte
    // character, 0 when it does, -1 before it is looked at.
    int8_t textSingleByte_ = -1;
};

}  // namespace sorvan
