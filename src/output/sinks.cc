// Tested by tests/output/sinks_test.cc.
#include "output/sinks.h"

namespace sorvan {

// The chain is built from the inside out, because each sink takes a reference to the one made
// before it. With every option on, calls enter at dupes_ and pass through explain_ and summary_ to
// target_.
HitSinks::HitSinks(const Settings& settings, OutputTable& outputs, RunFigures& figures, Reporter& reporter,
                   DuplicateRun* duplicates) {
    if (settings.dryRun) target_ = std::make_unique<DryRunSink>(outputs.written, reporter);
    else target_ = std::make_unique<TopicFileSink>(outputs, renderOptions(settings), reporter);
    summary_ = std::make_unique<SummarySink>(*target_, figures, settings.dryRun);
    head_ = summary_.get();
    if (settings.explain != ExplainMode::Off) {
        explain_ = std::make_unique<ExplainSink>(*summary_, settings.explain, settings, reporter);
        head_ = explain_.get();
    }
    // This wraps head_ rather than explain_, which is null when explanations are off; head_ is by
    // then the outermost sink in either case.
    if (duplicates) {
        dupes_ = std::make_unique<DuplicateSink>(*head_, *duplicates, figures, reporter, settings.dryRun);
        head_ = dupes_.get();
    }
}

std::unique_ptr<HitSinks> makeHitSinks(const Settings& settings, OutputTable& outputs, RunFigures& figures,
                                       Reporter& reporter, DuplicateRun* duplicates) {
    return std::make_unique<HitSinks>(settings, outputs, figures, reporter, duplicates);
}

}  // namespace sorvan
