// Testing one message against the topic lines of its area and acting on
// the hits. Tested by tests/scan/message_match_test.cc.
#include <algorithm>
#include <cstring>
#include <string>

#include "pattern/search.h"
#include "scan/scan.h"
#include "support/text.h"

namespace sorvan {

namespace {

// The header texts a term is searched in: each starts with its label.
struct HeaderTexts {
    std::string subject;
    std::string to;
    std::string from;
};

// A header field is NUL-terminated within its array; never read past it.
std::string labelled(const char* label, const char* field, size_t size) {
    std::string text(label);
    text.append(field, strnlen(field, size));
    return text;
}

HeaderTexts headerTexts(const vellum::MessageHeader& h) {
    return {labelled("subj: ", h.subject, sizeof h.subject), labelled("to: ", h.recipientName, sizeof h.recipientName),
            labelled("from: ", h.senderName, sizeof h.senderName)};
}

struct TermSearch {
    SearchFunction function;
    const void* argument;

    bool in(const char* text) const { return function(text, argument) != nullptr; }

    // The message text may hold NUL bytes: each NUL-separated piece is
    // searched on its own, so nothing behind a stray NUL goes unsearched.
    bool inMessage(const char* text, uint32_t length) const {
        uint32_t start = 0;
        for (;;) {
            const char* piece = text + start;
            if (in(piece)) return true;
            const size_t pieceLength = std::strlen(piece);
            if (start + pieceLength >= length) return false;
            start += static_cast<uint32_t>(pieceLength) + 1;
        }
    }
};

class LineMatcher {
public:
    LineMatcher(const TopicLine& line, const HeaderTexts& header, const ScanContext& scan, const RunState& run)
        : line_(line), header_(header), scan_(scan), run_(run) {}

    // Evaluates the expression, '&' binding tighter than '|'. On a hit
    // `deciding` is the index of the last term of the first true chain.
    bool evaluate(int& deciding) const {
        if (line_.terms.empty()) return false;
        const int last = std::min<int>(line_.lastTerm, static_cast<int>(line_.terms.size()) - 1);
        uint8_t previous = JOIN_LAST;
        bool chain = false;
        for (int i = 0; i <= last; ++i) {
            const uint8_t joiner = (i == last || !line_.terms[i]) ? JOIN_LAST : line_.terms[i]->joiner;
            if (joiner == JOIN_AND) {
                if (previous != JOIN_AND) chain = true;
                if (chain && !termTrue(i)) chain = false;  // a false chain needs no more searching
            } else if (previous == JOIN_AND) {
                if (chain && termTrue(i)) {
                    deciding = i;
                    return true;
                }
            } else if (termTrue(i)) {
                deciding = i;
                return true;
            }
            previous = joiner;
        }
        return false;
    }

private:
    bool termTrue(int index) const {
        const TopicTerm* term = line_.terms[index].get();
        if (term == nullptr) return false;
        TermSearch search{};
        if (line_.flags & FLAG_R) {
            if (!term->pattern || term->pattern->elementCount < 1) return false;
            search = {patternSearch, term->pattern.get()};
        } else {
            if (term->keyword.empty()) return false;
            search = {keywordSearch, term->keyword.c_str()};
        }
        if ((line_.flags & FLAG_S) && search.in(header_.subject.c_str())) return true;
        if ((line_.flags & FLAG_T) && (search.in(header_.to.c_str()) || search.in(header_.from.c_str()))) return true;
        if ((line_.flags & FLAG_M) && scan_.textLoaded &&
            search.inMessage(run_.workBuffer.data(), scan_.messageTextLength))
            return true;
        return false;
    }

    const TopicLine& line_;
    const HeaderTexts& header_;
    const ScanContext& scan_;
    const RunState& run_;
};

// The hit description: the deciding chain's terms joined with " & " (the
// prepared keyword of a plain term, the text of a pattern term), or
// "FloobyDust" for a line decided by its attributes alone. Built in a
// string, so a long chain is reported whole.
std::string hitDescription(const TopicLine& line, int deciding) {
    std::string description;
    if ((line.flags & FLAG_F) || deciding < 0) {
        description = "FloobyDust";
    } else {
        int first = deciding;
        while (first > 0 && line.terms[first - 1] && line.terms[first - 1]->joiner == JOIN_AND) --first;
        for (int i = first; i <= deciding; ++i) {
            if (i > first) description += " & ";
            if (const TopicTerm* term = line.terms[i].get())
                description += (line.flags & FLAG_R) ? term->text : term->keyword;
        }
    }
    if (line.flags & FLAG_D) description += " (Deleted)";
    titleCaseInPlace(description);
    return description;
}

void handleHit(ScanContext& scan, int topicIndex, Settings& settings, RunState& run, OutputTable& outputs,
               Reporter& reporter) {
    AreaEntry& area = *scan.area;
    TopicLine& line = *area.topics[topicIndex];

    if (line.flags & FLAG_L) {
        const std::string description = hitDescription(line, scan.decidingTerm);
        reporter.reportMessage("#Found in #%lu: %s", static_cast<unsigned long>(scan.visitCount),
                               description.c_str());
    }
    if ((line.flags & FLAG_D) && (line.flags & FLAG_N)) scan.deleteAfter = true;

    if (!(line.flags & FLAG_N)) {
        if (!scan.textLoaded && !loadMessageText(scan, run, reporter)) {
            // This line's copy cannot be made: the message must stay, also
            // when an earlier line asked to delete it.
            scan.stopTopics = true;
            scan.deleteAfter = false;
            return;
        }
        if (line.outputSlot == -1) openTopicOutput(outputs, area, topicIndex, reporter);
        writeTopicMessage(outputs, line, scan.messageHeader, run.workBuffer.data(), scan.messageTextLength, area,
                          settings, scan.visitCount, reporter);
        line.wroteMessage = 1;
        scan.copyWritten = true;
        if (line.flags & FLAG_D) scan.deleteAfter = true;
    }
    if (line.flags & FLAG_X) scan.stopTopics = true;
}

}  // namespace

bool attributesPass(const TopicLine& line, uint32_t attribute) {
    const uint16_t a = static_cast<uint16_t>(attribute & 0xFFFF);
    const bool allPart = (a & line.attrAllSet) == line.attrAllSet && (a & line.attrAllClear) == 0;
    if (line.attrAnySet == 0 && line.attrAnyClear == 0) return allPart;
    return allPart && ((a & line.attrAnySet) != 0 || (static_cast<uint16_t>(~a) & line.attrAnyClear) != 0);
}

bool loadMessageText(ScanContext& scan, RunState& run, Reporter& reporter) {
    // The buffer must also hold the terminating NUL.
    const uint32_t room = std::min<uint64_t>(run.workBufferSize, run.workBuffer.size());
    if (scan.messageTextLength >= room) {
        reporter.reportMessage("!Not enough memory to read message #%lu!",
                               static_cast<unsigned long>(scan.messageNumber));
        return false;
    }
    const uint32_t offset = scan.messageHandle->readPosition();
    uint32_t got =
        scan.messageHandle->readMessage(nullptr, offset, scan.messageTextLength, run.workBuffer.data(), 0, nullptr);
    if (got == vellum::READ_ERROR) {
        // Matching or copying whatever the buffer held before would mangle
        // the copy; the message is skipped and kept.
        reporter.reportMessage("!Error reading message #%lu!", static_cast<unsigned long>(scan.messageNumber));
        return false;
    }
    // A shorter read leaves no stale bytes of an earlier message behind.
    if (got > scan.messageTextLength) got = scan.messageTextLength;
    scan.messageTextLength = got;
    run.workBuffer[got] = '\0';
    scan.textLoaded = true;
    return true;
}

void matchMessage(ScanContext& scan, Settings& settings, RunState& run, OutputTable& outputs, Reporter& reporter) {
    if (!scan.area || !scan.messageHandle) return;
    AreaEntry& area = *scan.area;

    bool needsText = area.needsText != 0;
    for (const auto& line : area.topics)
        if (line && (line->flags & (FLAG_M | FLAG_F))) needsText = true;

    scan.textLoaded = false;
    if (needsText && !loadMessageText(scan, run, reporter)) return;

    const HeaderTexts header = headerTexts(scan.messageHeader);
    scan.stopTopics = false;
    for (size_t i = 0; i < area.topics.size() && !scan.stopTopics; ++i) {
        const TopicLine* line = area.topics[i].get();
        if (!line || !attributesPass(*line, scan.messageHeader.attribute)) continue;
        bool hit;
        if (line->flags & FLAG_F) {
            scan.decidingTerm = -1;
            hit = true;
        } else {
            int deciding = -1;
            hit = LineMatcher(*line, header, scan, run).evaluate(deciding);
            scan.decidingTerm = deciding;
        }
        if (hit) handleHit(scan, static_cast<int>(i), settings, run, outputs, reporter);
    }
}

}  // namespace sorvan
