// The messages of an area in a --new run, and the run's state from the
// file loaded at its start to the file written after each area. Tested by
// tests/newmail/tally_test.cc.
#include <algorithm>
#include <iterator>

#include "newmail/newmail.h"

namespace sorvan::newmail {

namespace {

void sortUnique(std::vector<Fingerprint>& set) {
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
}

template <typename Records>
auto findRecord(Records& records, int type, const std::string& path) {
    return std::find_if(records.begin(), records.end(), [&](const AreaRecord& r) { return r.sameArea(type, path); });
}

}  // namespace

AreaTally::AreaTally(const std::vector<Fingerprint>* known, uint16_t fromDate) : known_(known), fromDate_(fromDate) {}

bool AreaTally::consider(Fingerprint fingerprint, const vellum::DosStamp& arrived) const {
    // DOS date words order as the dates do. A stamp of 0 is no date, and
    // an unknown arrival is not taken for an early one.
    if (fromDate_ != 0 && arrived.date != 0 && arrived.date < fromDate_) return false;
    return !known_ || !std::binary_search(known_->begin(), known_->end(), fingerprint);
}

void AreaTally::keep(Fingerprint fingerprint) { kept_.push_back(fingerprint); }

std::vector<Fingerprint> AreaTally::result() const {
    std::vector<Fingerprint> set = kept_;
    // A walk that stopped early says nothing of the messages it did not
    // reach: what was known of them stays.
    if (!complete_ && known_) set.insert(set.end(), known_->begin(), known_->end());
    sortUnique(set);
    return set;
}

LoadedState beginRun(NewMailRun& run) {
    LoadedState loaded = loadStateFile(run.path);
    if (loaded.condition == StateCondition::Foreign) run.mayWrite = false;
    // A damaged file is replaced at the first area done, changed or not.
    run.rewriteDue = loaded.condition == StateCondition::Damaged;
    run.atStart = std::move(loaded.records);
    loaded.records.clear();
    run.current = run.atStart;
    run.finished.clear();
    return loaded;
}

const std::vector<Fingerprint>* knownAtStart(const NewMailRun& run, int type, const std::string& path) {
    auto found = findRecord(run.atStart, type, path);
    return found == run.atStart.end() ? nullptr : &found->seen;
}

Status finishArea(NewMailRun& run, int type, const std::string& path, const AreaTally& tally) {
    std::vector<Fingerprint> set = tally.result();
    const auto key = std::pair(type, path);
    const bool again = std::find(run.finished.begin(), run.finished.end(), key) != run.finished.end();
    auto record = findRecord(run.current, type, path);
    if (again && record != run.current.end()) {
        // Listed twice: only what both listings have considered counts.
        std::vector<Fingerprint> both;
        std::set_intersection(set.begin(), set.end(), record->seen.begin(), record->seen.end(),
                              std::back_inserter(both));
        set = std::move(both);
    }
    if (!again) run.finished.push_back(key);

    if (record != run.current.end() && record->seen == set && !run.rewriteDue) return Status();
    if (record == run.current.end()) {
        run.current.push_back(AreaRecord{type, path, {}});
        record = std::prev(run.current.end());
    }
    record->seen = std::move(set);
    if (!run.mayWrite) return Status();
    Status saved = saveStateFile(run.path, run.current);
    if (saved.ok()) run.rewriteDue = false;
    return saved;
}

}  // namespace sorvan::newmail
