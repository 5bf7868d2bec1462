// Tested by tests/e2e/dupes_e2e_test.cc.
#include "output/dupes_sink.h"

#include <algorithm>

#include "support/durable.h"
#include "support/paths.h"

namespace sorvan {

namespace {

// The book is asked and filled by absolute path only, so a relative output path and its full form
// meet in one entry.
std::string absolute(const std::string& path) { return path.starts_with('/') ? path : makeAbsolutePath(path); }

void addOnce(std::vector<std::string>& list, const std::string& item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

}  // namespace

// Sets up the book before the first area. After damage the book stays empty and dirty is set, so
// the next finishArea outside a dry run rewrites the file even if nothing was copied.
void startDuplicateRun(DuplicateRun& run, Reporter& reporter) {
    dupes::LoadedState loaded = dupes::loadStateFile(run.path);
    switch (loaded.condition) {
    case dupes::StateCondition::Missing: break;
    case dupes::StateCondition::Sound: run.book.load(std::move(loaded.records)); break;
    case dupes::StateCondition::Damaged:
        reporter.reportMessage("!Duplicate state file `%s' is damaged (%s): no copy it records is trusted",
                               run.path.c_str(), loaded.reason.c_str());
        run.dirty = true;
        break;
    case dupes::StateCondition::Foreign:
        reporter.reportMessage(
            "!Duplicate state file `%s' cannot be used (%s): it is left alone and only this run's copies count",
            run.path.c_str(), loaded.reason.c_str());
        run.mayWrite = false;
        break;
    }
}

// A message is told by the address of its area and its visit count, so several hits of one message
// share one key. A new message also resets what is remembered about the last one. The reference
// returned is to key_, which the next message overwrites.
const dupes::MessageKey& DuplicateSink::keyOf(const Hit& hit) {
    if (&hit.area != area_ || hit.visitCount != visit_) {
        area_ = &hit.area;
        visit_ = hit.visitCount;
        key_ = dupes::keyOf(dupes::messageIdOf(hit.storedMessageId, hit.text), hit.header,
                            static_cast<uint32_t>(hit.text.size()));
        reported_ = false;
        unsettledHolders_.clear();
    }
    return key_;
}

// Only looks and records nothing. It has to be asked before hit() adds this copy to the book, or
// the note would describe the copy itself.
const char* DuplicateSink::copyNote(const Hit& hit) {
    if (!hit.copy) return "";
    const dupes::MessageKey& key = keyOf(hit);
    return run_.book.look(absolute(hit.line.outputPath), key) == dupes::Seen::Held ? " (Duplicate)" : "";
}

void DuplicateSink::beginArea(const PassArea& area) {
    inner_.beginArea(area);
    touched_.clear();
    // A file archived or removed since it was last looked at (between
    // passes, or by an area's own archiver) holds nothing any more.
    for (const PassLine& line : area.lines)
        if (!line.outputPath.empty() && run_.book.recheck(absolute(line.outputPath))) run_.dirty = true;
}

void DuplicateSink::hit(const Hit& hit) {
    if (!hit.copy) {
        inner_.hit(hit);
        return;
    }
    const dupes::MessageKey& key = keyOf(hit);
    const std::string path = absolute(hit.line.outputPath);
    const dupes::Seen seen = run_.book.look(path, key);
    if (seen == dupes::Seen::Held) {
        ++figures_.duplicatesIn(hit.line.outputPath).skipped;
        // A copy made in this run may not have reached the disk, so mayDelete has to sync its file
        // first.
        if (run_.book.heldSinceLoad(path, key)) addOnce(unsettledHolders_, path);
        // The sinks below still receive the hit, only without its copy, so a skipped duplicate is
        // not lost to them.
        Hit skipped = hit;
        skipped.copy = false;
        inner_.hit(skipped);
        return;
    }
    if (seen == dupes::Seen::OtherAuthor && !reported_) {
        reported_ = true;
        reporter_.reportMessage("!Duplicate MSGID `%s' with another sender in #%lu", key.messageId.c_str(),
                                static_cast<unsigned long>(hit.visitCount));
    }
    inner_.hit(hit);
    // From here on the file counts as holding the message. If two topics write to one file, the
    // first hit copies and the second finds the message held. This happens in a dry run too, so it
    // reports the same duplicates.
    run_.book.add(path, key);
    addOnce(touched_, path);
}

bool DuplicateSink::mayDelete(const Deletion& deletion) {
    if (!inner_.mayDelete(deletion)) return false;
    // A skipped copy relied on one this run made: that one reaches the
    // disk before the message may go.
    const bool current = &deletion.area == area_ && deletion.visitCount == visit_;
    // The holders belong to the message last seen by keyOf. A message without a copying hit never
    // got there, so the list is some other message's and is not synced for it.
    return dryRun_ || !current || syncCopies(unsettledHolders_);
}

// Files go first, then each directory once, since a newly created file also needs its directory
// entry on the disk. The first failure ends the work with false; an empty list gives true.
bool DuplicateSink::syncCopies(const std::vector<std::string>& files) {
    std::vector<std::string> directories;
    for (const std::string& file : files) addOnce(directories, directoryOf(file));
    for (const std::string& file : files) {
        const Status synced = syncPath(file, false);
        if (synced.ok()) continue;
        reporter_.reportMessage("!Error syncing topic file `%s': %s!", file.c_str(), synced.reason().c_str());
        return false;
    }
    for (const std::string& directory : directories) {
        const Status synced = syncPath(directory, true);
        if (synced.ok()) continue;
        reporter_.reportMessage("!Error syncing topic file `%s': %s!", directory.c_str(), synced.reason().c_str());
        return false;
    }
    return true;
}

void DuplicateSink::finishArea(const PassArea& area) {
    // The area's files are closed first: their copies are all written.
    inner_.finishArea(area);
    if (dryRun_) return;
    // Only copies on the disk go into the state file.
    if (!touched_.empty() && syncCopies(touched_)) {
        // Reached only when every file was synced. One failure leaves all of the area's files
        // unsettled.
        for (const std::string& file : touched_) run_.book.settle(file);
        run_.dirty = true;
    }
    touched_.clear();
    if (run_.dirty) saveState();
}

// When writing is not allowed or fails, dirty stays set, and finishArea comes back here after the
// next area even if that one copied nothing.
void DuplicateSink::saveState() {
    if (!run_.mayWrite) return;
    const Status saved = dupes::saveStateFile(run_.path, run_.book.records());
    if (saved.ok()) {
        run_.dirty = false;
        return;
    }
    // Every later area tries again; one report says the state is behind.
    if (run_.writeFailureReported) return;
    run_.writeFailureReported = true;
    reporter_.reportMessage("!Error writing duplicate state file %s!", saved.reason().c_str());
}

}  // namespace sorvan
