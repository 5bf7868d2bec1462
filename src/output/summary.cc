// Tested by tests/output/sinks_test.cc and tests/e2e/summary_e2e_test.cc.
#include "output/summary.h"

namespace sorvan {

// A linear search by exact path. The returned reference holds only until another new path is
// added, since push_back may move the entries.
TopicFileFigures& RunFigures::topicFile(const std::string& path) {
    for (TopicFileFigures& file : topicFiles)
        if (file.path == path) return file;
    topicFiles.push_back(TopicFileFigures{path, 0, 0});
    return topicFiles.back();
}

DuplicateFigures& RunFigures::duplicatesIn(const std::string& path) {
    for (DuplicateFigures& file : duplicates)
        if (file.path == path) return file;
    duplicates.push_back(DuplicateFigures{path, 0});
    return duplicates.back();
}

// The inner sink acts first, so a copy is counted only once that call has returned. A hit without
// a copy still raises the hit count.
void SummarySink::hit(const Hit& hit) {
    inner_.hit(hit);
    ++figures_.hits;
    // Several topic lines can hit one message, so the list is cleared only when the area or visit
    // count changes. If visit 7 is copied to the files at index 0 and 1, copiedTo_ is {0, 1} until
    // a hit with visit 8 empties it.
    if (&hit.area != area_ || hit.visitCount != visit_) {
        area_ = &hit.area;
        visit_ = hit.visitCount;
        copiedTo_.clear();
    }
    if (!hit.copy) return;
    ++figures_.copies;
    TopicFileFigures& file = figures_.topicFile(hit.line.outputPath);
    ++file.copies;
    // An index stays valid when topicFiles grows, where a pointer would not. One entry is added
    // per copy, so two copies in the same file later add two to its deleted figure.
    const size_t index = static_cast<size_t>(&file - figures_.topicFiles.data());
    copiedTo_.push_back(index);
}

// When requests are counted, the inner sink's answer does not matter: a refused deletion counts
// too.
bool SummarySink::mayDelete(const Deletion& deletion) {
    const bool may = inner_.mayDelete(deletion);
    if (countRequests_) countDeletion(deletion);
    return may;
}

void SummarySink::deleted(const Deletion& deletion) {
    inner_.deleted(deletion);
    if (!countRequests_) countDeletion(deletion);
}

void SummarySink::countDeletion(const Deletion& deletion) {
    ++figures_.deleted;
    // If the deleted message had no hit here, copiedTo_ still belongs to an earlier one; the run's
    // total rises but no file's figure does.
    if (&deletion.area != area_ || deletion.visitCount != visit_) return;
    for (size_t index : copiedTo_) ++figures_.topicFiles[index].deleted;
}

void SummarySink::examined(const Examined& message) {
    inner_.examined(message);
    ++figures_.messagesExamined;
}

// Only prints: areasScanned, archiverRuns and errors are not counted by SummarySink and must be
// filled in before this call.
void reportRunSummary(const RunFigures& f, bool dryRun, Reporter& reporter) {
    using ull = unsigned long long;
    reporter.reportMessage("#Areas scanned: %u", f.areasScanned);
    reporter.reportMessage("#Messages examined: %llu", static_cast<ull>(f.messagesExamined));
    reporter.reportMessage("#Hits: %u", f.hits);
    if (dryRun) {
        reporter.reportMessage("#Copies that would be written: %u", f.copies);
        reporter.reportMessage("#Messages that would be deleted: %u", f.deleted);
        reporter.reportMessage("#Archiver runs that would be made: %u", f.archiverRuns);
    } else {
        reporter.reportMessage("#Copies written: %u", f.copies);
        reporter.reportMessage("#Messages deleted: %u", f.deleted);
        reporter.reportMessage("#Archiver runs: %u", f.archiverRuns);
    }
    if (f.charsetMode)
        reporter.reportMessage("#Characters written as `?': %llu", static_cast<ull>(f.unrepresentable));
    reporter.reportMessage("#Errors: %u", f.errors);
    for (const TopicFileFigures& file : f.topicFiles) {
        if (dryRun)
            reporter.reportMessage("#Topic file %s: %u would be copied, %u would be deleted", file.path.c_str(),
                                   file.copies, file.deleted);
        else
            reporter.reportMessage("#Topic file %s: %u copied, %u deleted", file.path.c_str(), file.copies,
                                   file.deleted);
    }
    // An empty list prints no line, so a run without duplicates needs no check of its own.
    for (const DuplicateFigures& file : f.duplicates) {
        if (dryRun)
            reporter.reportMessage("#Duplicates that would be skipped in topic file %s: %u", file.path.c_str(),
                                   file.skipped);
        else reporter.reportMessage("#Duplicates skipped in topic file %s: %u", file.path.c_str(), file.skipped);
    }
}

}  // namespace sorvan
