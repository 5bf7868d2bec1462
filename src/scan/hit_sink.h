// What the scanner hands on. The scanner decides (which topic line hit a
// message, the term that decided it, whether the message goes); a HitSink
// acts on the decisions. The topic files are written by the sink in
// src/output; a sink that only reports, or one that explains each hit,
// plugs in the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/model.h"
#include "vellum/vellum.h"

namespace sorvan {

// The header or text field in which a line's deciding term was found.
enum class MatchField { None, Subject, To, From, Text };  // None: the attributes decided (flag F)

// One hit: topic line `topicIndex` of `area` took the current message. The
// line tells the rest: its flags, its terms and its configuration line;
// topicLineOrigin (config/describe.h) tells the All block it came from.
struct Hit {
    const AreaEntry& area;
    size_t topicIndex;
    const TopicLine& line;
    uint32_t messageNumber;  // as the message-base library numbers it
    uint32_t visitCount;     // as the run record and the copy show it
    const vellum::MessageHeader& header;
    std::string_view text;  // the message text; empty when it was not read
    int decidingTerm;       // last term of the chain that decided; -1 for the attributes
    MatchField field;       // where the deciding term matched
    bool copy;              // the line asks for a copy in its output file
};

// The message that the scanner is about to delete.
struct Deletion {
    const AreaEntry& area;
    uint32_t messageNumber;
    uint32_t visitCount;
    const vellum::MessageHeader& header;
    bool copied;  // some line of the area copied the message
};

// A message whose topic lines were tested: lines 0 to linesTested - 1 of
// the area were (a hit with flag X, or a copy whose text could not be read,
// stops the tests early).
struct Examined {
    const AreaEntry& area;
    uint32_t messageNumber;
    uint32_t visitCount;
    const vellum::MessageHeader& header;
    std::string_view text;  // empty when it was not read
    bool textLoaded;
    size_t linesTested;
};

// Why a message, or the rest of an area, was not tested at all.
enum class PassOver {
    DateWindow,      // the message arrived outside the date window
    TooFewMessages,  // the area holds fewer messages than its minimum
    Maximum,         // the area's maximum was reached: the later messages are not examined
};

struct PassedOver {
    const AreaEntry& area;
    PassOver reason;
    uint32_t visitCount;                  // the message (DateWindow), the first one left (Maximum)
    const vellum::MessageHeader* header;  // DateWindow only
    uint32_t messageCount;                // the area's messages (TooFewMessages)
};

class HitSink {
public:
    virtual ~HitSink() = default;
    // Every hit, in topic line order. A copy that cannot be made ends the
    // run (a fatal exit): a hit returns only once the copy is made.
    virtual void hit(const Hit& hit) = 0;
    // Asked before the message is deleted. True lets it go, and then every
    // copy of it is on the disk; false keeps it.
    virtual bool mayDelete(const Deletion& deletion) = 0;

    // What the hit report of a line with flag D ends with.
    virtual const char* deletionNote() const { return " (Deleted)"; }
    // The message was deleted (mayDelete let it go and the base removed it).
    virtual void deleted(const Deletion&) {}
    // After the topic lines of a message were tested.
    virtual void examined(const Examined&) {}
    // A message or the rest of an area that was not tested.
    virtual void passedOver(const PassedOver&) {}
};

}  // namespace sorvan
