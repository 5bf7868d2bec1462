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

struct TermSearch {
    TermSearcher searcher;

    bool in(const char* text) const { return searcher.find(text) != nullptr; }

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
    LineMatcher(size_t index, const TopicLine& line, const HeaderTexts& header, const ScanContext& scan)
        : index_(index), line_(line), header_(header), scan_(scan) {}

    // Evaluates the expression, '&' binding tighter than '|'. On a hit
    // `deciding` is the index of the last term of the first true chain and
    // `field` where that term matched.
    bool evaluate(int& deciding, MatchField& field) const {
        if (line_.terms.empty()) return false;
        const int last = std::min<int>(line_.lastTerm, static_cast<int>(line_.terms.size()) - 1);
        uint8_t previous = JOIN_LAST;
        bool chain = false;
        for (int i = 0; i <= last; ++i) {
            const uint8_t joiner = (i == last || !line_.terms[i]) ? JOIN_LAST : line_.terms[i]->joiner;
            if (joiner == JOIN_AND) {
                if (previous != JOIN_AND) chain = true;
                if (chain && termField(i) == MatchField::None) chain = false;  // a false chain needs no more searching
            } else if (previous == JOIN_AND) {
                if (chain && (field = termField(i)) != MatchField::None) {
                    deciding = i;
                    return true;
                }
            } else if ((field = termField(i)) != MatchField::None) {
                deciding = i;
                return true;
            }
            previous = joiner;
        }
        return false;
    }

private:
    // Where term `index` is found first (subject, To, From, text); None
    // when it is not.
    MatchField termField(int index) const {
        const TopicTerm* term = line_.terms[index].get();
        if (term == nullptr) return MatchField::None;
        if (line_.flags & FLAG_R) {
            if (!term->pattern || !term->pattern->ok() || term->pattern->elementCount() < 1) return MatchField::None;
        } else if (term->keyword.empty()) {
            return MatchField::None;
        }
        const TermSearch search{(line_.flags & FLAG_R) ? TermSearcher::pattern(*term->pattern)
                                                       : TermSearcher::keyword(term->keyword.c_str())};
        if ((line_.flags & FLAG_S) && may(index, SearchField::Subject, header_.subject.view()) &&
            search.in(header_.subject.c_str()))
            return MatchField::Subject;
        if (line_.flags & FLAG_T) {
            if (may(index, SearchField::To, header_.to.view()) && search.in(header_.to.c_str())) return MatchField::To;
            if (may(index, SearchField::From, header_.from.view()) && search.in(header_.from.c_str()))
                return MatchField::From;
        }
        if ((line_.flags & FLAG_M) && scan_.textLoaded &&
            may(index, SearchField::Text, std::string_view(scan_.workBuffer.data(), scan_.messageTextLength)) &&
            (plannedInText(index) || search.inMessage(scan_.workBuffer.data(), scan_.messageTextLength)))
            return MatchField::Text;
        return MatchField::None;
    }

    // False when the search plan rules the term out in this string; true
    // (search it) without a plan.
    bool may(int term, SearchField field, std::string_view text) const {
        return !scan_.plan || scan_.plan->mayOccur(index_, static_cast<size_t>(term), field, text.data(), text.size());
    }

    // True when the plan already knows that the keyword is in the text.
    bool plannedInText(int term) const {
        return scan_.plan && !(line_.flags & FLAG_R) &&
               scan_.plan->keywordFoundInText(index_, static_cast<size_t>(term), scan_.workBuffer.data(),
                                              scan_.messageTextLength);
    }

    size_t index_;

    const TopicLine& line_;
    const HeaderTexts& header_;
    const ScanContext& scan_;
};

// The hit description: the deciding chain's terms joined with " & " (the
// prepared keyword of a plain term, the text of a pattern term), or
// "FloobyDust" for a line decided by its attributes alone, in title case;
// with flag D the sink's deletion note follows. Built in a string, so a
// long chain is reported whole.
std::string hitDescription(const TopicLine& line, int deciding, const char* deletionNote) {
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
    titleCaseInPlace(description);
    if (line.flags & FLAG_D) description += deletionNote;
    return description;
}

void handleHit(ScanContext& scan, size_t topicIndex, HitSink& sink, Reporter& reporter) {
    const AreaEntry& area = *scan.area;
    const TopicLine& line = *area.topics[topicIndex];

    if (line.flags & FLAG_L) {
        const std::string description = hitDescription(line, scan.decidingTerm, sink.deletionNote());
        reporter.reportMessage("#Found in #%lu: %s", static_cast<unsigned long>(scan.visitCount), description.c_str());
    }
    if ((line.flags & FLAG_D) && (line.flags & FLAG_N)) scan.deleteAfter = true;

    const bool copy = !(line.flags & FLAG_N);
    if (copy && !scan.textLoaded && !loadMessageText(scan, reporter)) {
        // This line's copy cannot be made: the message must stay, also
        // when an earlier line asked to delete it.
        scan.stopTopics = true;
        scan.deleteAfter = false;
        return;
    }
    // The copy shows the addresses whole.
    if (copy && scan.messageHeader.addressesPending && !scan.messageHandle->completeAddresses(scan.messageHeader)) {
        reporter.reportMessage("!Error reading message #%lu!", static_cast<unsigned long>(scan.messageNumber));
        scan.textFailed = true;
        scan.stopTopics = true;
        scan.deleteAfter = false;
        return;
    }
    const std::string_view text =
        scan.textLoaded ? std::string_view(scan.workBuffer.data(), scan.messageTextLength) : std::string_view();
    sink.hit(Hit{area, topicIndex, line, scan.messageNumber, scan.visitCount, scan.messageHeader, text,
                 scan.decidingTerm, scan.decidingField, copy});
    if (copy) {
        scan.copyWritten = true;
        scan.deletionRecord.copies.push_back({line.outputPath, 0});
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

bool areaNeedsText(const ScanContext& scan) {
    if (!scan.area) return false;
    if (scan.area->needsText) return true;
    if (scan.plan) return scan.plan->linesNeedText();
    for (const auto& line : scan.area->topics)
        if (line && (line->flags & (FLAG_M | FLAG_F))) return true;
    return false;
}

bool loadMessageText(ScanContext& scan, Reporter& reporter) {
    // Asked here, where it is needed: a format may have to look it up.
    scan.messageTextLength = scan.messageHandle->textLength();
    // The buffer must also hold the terminating NUL.
    const uint32_t room = static_cast<uint32_t>(std::min<size_t>(scan.workBuffer.size(), WORK_BUFFER_CAP));
    if (scan.messageTextLength >= room) {
        reporter.reportMessage("!Not enough memory to read message #%lu!",
                               static_cast<unsigned long>(scan.messageNumber));
        scan.textFailed = true;
        return false;
    }
    const uint32_t offset = scan.messageHandle->readPosition();
    uint32_t got = scan.messageHandle->readMessage(nullptr, offset, scan.messageTextLength, scan.workBuffer.data());
    if (got == vellum::READ_ERROR) {
        // Matching or copying whatever the buffer held before would mangle
        // the copy; the message is skipped and kept.
        reporter.reportMessage("!Error reading message #%lu!", static_cast<unsigned long>(scan.messageNumber));
        scan.textFailed = true;
        return false;
    }
    // A shorter read leaves no stale bytes of an earlier message behind.
    if (got > scan.messageTextLength) got = scan.messageTextLength;
    scan.messageTextLength = got;
    scan.workBuffer[got] = '\0';
    scan.textLoaded = true;
    return true;
}

namespace {

// Tests topic line `i` and acts on a hit.
void matchLine(ScanContext& scan, size_t i, const HeaderTexts& header, HitSink& sink, Reporter& reporter) {
    const TopicLine* line = scan.area->topics[i].get();
    if (!line || !attributesPass(*line, scan.messageHeader.attribute)) return;
    bool hit;
    if (line->flags & FLAG_F) {
        scan.decidingTerm = -1;
        scan.decidingField = MatchField::None;
        hit = true;
    } else {
        int deciding = -1;
        MatchField field = MatchField::None;
        hit = LineMatcher(i, *line, header, scan).evaluate(deciding, field);
        scan.decidingTerm = deciding;
        scan.decidingField = field;
    }
    if (hit) handleHit(scan, i, sink, reporter);
}

}  // namespace

void matchMessage(ScanContext& scan, HitSink& sink, Reporter& reporter) {
    if (!scan.area || !scan.messageHandle) return;
    const AreaEntry& area = *scan.area;

    scan.textLoaded = false;
    if (areaNeedsText(scan) && !loadMessageText(scan, reporter)) return;

    const HeaderTexts header = headerTexts(scan.messageHeader);
    scan.stopTopics = false;
    size_t i = 0;
    if (scan.plan) {
        scan.plan->scanMessage(header.subject.view(), header.to.view(), header.from.view(),
                               scan.textLoaded ? scan.workBuffer.data() : nullptr, scan.messageTextLength);
        // Only the lines the plan lets through are tested: any other line
        // cannot hit, and testing it changes nothing.
        const std::vector<uint64_t>& candidates = scan.plan->candidateLines();
        i = area.topics.size();
        for (size_t w = 0; w < candidates.size() && !scan.stopTopics; ++w) {
            for (uint64_t bits = candidates[w]; bits != 0 && !scan.stopTopics; bits &= bits - 1) {
                const size_t line = w * 64 + static_cast<size_t>(__builtin_ctzll(bits));
                if (line >= area.topics.size()) break;
                matchLine(scan, line, header, sink, reporter);
                if (scan.stopTopics) i = line + 1;
            }
        }
    } else {
        for (; i < area.topics.size() && !scan.stopTopics; ++i) matchLine(scan, i, header, sink, reporter);
    }
    const std::string_view text =
        scan.textLoaded ? std::string_view(scan.workBuffer.data(), scan.messageTextLength) : std::string_view();
    sink.examined(Examined{area, scan.messageNumber, scan.visitCount, scan.messageHeader, text, scan.textLoaded, i});
}

TermLocation locateTerm(const TopicLine& line, int index, const vellum::MessageHeader& header, std::string_view text,
                        bool textLoaded, MatchField only) {
    TermLocation where;
    if (index < 0 || static_cast<size_t>(index) >= line.terms.size() || !line.terms[index]) return where;
    const TopicTerm& term = *line.terms[index];
    if (line.flags & FLAG_R) {
        if (!term.pattern || !term.pattern->ok() || term.pattern->elementCount() < 1) return where;
    } else if (term.keyword.empty()) {
        return where;
    }
    const TermSearcher search =
        (line.flags & FLAG_R) ? TermSearcher::pattern(*term.pattern) : TermSearcher::keyword(term.keyword.c_str());
    // Searched as the scanner searches: the same texts, the same order.
    auto found = [&](MatchField field, const std::string& searched, size_t start) {
        if (only != MatchField::None && only != field) return false;
        const char* at = search.find(searched.c_str() + start);
        if (!at) return false;
        where.offset = static_cast<size_t>(at - searched.c_str());
        where.field = field;
        where.text = searched;
        return true;
    };
    const HeaderTexts h = headerTexts(header);
    if ((line.flags & FLAG_S) && found(MatchField::Subject, std::string(h.subject.view()), 0)) return where;
    if ((line.flags & FLAG_T) &&
        (found(MatchField::To, std::string(h.to.view()), 0) || found(MatchField::From, std::string(h.from.view()), 0)))
        return where;
    if ((line.flags & FLAG_M) && textLoaded) {
        // A copy ends with a NUL; each NUL-separated piece is searched.
        const std::string message(text);
        for (size_t start = 0; start < message.size() || start == 0;) {
            if (found(MatchField::Text, message, start)) return where;
            const size_t next = message.find('\0', start);
            if (next == std::string::npos) break;
            start = next + 1;
        }
    }
    return where;
}

}  // namespace sorvan
