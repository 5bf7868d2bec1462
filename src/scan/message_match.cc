// Testing one message against the topic lines of its area and acting on
// the hits. Tested by tests/scan/message_match_test.cc.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "pattern/search.h"
#include "scan/scan.h"
#include "support/text.h"

namespace sorvan {

namespace {

// A header field behind its label, NUL-terminated, as a term searches it.
struct LabelledText {
    char text[sizeof("subj: ") + sizeof(vellum::MessageHeader::subject)];
    size_t size;
    const char* c_str() const { return text; }
    std::string_view view() const { return {text, size}; }
};

// A header field is NUL-terminated within its array; never read past it.
template <size_t N, size_t F>
LabelledText labelled(const char (&label)[N], const char (&field)[F]) {
    static_assert(N - 1 + F < sizeof(LabelledText::text));
    LabelledText out;
    std::memcpy(out.text, label, N - 1);
    const size_t length = strnlen(field, F);
    std::memcpy(out.text + N - 1, field, length);
    out.size = N - 1 + length;
    out.text[out.size] = '\0';
    return out;
}

// The header texts a term is searched in: each starts with its label.
struct HeaderTexts {
    LabelledText subject;
    LabelledText to;
    LabelledText from;
};

HeaderTexts headerTexts(const vellum::MessageHeader& h) {
    return {labelled("subj: ", h.subject), labelled("to: ", h.recipientName), labelled("from: ", h.senderName)};
}

constexpr size_t kNowhere = MATCH_NOT_LOCATED;

struct TermSearch {
    TermSearcher searcher;

    // The start of the first match in `text`, or kNowhere.
    size_t in(const char* text) const {
        const char* at = searcher.find(text);
        return at ? static_cast<size_t>(at - text) : kNowhere;
    }

    // The message text may hold NUL bytes: each NUL-separated piece is
    // searched on its own, so nothing behind a stray NUL goes unsearched.
    size_t inMessage(const char* text, uint32_t length) const {
        uint32_t start = 0;
        for (;;) {
            const char* piece = text + start;
            const size_t at = in(piece);
            if (at != kNowhere) return start + at;
            const size_t pieceLength = std::strlen(piece);
            if (start + pieceLength >= length) return kNowhere;
            start += static_cast<uint32_t>(pieceLength) + 1;
        }
    }
};

// Where a term was found: the field, its searched string, the match's start
// (kNowhere when the plan vouched for it without saying where).
struct Found {
    SearchField field = SearchField::None;
    std::string_view searched;
    size_t offset = 0;
    explicit operator bool() const { return field != SearchField::None; }
};

// Where the line that hit decided it.
struct Decision {
    int term = -1;  // -1: the attributes decided
    Found found;
};

class LineMatcher {
public:
    LineMatcher(size_t index, const PassLine& line, const HeaderTexts& header, const ScanContext& scan)
        : index_(index), line_(line.parsed), keywords_(line.keywords), header_(header), scan_(scan) {}

    // Evaluates the expression, '&' binding tighter than '|'. On a hit
    // `decision` holds the last term of the first true chain and where it
    // matched. Otherwise `why`, when given, receives per alternative the
    // term that made it false.
    bool evaluate(Decision& decision, LineExplanation* why) const {
        if (line_.terms.empty()) return false;
        const int last = static_cast<int>(line_.terms.size()) - 1;
        uint8_t previous = JOIN_LAST;
        bool chain = false;
        int failed = -1;  // the term that made the current chain false
        for (int i = 0; i <= last; ++i) {
            const uint8_t joiner = i == last ? JOIN_LAST : line_.terms[i].joiner;
            if (joiner == JOIN_AND) {
                if (previous != JOIN_AND) chain = true;
                // A false chain needs no more searching.
                if (chain && !find(i)) {
                    chain = false;
                    failed = i;
                }
            } else {
                // The last term of a chain, or a term alone.
                if (previous != JOIN_AND || chain) {
                    const Found found = find(i);
                    if (found) return decide(i, found, decision);
                    failed = i;
                }
                if (why) why->missing.push_back(failed);
            }
            previous = joiner;
        }
        return false;
    }

    // Where term `term` starts in the message text, which holds it.
    size_t locateInText(int term) const {
        return scan_.charset ? scan_.charset->locateInText(index_, static_cast<size_t>(term)) : inText(term);
    }

private:
    bool decide(int term, const Found& found, Decision& decision) const {
        decision = {term, found};
        return true;
    }

    // Where term `index` starts first in the message text, or kNowhere.
    size_t inText(int index) const {
        const char* text = scan_.workBuffer.data();
        const uint32_t length = scan_.message.textLength;
        if (line_.flags & FLAG_R) return search(index).inMessage(text, length);
        const size_t at = findKeywordInText(text, length, scan_.foldedText.of(text, length), keywords_[index].c_str());
        return at == KEYWORD_NOT_FOUND ? kNowhere : at;
    }

    TermSearch search(int index) const {
        const TopicTerm& term = line_.terms[index];
        return {(line_.flags & FLAG_R) ? TermSearcher::pattern(*term.pattern) : TermSearcher::keyword(keywords_[index].c_str())};
    }

    // Where term `index` is found first (subject, To, From, text); None
    // when it is not.
    Found find(int index) const {
        const TopicTerm& term = line_.terms[index];
        if (scan_.charset) {
            const CharsetFound found = scan_.charset->find(index_, static_cast<size_t>(index));
            if (!found) return {};
            return {found.field, {}, found.offset == CharsetFound::NOT_LOCATED ? kNowhere : found.offset};
        }
        if (line_.flags & FLAG_R) {
            if (!term.pattern || !term.pattern->ok() || term.pattern->elementCount() < 1) return {};
        } else if (keywords_[index].empty()) {
            return {};
        }
        const TermSearch search = this->search(index);
        Found found;
        if ((line_.flags & FLAG_S) && inHeader(search, index, SearchField::Subject, header_.subject, found))
            return found;
        if ((line_.flags & FLAG_T) && (inHeader(search, index, SearchField::To, header_.to, found) ||
                                       inHeader(search, index, SearchField::From, header_.from, found)))
            return found;
        if ((line_.flags & FLAG_M) && scan_.message.textLoaded) {
            const std::string_view text(scan_.workBuffer.data(), scan_.message.textLength);
            if (!may(index, SearchField::Text, text)) return {};
            const bool vouched = plannedInText(index);
            const size_t at = vouched ? kNowhere : inText(index);
            if (vouched || at != kNowhere) return {SearchField::Text, text, at};
        }
        return {};
    }

    bool inHeader(const TermSearch& search, int index, SearchField field, const LabelledText& text,
                  Found& found) const {
        if (!may(index, field, text.view())) return false;
        size_t at = 0;
        if (!plannedInHeader(index, field, text, at)) at = search.in(text.c_str());
        if (at == kNowhere) return false;
        found = {field, text.view(), at};
        return true;
    }

    // False when the search plan rules the term out in this string; true
    // (search it) without a plan.
    bool may(int term, SearchField field, std::string_view text) const {
        return !scan_.plan || scan_.plan->mayOccur(index_, static_cast<size_t>(term), field, text.data(), text.size());
    }

    // True when the plan already knows where the keyword is in a header
    // string.
    bool plannedInHeader(int term, SearchField field, const LabelledText& text, size_t& at) const {
        return scan_.plan && !(line_.flags & FLAG_R) &&
               scan_.plan->keywordFoundInHeader(index_, static_cast<size_t>(term), field, text.text, text.size, at);
    }

    // True when the plan already knows that the keyword is in the text.
    bool plannedInText(int term) const {
        return scan_.plan && !(line_.flags & FLAG_R) &&
               scan_.plan->keywordFoundInText(index_, static_cast<size_t>(term), scan_.workBuffer.data(),
                                              scan_.message.textLength);
    }

    size_t index_;

    const TopicLine& line_;
    const std::vector<std::string>& keywords_;
    const HeaderTexts& header_;
    const ScanContext& scan_;
};

// The hit description: the deciding chain's terms joined with " & " (the
// prepared keyword of a plain term, the text of a pattern term), or
// "FloobyDust" for a line decided by its attributes alone, in title case;
// with flag D the sink's deletion note follows. Built in a string, so a
// long chain is reported whole.
std::string hitDescription(const PassLine& pass, int deciding, const char* copyNote, const char* deletionNote,
                           CharsetScan* charset) {
    const TopicLine& line = pass.parsed;
    std::string description;
    if ((line.flags & FLAG_F) || deciding < 0) {
        description = "FloobyDust";
    } else {
        int first = deciding;
        while (first > 0 && line.terms[first - 1].joiner == JOIN_AND) --first;
        for (int i = first; i <= deciding; ++i) {
            if (i > first) description += " & ";
            description += (line.flags & FLAG_R) ? line.terms[i].text : pass.keywords[i];
        }
    }
    // In charset mode by the Unicode case of the letters of the set.
    if (charset) description = charset->titleCase(description);
    else titleCaseInPlace(description);
    description += copyNote;
    if ((line.flags & FLAG_D) && deletionNote) description += deletionNote;
    return description;
}

// Reports the hit of `line` ("#Found in"), or holds it until the message's
// deletion is decided: a flag-D line's report says what became of the
// message unless the sink knows at the hit (a dry run), and a report after
// a held one waits behind it.
void reportFound(ScanContext& scan, const PassLine& line, const Decision& decision, const char* copyNote,
                 const HitSink& sink, Reporter& reporter) {
    const char* note = sink.deletionNote();
    const bool deleting = (line.parsed.flags & FLAG_D) && !note;
    std::string description = hitDescription(line, decision.term, copyNote, note, scan.charset.get());
    std::vector<MessageState::HeldReport>& held = scan.message.heldReports;
    if (deleting || !held.empty()) {
        held.push_back({std::move(description), deleting});
        return;
    }
    reporter.reportNumbered("#Found in #%lu: %s", scan.visitCount, description);
}

// Reads what a copy needs: the text, and the addresses whole. False when
// the copy cannot be made: the message must stay, also when an earlier line
// asked to delete it.
bool prepareCopy(ScanContext& scan, Reporter& reporter) {
    MessageState& m = scan.message;
    if (!m.textLoaded && !loadMessageText(scan, reporter)) {
        m.stopTopics = true;
        m.deleteAfter = false;
        return false;
    }
    // The copy shows the addresses whole.
    if (m.header.addressesPending && !scan.messageHandle->completeAddresses(m.header)) {
        reporter.reportMessage("!Error reading message #%lu!", static_cast<unsigned long>(scan.messageNumber));
        m.textFailed = true;
        m.stopTopics = true;
        m.deleteAfter = false;
        return false;
    }
    return true;
}

void handleHit(ScanContext& scan, size_t topicIndex, const Decision& decision, HitSink& sink, Reporter& reporter) {
    const PassArea& area = *scan.area;
    const PassLine& pass = area.lines[topicIndex];
    const TopicLine& line = pass.parsed;
    MessageState& m = scan.message;

    const bool copy = !(line.flags & FLAG_N);
    // A sink that notes copies is asked once the copy's message is read.
    const bool noted = copy && (line.flags & FLAG_L) && sink.notesCopies();
    if ((line.flags & FLAG_L) && !noted) reportFound(scan, pass, decision, "", sink, reporter);
    if ((line.flags & FLAG_D) && (line.flags & FLAG_N)) m.deleteAfter = true;

    if (copy && !prepareCopy(scan, reporter)) {
        if (noted) reportFound(scan, pass, decision, "", sink, reporter);
        return;
    }
    const std::string_view text = m.textLoaded ? std::string_view(scan.workBuffer.data(), m.textLength) : std::string_view();
    const Hit hit{area, topicIndex, pass, scan.messageNumber, scan.visitCount, m.header, text, decision.term,
                  decision.found.field, decision.found.searched, decision.found.offset, copy,
                  scan.messageHandle->storedMessageId(), scan.charset ? &scan.charset->decoded() : nullptr};
    if (noted) reportFound(scan, pass, decision, sink.copyNote(hit), sink, reporter);
    sink.hit(hit);
    if (copy) {
        m.copyWritten = true;
        m.deletionRecord.copies.push_back({pass.outputPath, 0});
        if (line.flags & FLAG_D) m.deleteAfter = true;
    }
    if (line.flags & FLAG_X) m.stopTopics = true;
}

}  // namespace

void releaseHeldReports(ScanContext& scan, Reporter& reporter, bool deleted) {
    for (MessageState::HeldReport& report : scan.message.heldReports) {
        if (report.deleting) report.description += deleted ? " (Deleted)" : " (Not deleted)";
        reporter.reportNumbered("#Found in #%lu: %s", scan.visitCount, report.description);
    }
    scan.message.heldReports.clear();
}

bool attributesPass(const TopicLine& line, uint32_t attribute) {
    const uint16_t a = static_cast<uint16_t>(attribute & 0xFFFF);
    const bool allPart = (a & line.attrAllSet) == line.attrAllSet && (a & line.attrAllClear) == 0;
    if (line.attrAnySet == 0 && line.attrAnyClear == 0) return allPart;
    return allPart && ((a & line.attrAnySet) != 0 || (static_cast<uint16_t>(~a) & line.attrAnyClear) != 0);
}

TextRead readMessageText(ScanContext& scan, vellum::MessageHandle& message) {
    // Asked here, where it is needed: a format may have to look it up.
    scan.message.textLength = message.textLength();
    // The buffer must also hold the terminating NUL.
    const uint32_t room = static_cast<uint32_t>(std::min<size_t>(scan.workBuffer.size(), WORK_BUFFER_CAP));
    if (scan.message.textLength >= room) return TextRead::TooLong;
    uint32_t got = message.readMessage(nullptr, message.readPosition(), scan.message.textLength, scan.workBuffer.data());
    if (got == vellum::READ_ERROR) return TextRead::Failed;
    // A shorter read leaves no stale bytes of an earlier message behind.
    if (got > scan.message.textLength) got = scan.message.textLength;
    scan.message.textLength = got;
    scan.workBuffer[got] = '\0';
    scan.message.textLoaded = true;
    return TextRead::Loaded;
}

bool loadMessageText(ScanContext& scan, Reporter& reporter) {
    switch (readMessageText(scan, *scan.messageHandle)) {
    case TextRead::Loaded: return true;
    case TextRead::TooLong:
        reporter.reportMessage("!Not enough memory to read message #%lu!",
                               static_cast<unsigned long>(scan.messageNumber));
        break;
    case TextRead::Failed:
        // Matching or copying whatever the buffer held before would mangle
        // the copy; the message is skipped and kept.
        reporter.reportMessage("!Error reading message #%lu!", static_cast<unsigned long>(scan.messageNumber));
        break;
    }
    scan.message.textFailed = true;
    return false;
}

namespace {

// Decides topic line `i` for the current message: true when it hits, with
// where in `decision`; `why`, when given, records how the test ended.
bool lineHits(const ScanContext& scan, size_t i, const HeaderTexts& header, Decision& decision, LineExplanation* why) {
    const PassLine& pass = scan.area->lines[i];
    if (!attributesPass(pass.parsed, scan.message.header.attribute)) {
        if (why) why->outcome = LineOutcome::Attributes;
        return false;
    }
    const bool hit = (pass.parsed.flags & FLAG_F) || LineMatcher(i, pass, header, scan).evaluate(decision, why);
    if (why) why->outcome = hit ? LineOutcome::Hit : LineOutcome::NotFound;
    return hit;
}

// Acts on the hit of line `i`. A match the plan vouched for is looked for
// only when the sink asks where.
void actOnHit(ScanContext& scan, size_t i, Decision& decision, const HeaderTexts& header, HitSink& sink,
              Reporter& reporter) {
    if (decision.found.offset == kNowhere && sink.wantsMatchOffset())
        decision.found.offset = LineMatcher(i, scan.area->lines[i], header, scan).locateInText(decision.term);
    handleHit(scan, i, decision, sink, reporter);
}

// Tests topic line `i` and acts on a hit; records how the test ended when
// explanations are kept.
void matchLine(ScanContext& scan, size_t i, const HeaderTexts& header, HitSink& sink, Reporter& reporter) {
    LineExplanation* why = scan.explanations ? &scan.explanations->lines[i] : nullptr;
    Decision decision;
    if (lineHits(scan, i, header, decision, why)) actOnHit(scan, i, decision, header, sink, reporter);
}

// The plan's look at the current message's header strings and text.
void scanWithPlan(ScanContext& scan, const HeaderTexts& header) {
    const MessageState& m = scan.message;
    scan.plan->scanMessage(header.subject.view(), header.to.view(), header.from.view(),
                           m.textLoaded ? scan.workBuffer.data() : nullptr, m.textLength);
}

// Visits the lines the plan lets through for the current message, in
// order, while `visit` returns true; any other line cannot hit. Returns the
// number of lines tested as the plain walk counts them.
template <typename Visit>
size_t forEachCandidate(const ScanContext& scan, Visit visit) {
    const size_t lines = scan.area->lines.size();
    const std::vector<uint64_t>& candidates = scan.plan->candidateLines();
    for (size_t w = 0; w < candidates.size(); ++w) {
        for (uint64_t bits = candidates[w]; bits != 0; bits &= bits - 1) {
            const size_t line = w * 64 + static_cast<size_t>(__builtin_ctzll(bits));
            if (line >= lines) return lines;
            if (!visit(line)) return line + 1;
        }
    }
    return lines;
}

// Tests the candidate lines in order and acts on their hits; testing any
// other line changes nothing.
size_t matchCandidates(ScanContext& scan, const HeaderTexts& header, HitSink& sink, Reporter& reporter) {
    return forEachCandidate(scan, [&](size_t line) {
        matchLine(scan, line, header, sink, reporter);
        return !scan.message.stopTopics;
    });
}

// The string a term decided in `field` was searched in.
std::string_view searchedIn(SearchField field, const HeaderTexts& header, const ScanContext& scan) {
    switch (field) {
    case SearchField::Subject: return header.subject.view();
    case SearchField::To: return header.to.view();
    case SearchField::From: return header.from.view();
    case SearchField::Text: return {scan.workBuffer.data(), scan.message.textLength};
    case SearchField::None: break;
    }
    return {};
}

// Acts on the hits a thread searching ahead decided for this message, as
// matchCandidates would on finding them. Returns the number of lines tested
// as the plain walk counts them.
size_t matchDecided(ScanContext& scan, const std::vector<LineDecision>& decided, const HeaderTexts& header,
                    HitSink& sink, Reporter& reporter) {
    for (const LineDecision& d : decided) {
        Decision decision{d.term, {d.field, searchedIn(d.field, header, scan), d.offset}};
        actOnHit(scan, d.line, decision, header, sink, reporter);
        if (scan.message.stopTopics) return d.line + 1;
    }
    return scan.area->lines.size();
}

}  // namespace

void decideLines(ScanContext& scan, std::vector<LineDecision>& decisions) {
    decisions.clear();
    scan.foldedText.reset();
    const HeaderTexts header = headerTexts(scan.message.header);
    scanWithPlan(scan, header);
    forEachCandidate(scan, [&](size_t line) {
        Decision decision;
        if (lineHits(scan, line, header, decision, nullptr))
            decisions.push_back({static_cast<uint32_t>(line), decision.term, decision.found.field, decision.found.offset});
        return true;
    });
}

void matchMessage(ScanContext& scan, HitSink& sink, Reporter& reporter) {
    if (!scan.area || !scan.messageHandle) return;
    const PassArea& area = *scan.area;
    MessageState& m = scan.message;

    m.textLoaded = false;
    if (scan.needsText && !loadMessageText(scan, reporter)) return;

    const HeaderTexts header = headerTexts(m.header);
    if (scan.charset) {
        const std::string_view text =
            m.textLoaded ? std::string_view(scan.workBuffer.data(), m.textLength) : std::string_view();
        scan.charset->startMessage(CharsetMessageInput{m.header, text, m.textLoaded, *scan.messageHandle, scan.visitCount},
                                   reporter);
    }
    m.stopTopics = false;
    scan.foldedText.reset();
    if (scan.explanations) scan.explanations->startMessage(area.lines.size());
    // Decided ahead on these very inputs, or searched here.
    const std::vector<LineDecision>* decided =
        scan.parallel ? scan.parallel->decisionsFor(
                            scan.messageNumber,
                            MessageInputs{m.header, m.textLoaded ? scan.workBuffer.data() : nullptr, m.textLength})
                      : nullptr;
    if (scan.plan && !decided) scanWithPlan(scan, header);
    size_t tested = 0;
    // Explanations need every line's outcome: the lines are then all tested.
    if (decided) {
        tested = matchDecided(scan, *decided, header, sink, reporter);
    } else if (scan.plan && !scan.explanations) {
        tested = matchCandidates(scan, header, sink, reporter);
    } else {
        while (tested < area.lines.size() && !m.stopTopics) matchLine(scan, tested++, header, sink, reporter);
    }
    const std::string_view text = m.textLoaded ? std::string_view(scan.workBuffer.data(), m.textLength) : std::string_view();
    sink.examined(Examined{area, scan.messageNumber, scan.visitCount, m.header, text, m.textLoaded, tested,
                           scan.explanations});
}

}  // namespace sorvan
