// Charset mode of the scan: each message read as characters of its own
// set (named by its CHRS, CHARSET or CODEPAGE control line, else the
// area's default), its header fields and text decoded and case-folded
// once, and the terms of the topic lines searched there: keywords as
// folded UTF-8 (every keyword of the text at once through one literal
// matcher), patterns over code points. The matcher asks find() where it
// asks the byte search in byte mode; everything else of matching is the
// same in both modes.
// Tested by tests/scan/charset_match_test.cc and tests/e2e/charset_e2e_test.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "charset/charset.h"
#include "charset/transcoder.h"
#include "config/model.h"
#include "pattern/literals.h"
#include "scan/hit_sink.h"
#include "support/report.h"
#include "vellum/vellum.h"

namespace sorvan {

// Where a term was found: the field and the character index of the match
// in DecodedMessage::searched(field); NOT_LOCATED when the text's literal
// matcher vouched for a keyword without saying where (locateInText tells).
struct CharsetFound {
    static constexpr size_t NOT_LOCATED = static_cast<size_t>(-1);
    SearchField field = SearchField::None;
    size_t offset = 0;
    explicit operator bool() const { return field != SearchField::None; }
};

// The message about to be matched, as the scan has it.
struct CharsetMessageInput {
    const vellum::MessageHeader& header;
    std::string_view text;  // empty when not read
    bool textLoaded;
    vellum::MessageHandle& handle;
    uint32_t visitCount;
};

class CharsetScan {
public:
    // `output`: the configuration's set (the `charset` statement).
    explicit CharsetScan(charset::Charset output);
    CharsetScan(const CharsetScan&) = delete;
    CharsetScan& operator=(const CharsetScan&) = delete;

    charset::Charset output() const { return output_; }

    // Starts the scan of `area` (keywords prepared for the pass).
    void beginArea(const PassArea& area);

    // Reads the current message's set and decodes it. An identifier the
    // program does not know is reported once per area.
    void startMessage(const CharsetMessageInput& message, Reporter& reporter);

    // Where term `term` of topic line `line` is found first (subject, To,
    // From, text, as the line's flags say); None when it is not.
    CharsetFound find(size_t line, size_t term) const;

    // The character index in the decoded text of keyword term `term` of
    // line `line`, which the text holds.
    size_t locateInText(size_t line, size_t term) const;

    // The current message for a hit; its text is decoded on first need.
    const DecodedMessage& decoded();

    // `text`, written in the configuration's set, in title case by the
    // Unicode case of its letters.
    std::string titleCase(const std::string& text);

    // Characters written as '?' in this run.
    uint64_t unrepresentable() const { return unrepresentable_; }

    charset::Transcoder& transcoder() { return transcoder_; }

private:
    const WideTerm* termOf(size_t line, size_t term) const;
    bool keywordIn(const WideTerm& term, SearchField field, size_t& offset) const;
    bool patternIn(const WideTerm& term, SearchField field, size_t& offset) const;
    bool textHolds(size_t line, size_t term) const;
    void readSet(const CharsetMessageInput& message, Reporter& reporter);

    charset::Charset output_;
    mutable charset::Transcoder transcoder_;
    const PassArea* area_ = nullptr;
    bool unknownReported_ = false;

    // The area's text keywords in one matcher: textKeyword_[line][term] is
    // the keyword's id, or -1 for a term that is not a keyword.
    std::vector<std::vector<int>> textKeyword_;
    mutable LiteralMatcher textMatcher_;
    bool textMatcherBuilt_ = false;

    // The current message.
    charset::Charset set_ = charset::Charset::CP437;
    bool textLoaded_ = false;
    std::string_view rawText_;
    const vellum::MessageHeader* header_ = nullptr;
    std::string foldedHeader_[3];        // labelled subject, To, From: folded UTF-8
    std::u32string wideHeader_[3];       // the same as code points
    std::string foldedText_;             // the text, folded UTF-8
    mutable std::u32string wideText_;    // the text, folded code points, on first need
    mutable bool wideTextReady_ = false;
    mutable std::vector<uint64_t> textFound_;  // keyword ids the text holds
    mutable bool textScanned_ = false;
    DecodedMessage decoded_;
    bool decodedReady_ = false;
    uint64_t unrepresentable_ = 0;
};

}  // namespace sorvan
