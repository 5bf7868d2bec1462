// Tested by tests/output/sinks_test.cc and tests/e2e/explain_e2e_test.cc.
#include "output/explain.h"

#include "config/describe.h"

namespace sorvan {

namespace {

// Turns the scanner's recorded decisions into report lines, testing no message again itself. Each
// event goes to the wrapped sink first, then hit() explains the line that matched, while
// examined() and passedOver() explain misses only in mode All. Both paths name the line through
// where() and its terms through termText(); the excerpt comes from one of two overloads, chosen by
// whether the hit carries a decoded message.
const char* fieldName(SearchField field) {
    switch (field) {
    case SearchField::Subject: return "subject";
    case SearchField::To: return "to";
    case SearchField::From: return "from";
    case SearchField::Text: return "text";
    default: return "nothing";
    }
}

// The deciding term as the configuration writes it.
std::string termText(const TopicLine& line, int index) {
    // An index outside the term list gives "?" instead of a read past its end; explainMiss relies
    // on this when it asks for term 0 of a line without terms.
    if (index < 0 || static_cast<size_t>(index) >= line.terms.size()) return "?";
    return describeTermText(line, line.terms[index]);
}

std::string attributeTest(const TopicLine& line) {
    const std::string test = describeAttributes(line);
    return test.empty() ? "none" : test;
}

}  // namespace

std::string explainExcerpt(std::string_view text, size_t offset) {
    // From the start of the text when the match lies near it (a header
    // field then shows whole with its label), else from a little before
    // the match.
    constexpr size_t kBefore = 20;
    // Offset 39 still starts at 0, while offset 40 starts at 20. A start at or past the end of the
    // text gives an empty excerpt.
    const size_t start = offset < 2 * kBefore ? 0 : offset - kBefore;
    std::string out;
    for (size_t i = start; i < text.size(); ++i) {
        const std::string shown = showControls(text.substr(i, 1));
        // Tested before appending, so a control shown as two characters is left out whole, never
        // cut after its "^".
        if (out.size() + shown.size() > EXPLAIN_EXCERPT_MAX) break;
        out += shown;
    }
    return out;
}

std::string explainExcerpt(const DecodedMessage& message, SearchField field, size_t offset) {
    constexpr size_t kBefore = 20;
    const std::u32string text = message.searched(field);
    const size_t start = offset < 2 * kBefore ? 0 : offset - kBefore;
    std::u32string out;
    size_t shown = 0;
    for (size_t i = start; i < text.size(); ++i) {
        const char32_t c = text[i];
        const bool control = c < 0x20 || c == 0x7F;
        // The limit counts characters as shown, before encoding, so the returned string may differ
        // from it in bytes.
        if (shown + (control ? 2 : 1) > EXPLAIN_EXCERPT_MAX) break;
        if (control) {
            out += U'^';
            // Adding '@' gives the caret letter: 0x01 becomes "^A". 0x7F lies outside that range
            // and becomes "^?".
            out += c == 0x7F ? U'?' : static_cast<char32_t>('@' + c);
        } else {
            out += c;
        }
        shown += control ? 2 : 1;
    }
    std::string bytes;
    message.transcoder->encode(out, message.output, bytes);
    return bytes;
}

std::string ExplainSink::where(const PassArea& area, size_t index) const {
    const TopicLine& line = area.lines[index].parsed;
    const LineOrigin& origin = area.lines[index].origin;
    // A line number of 0 means there is no configuration line to name, so the place is given by
    // position, counted from 1: index 0 is "topic 1".
    std::string out = line.lineNumber ? settings_.configPath + " line " + std::to_string(line.lineNumber)
                                      : "topic " + std::to_string(index + 1) + " of area " + showControls(area.path);
    if (origin.allBlock >= 0) {
        out += " (All block";
        // Without a line number the area is already named above, so it is added only here.
        if (line.lineNumber) out += ", copied into " + showControls(area.path);
        out += ")";
    }
    return out;
}

void ExplainSink::hit(const Hit& hit) {
    inner_.hit(hit);
    const std::string place = where(hit.area, hit.topicIndex);
    const unsigned long number = hit.visitCount;
    const TopicLine& line = hit.line.parsed;
    // Such a hit has no term or match position to quote, so the attribute test is given as the
    // reason.
    if ((line.flags & FLAG_F) || hit.decidingTerm < 0) {
        reporter_.reportMessage("#Why #%lu: %s: attributes %s", number, place.c_str(), attributeTest(line).c_str());
        return;
    }
    const std::string term = termText(line, hit.decidingTerm);
    // The offset counts characters in a decoded message and bytes otherwise, so each overload must
    // get its own kind. The excerpt is a temporary that lives until this call returns; its c_str()
    // must not be kept longer.
    reporter_.reportMessage("#Why #%lu: %s: %s found in %s: \"%s\"", number, place.c_str(), term.c_str(),
                            fieldName(hit.field),
                            (hit.decoded ? explainExcerpt(*hit.decoded, hit.field, hit.offset)
                                         : explainExcerpt(hit.searched, hit.offset))
                                .c_str());
}

void ExplainSink::explainMiss(const Examined& message, size_t index, const LineExplanation& why) {
    const unsigned long number = message.visitCount;
    const std::string place = where(message.area, index);
    const TopicLine& line = message.area.lines[index].parsed;
    switch (why.outcome) {
    // hit() has already reported this line.
    case LineOutcome::Hit: return;
    case LineOutcome::NotTested:
        reporter_.reportMessage("#Why not #%lu: %s: not tested, an earlier line ended the tests", number,
                                place.c_str());
        return;
    case LineOutcome::Attributes:
        reporter_.reportMessage("#Why not #%lu: %s: attributes %s do not hold", number, place.c_str(),
                                attributeTest(line).c_str());
        return;
    case LineOutcome::NotFound: break;
    }
    // Per alternative ('|') of the expression, the term that made it false.
    std::string missing;
    // Missing terms 0 and 2 come out as the two term texts joined by " | ".
    for (int term : why.missing) {
        if (!missing.empty()) missing += " | ";
        missing += termText(line, term);
    }
    // With no term recorded, the line's first term stands in.
    if (missing.empty()) missing = termText(line, 0);
    reporter_.reportMessage("#Why not #%lu: %s: %s not found", number, place.c_str(), missing.c_str());
}

void ExplainSink::examined(const Examined& message) {
    inner_.examined(message);
    if (mode_ != ExplainMode::All || !message.explanations) return;
    const auto& lines = message.explanations->lines;
    // Explanations pair with the area's lines by index; the shorter list ends the loop.
    for (size_t i = 0; i < message.area.lines.size() && i < lines.size(); ++i)
        explainMiss(message, i, lines[i]);
}

void ExplainSink::passedOver(const PassedOver& what) {
    inner_.passedOver(what);
    if (mode_ != ExplainMode::All) return;
    const std::string area = showControls(what.area.path);
    switch (what.reason) {
    case PassOver::DateWindow:
        reporter_.reportMessage("#Why not #%lu: it arrived outside the date window",
                                static_cast<unsigned long>(what.visitCount));
        break;
    case PassOver::TooFewMessages:
        // This concerns the whole area, so no message number is given.
        reporter_.reportMessage("#Why not: area %s holds %lu messages, fewer than its minimum of %d", area.c_str(),
                                static_cast<unsigned long>(what.messageCount), what.area.parsed.minMessages);
        break;
    case PassOver::Maximum:
        reporter_.reportMessage("#Why not #%lu and later: area %s reached its maximum of %d messages",
                                static_cast<unsigned long>(what.visitCount), area.c_str(), what.area.parsed.maxMessages);
        break;
    }
}

}  // namespace sorvan
