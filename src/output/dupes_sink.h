// One copy of a message per topic file: the record a run keeps of what
// every topic file holds (dupes/dupes.h), and the sink that skips a copy
// into a file that already holds the message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dupes/dupes.h"
#include "output/forwarding_sink.h"
#include "output/summary.h"
#include "support/report.h"

namespace sorvan {

// The duplicate record of a run with the `dupes` statement.
struct DuplicateRun {
    DuplicateRun(uint32_t today, uint32_t days) : book(today, days) {}

    dupes::DuplicateBook book;
    std::string path;          // the state file, absolute
    bool mayWrite = true;      // false in a dry run and for a file that is not ours
    bool dirty = false;        // the file on the disk holds less or more than the book
    bool writeFailureReported = false;
};

// Loads the state at `run.path` into the book and reports a file that is
// damaged or not ours: neither vouches for any copy.
void startDuplicateRun(DuplicateRun& run, Reporter& reporter);

// Decorates the sinks below it. A hit that copies into a topic file that
// already holds the message (copied earlier in this run, or in an earlier
// run within the days) is handed on as a hit that does not copy; its
// "Found in" line says " (Duplicate)". A MSGID that a file holds with
// another sender or subject is reported ("!Duplicate MSGID `x' with
// another sender in #n") and copied. A message is let go only when every
// file a skipped copy relied on holds its copy on the disk. After each area
// the files that received copies are pushed to the disk and the state file
// is written (not in a dry run).
class DuplicateSink : public ForwardingSink {
public:
    DuplicateSink(HitSink& inner, DuplicateRun& run, RunFigures& figures, Reporter& reporter, bool dryRun)
        : ForwardingSink(inner), run_(run), figures_(figures), reporter_(reporter), dryRun_(dryRun) {}

    bool notesCopies() const override { return true; }
    const char* copyNote(const Hit& hit) override;
    void beginArea(const PassArea& area) override;
    void hit(const Hit& hit) override;
    bool mayDelete(const Deletion& deletion) override;
    void finishArea(const PassArea& area) override;

private:
    // The key of the hit's message, worked out once per message.
    const dupes::MessageKey& keyOf(const Hit& hit);
    bool syncCopies(const std::vector<std::string>& files);
    void saveState();

    DuplicateRun& run_;
    RunFigures& figures_;
    Reporter& reporter_;
    bool dryRun_;
    // The current message: its area and visit count, key, whether its MSGID
    // was reported, and the files whose copy it skipped relying on a copy
    // of this run.
    const PassArea* area_ = nullptr;
    uint32_t visit_ = 0;
    dupes::MessageKey key_;
    bool reported_ = false;
    std::vector<std::string> unsettledHolders_;
    // The files that received copies in this area.
    std::vector<std::string> touched_;
};

}  // namespace sorvan
