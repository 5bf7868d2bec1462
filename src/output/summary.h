// The figures of a run, reported as '#' lines after the last pass: what the
// run looked at, what it found and what it did (or, in a dry run, would
// have done), and per topic file the copies written to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output/forwarding_sink.h"
#include "support/report.h"

namespace sorvan {

struct TopicFileFigures {
    std::string path;
    uint32_t copies = 0;   // copies written to it in this run
    uint32_t deleted = 0;  // of those, copies of messages that were then deleted
};

struct DuplicateFigures {
    std::string path;
    uint32_t skipped = 0;  // copies not written: the file held the message
};

struct RunFigures {
    uint32_t areasScanned = 0;      // areas opened and walked (not skipped for their size)
    uint64_t messagesExamined = 0;  // messages tested against the topic lines
    uint32_t hits = 0;              // topic lines that took a message
    uint32_t copies = 0;
    uint32_t deleted = 0;                      // messages deleted
    uint32_t archiverRuns = 0;                 // archiver commands run or written to the batch file
    // The run's one error count (Reporter::errorCount): every '!' report
    // and every configuration warning, each once.
    uint32_t errors = 0;
    std::vector<TopicFileFigures> topicFiles;  // in the order of their first copy
    std::vector<DuplicateFigures> duplicates;  // with `dupes`, in the order of their first duplicate
    // Charset mode: characters the configuration's set cannot hold,
    // written as '?'. Reported only in charset mode.
    bool charsetMode = false;
    uint64_t unrepresentable = 0;

    // The entry of `path`, added when it is new.
    TopicFileFigures& topicFile(const std::string& path);
    DuplicateFigures& duplicatesIn(const std::string& path);
};

// Counts what passes through it into `figures` and hands everything on to
// `inner`. In a dry run (`countRequests`) a message counts as deleted when
// a line asked for its deletion, since none is deleted.
class SummarySink : public ForwardingSink {
public:
    SummarySink(HitSink& inner, RunFigures& figures, bool countRequests)
        : ForwardingSink(inner), figures_(figures), countRequests_(countRequests) {}

    void hit(const Hit& hit) override;
    bool mayDelete(const Deletion& deletion) override;
    void deleted(const Deletion& deletion) override;
    void examined(const Examined& message) override;

private:
    void countDeletion(const Deletion& deletion);

    RunFigures& figures_;
    bool countRequests_;
    // The message whose copies `copiedTo_` lists: its area and visit count.
    const PassArea* area_ = nullptr;
    uint32_t visit_ = 0;
    std::vector<size_t> copiedTo_;  // per copy, its file's index in figures_.topicFiles
};

// Reports the figures: one '#' line each, then one per topic file that
// received a copy, then one per topic file that a duplicate was not copied
// to. A dry run says what would have been written and deleted.
void reportRunSummary(const RunFigures& figures, bool dryRun, Reporter& reporter);

}  // namespace sorvan
