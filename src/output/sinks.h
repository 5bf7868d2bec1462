// The chain of hit sinks a run hands its decisions to, built in one place:
// the topic files, or in a dry run the sink that only reports; the figures
// counted on the way; with --explain the explanations after each decision.
#pragma once

#include <memory>

#include "config/model.h"
#include "output/dupes_sink.h"
#include "output/explain.h"
#include "output/output.h"
#include "output/summary.h"
#include "support/report.h"

namespace sorvan {

class HitSinks {
public:
    // `duplicates`: null without the `dupes` statement.
    HitSinks(const Settings& settings, OutputTable& outputs, RunFigures& figures, Reporter& reporter,
             DuplicateRun* duplicates = nullptr);

    // The first sink of the chain: the one the scanner is given.
    HitSink& head() { return *head_; }

private:
    std::unique_ptr<HitSink> target_;  // the topic files or the dry run
    std::unique_ptr<SummarySink> summary_;
    std::unique_ptr<ExplainSink> explain_;  // null without --explain
    std::unique_ptr<DuplicateSink> dupes_;  // null without the `dupes` statement
    HitSink* head_;
};

// The chain for a run with `settings`; the sinks refer to the other
// arguments, which must outlive it.
std::unique_ptr<HitSinks> makeHitSinks(const Settings& settings, OutputTable& outputs, RunFigures& figures,
                                       Reporter& reporter, DuplicateRun* duplicates = nullptr);

}  // namespace sorvan
