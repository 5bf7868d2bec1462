// The "new" date window: which messages earlier --new runs have already
// considered, kept per area in a state file beside the compiled file.
//
// A message is known by a fingerprint of the header fields that no tool
// changes once the message is stored: sender, recipient, subject, the
// ASCII date, the date written, the net/node of both addresses, and the
// length of the text. Message numbers, attributes (Read, Sent), reply
// links, arrival stamps taken from file times and text offsets are left
// out: packers, tossers and readers change them. The fingerprint therefore
// survives deletions, renumbering and packing in both formats, while the
// new messages of a recreated base get fingerprints of their own. No text
// byte is read for it.
//
// Per area the state holds the sorted fingerprints of the messages that
// were in the base at the end of the last --new run that walked it, all of
// them considered by some --new run. A run considers a message whose
// fingerprint is not there; afterwards the area's set is replaced by the
// fingerprints of the messages still in the base (pruned to what is still
// there, so it does not grow with the years), written to a new file that is
// renamed over the old one.
//
// File format (text, LF line ends), version 1:
//
//   SORVAN NEW-MAIL STATE 1
//   area <msg|jam> <count> <absolute area path>
//   <count lines: a fingerprint as 16 lower-case hex digits, ascending>
//   check <16 hex digits: the check value of the record>
//   ... one record per area ...
//   end <number of records>
//
// The check value is checkValue() of the record's bytes from the start of
// its "area" line through the newline of its last fingerprint line. A
// record that fails any rule is damaged; the others still vouch for their
// areas.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/status.h"
#include "vellum/vellum.h"

namespace sorvan::newmail {

using Fingerprint = uint64_t;

inline constexpr std::string_view STATE_MAGIC = "SORVAN NEW-MAIL STATE ";
inline constexpr int STATE_VERSION = 1;

Fingerprint fingerprintOf(const vellum::MessageHeader& header, uint32_t textLength);

// 64-bit FNV-1a of `bytes` with a final mix: the record check value.
uint64_t checkValue(std::string_view bytes);

// What the state holds for one area: its type (vellum::TYPE_MSG or
// TYPE_JAM), its absolute path without '$', and its fingerprints, sorted
// and unique.
struct AreaRecord {
    int type = vellum::TYPE_MSG;
    std::string path;
    std::vector<Fingerprint> seen;

    bool sameArea(int otherType, const std::string& otherPath) const { return type == otherType && path == otherPath; }
};

enum class StateCondition {
    Missing,  // no state file yet: every area is new
    Sound,    // read whole and every record checked
    Damaged,  // ours, but some of it cannot be vouched for
    Foreign,  // not a state file this version reads: left alone
};

struct LoadedState {
    StateCondition condition = StateCondition::Missing;
    std::string reason;               // why it is damaged or foreign
    std::vector<AreaRecord> records;  // the records that checked out
};

// The file's bytes for `records` (each record's `seen` sorted and unique).
std::string formatState(const std::vector<AreaRecord>& records);
// Reads the bytes of a state file. Never fails: damage is in the result.
LoadedState parseState(std::string_view bytes);

// Reads the state file at `path`.
LoadedState loadStateFile(const std::string& path);
// Replaces the file at `path` with the state of `records`, durably
// (writeFileAtomically: the reason names the file that failed); `path` is
// as it was when that fails.
Status saveStateFile(const std::string& path, const std::vector<AreaRecord>& records);

// The messages of one area in one run: which to consider, and which are
// still in the base once they have been handled.
class AreaTally {
public:
    // `known`: the area's fingerprints at the start of the run (null for an
    // area the state cannot vouch for). `fromDate`: a DOS date before which
    // arrivals count as considered, 0 for none.
    AreaTally(const std::vector<Fingerprint>* known, uint16_t fromDate);

    // True when the message is to be considered in this run.
    bool consider(Fingerprint fingerprint, const vellum::DosStamp& arrived) const;
    // The message is still in the base after its handling.
    void keep(Fingerprint fingerprint);
    // The walk reached the last message: the base holds nothing unvisited.
    void markComplete() { complete_ = true; }

    // The area's set after this walk: what was kept, and, when the walk
    // stopped early, also what was known before.
    std::vector<Fingerprint> result() const;

private:
    const std::vector<Fingerprint>* known_;
    uint16_t fromDate_;
    std::vector<Fingerprint> kept_;
    bool complete_ = false;
};

// The state of a --new run: what the file held at the start, and what it is
// to hold after each area done.
struct NewMailRun {
    std::string path;
    bool mayWrite = true;   // false for a foreign file (and runs that never write)
    uint16_t fromDate = 0;  // --new-from as a DOS date, 0 for none
    std::vector<AreaRecord> atStart;
    std::vector<AreaRecord> current;
    // Areas finished in this run (an area listed twice keeps only what
    // every listing has considered).
    std::vector<std::pair<int, std::string>> finished;
    bool rewriteDue = false;  // the file on the disk is damaged
    bool writeFailureReported = false;
};

// Loads the run's state from `run.path`; returns what was found, for the
// caller to report. A foreign file makes the run read-only.
LoadedState beginRun(NewMailRun& run);

// The area's fingerprints at the start of the run, or null.
const std::vector<Fingerprint>* knownAtStart(const NewMailRun& run, int type, const std::string& path);

// Records the area's walk and, when its set changed and the run may write,
// saves the state. Not ok, with the reason of saveStateFile, when saving
// failed.
Status finishArea(NewMailRun& run, int type, const std::string& path, const AreaTally& tally);

}  // namespace sorvan::newmail
