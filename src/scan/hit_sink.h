// What the scanner hands on. The scanner decides (which topic line hit a
// message, the term that decided it and where it matched, whether the
// message goes); a HitSink acts on the decisions. Every sink lives in
// src/output: the topic files, the dry run, the figures, the explanations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "charset/charset.h"
#include "charset/transcoder.h"
#include "config/model.h"
#include "config/pass.h"
#include "scan/search_plan.h"
#include "vellum/vellum.h"

namespace sorvan {

// Charset mode: the current message read as characters, for the copy and
// the reports. The header fields and the text are decoded from the
// message's set, not folded; what is written goes out in the
// configuration's set through `transcoder`, and every character that set
// cannot hold (written as '?') is counted in `*unrepresentable`.
struct DecodedMessage {
    charset::Charset set = charset::Charset::CP437;  // the message's
    charset::Charset output = charset::Charset::UTF8;
    std::u32string subject, to, from, text;
    charset::Transcoder* transcoder = nullptr;
    uint64_t* unrepresentable = nullptr;

    // The string a term was searched in: the field behind its label
    // ("subj: ", "to: ", "from: ") or the text.
    std::u32string searched(SearchField field) const;
};

// One hit: topic line `topicIndex` of `area` took the current message. The
// line tells the rest: its flags, its terms and its configuration line (as
// parsed), its paths and keywords for the pass and the All block it came
// from.
inline constexpr size_t MATCH_NOT_LOCATED = static_cast<size_t>(-1);

struct Hit {
    const PassArea& area;
    size_t topicIndex;
    const PassLine& line;
    uint32_t messageNumber;  // as the message-base library numbers it
    uint32_t visitCount;     // as the run record and the copy show it
    const vellum::MessageHeader& header;
    std::string_view text;  // the message text; empty when it was not read
    int decidingTerm;       // last term of the chain that decided; -1 for the attributes
    SearchField field;      // where the deciding term matched; None for the attributes
    // The string the deciding term was found in ("subj: " and the subject,
    // "to: ", "from: " and the name, or the whole message text) and the
    // start of the match in it: MATCH_NOT_LOCATED when the search plan knew
    // the text holds it and the sink does not want to know where.
    std::string_view searched;
    size_t offset;
    bool copy;  // the line asks for a copy in its output file
    // The MSGID the base keeps apart from the text (storedMessageId).
    std::string_view storedMessageId = {};
    // Charset mode: the message as characters; `offset` then counts
    // characters of decoded->searched(field). Null in byte mode.
    const DecodedMessage* decoded = nullptr;
};

// The message that the scanner is about to delete.
struct Deletion {
    const PassArea& area;
    uint32_t messageNumber;
    uint32_t visitCount;
    const vellum::MessageHeader& header;
    bool copied;  // some line of the area copied the message
};

// How the test of one topic line against a message ended.
enum class LineOutcome : uint8_t {
    NotTested,   // an earlier line ended the tests (flag X, or a copy that could not be made)
    Hit,         // the line took the message
    Attributes,  // the attributes do not pass the line's masks
    NotFound,    // every alternative of the expression is false
};

struct LineExplanation {
    LineOutcome outcome = LineOutcome::NotTested;
    // NotFound: per alternative ('|') of the expression, in order, the term
    // that made it false (the first of its '&' chain not found).
    std::vector<int> missing;
};

// Why each topic line of the area did or did not take the current message,
// recorded by the matcher as it decides. Kept only when explanations are
// asked for; the scan records nothing otherwise.
struct Explanations {
    std::vector<LineExplanation> lines;  // per topic line of the area

    // Starts a message of an area with `lineCount` lines: none tested yet.
    void startMessage(size_t lineCount) {
        lines.resize(lineCount);
        for (LineExplanation& line : lines) {
            line.outcome = LineOutcome::NotTested;
            line.missing.clear();
        }
    }
};

// A message whose topic lines were tested: lines 0 to linesTested - 1 of
// the area were (a hit with flag X, or a copy whose text could not be read,
// stops the tests early).
struct Examined {
    const PassArea& area;
    uint32_t messageNumber;
    uint32_t visitCount;
    const vellum::MessageHeader& header;
    std::string_view text;  // empty when it was not read
    bool textLoaded;
    size_t linesTested;
    const Explanations* explanations;  // null unless explanations are recorded
};

// Why a message, or the rest of an area, was not tested at all.
enum class PassOver {
    DateWindow,      // the message arrived outside the date window
    TooFewMessages,  // the area holds fewer messages than its minimum
    Maximum,         // the area's maximum was reached: the later messages are not examined
};

struct PassedOver {
    const PassArea& area;
    PassOver reason;
    uint32_t visitCount;                  // the message (DateWindow), the first one left (Maximum)
    const vellum::MessageHeader* header;  // DateWindow only
    uint32_t messageCount;                // the area's messages (TooFewMessages)
};

class HitSink {
public:
    virtual ~HitSink() = default;
    // The scan of an area starts (it is open) and ends (its walk is done;
    // after a fatal exit there is no end).
    virtual void beginArea(const PassArea&) {}
    virtual void finishArea(const PassArea&) {}
    // Every hit, in topic line order. A copy that cannot be made ends the
    // run (a fatal exit): a hit returns only once the copy is made.
    virtual void hit(const Hit& hit) = 0;
    // Asked before the message is deleted. True lets it go, and then every
    // copy of it is on the disk; false keeps it.
    virtual bool mayDelete(const Deletion& deletion) = 0;

    // True when the "Found in" line of a hit that copies waits for the
    // message's text, so that copyNote can be asked.
    virtual bool notesCopies() const { return false; }
    // What the "Found in" line of `hit` (one that copies) says after its
    // description; asked just before hit().
    virtual const char* copyNote(const Hit&) { return ""; }
    // False when hits need not say where in the text they matched (finding
    // that out is a second search of the text).
    virtual bool wantsMatchOffset() const { return true; }
    // What the hit report of a line with flag D ends with when that is
    // known at the hit (a dry run's " (Would delete)"). Null: the report
    // waits for the deletion and says " (Deleted)" once the message is
    // gone, " (Not deleted)" when it stays.
    virtual const char* deletionNote() const { return nullptr; }
    // The message was deleted (mayDelete let it go and the base removed it).
    virtual void deleted(const Deletion&) {}
    // After the topic lines of a message were tested.
    virtual void examined(const Examined&) {}
    // A message or the rest of an area that was not tested.
    virtual void passedOver(const PassedOver&) {}
};

}  // namespace sorvan
