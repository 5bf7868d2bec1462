// The dry run's hit sink. Tested by tests/output/sinks_test.cc and
// tests/e2e/dry_run_e2e_test.cc.
#include <algorithm>

#include "output/output.h"

namespace sorvan {

void DryRunSink::hit(const Hit& hit) {
    if (!hit.copy) return;
    reporter_.reportMessage(":Would copy #%lu to `%s'", static_cast<unsigned long>(hit.visitCount),
                            hit.line.outputPath.c_str());
    written_.insert(hit.area.parsed, hit.topicIndex);
    // Each path is kept once, for finishArea to tell which outputs this area would have filled.
    if (std::find(copied_.begin(), copied_.end(), hit.line.outputPath) == copied_.end())
        copied_.push_back(hit.line.outputPath);
}

// The refusal is what keeps the message in its base; only the report says it would go.
bool DryRunSink::mayDelete(const Deletion& deletion) {
    reporter_.reportMessage(":Would delete #%lu", static_cast<unsigned long>(deletion.visitCount));
    return false;
}

// An empty output that a copy would have gone into is not reported as removed. The list is cleared
// at the end because it speaks for one area only.
void DryRunSink::finishArea(const PassArea& area) {
    for (const std::string& path : emptyAreaOutputs(area))
        if (std::find(copied_.begin(), copied_.end(), path) == copied_.end())
            reporter_.reportMessage(":Would remove the empty file `%s'", path.c_str());
    copied_.clear();
}

}  // namespace sorvan
