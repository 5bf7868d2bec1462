// libFuzzer target: the new-mail state file parser. The input is the
// file, as fuzz/state_checks.h reads it. Every record it yields, sound
// file or damaged, keeps the file's rules (absolute path, each area once,
// fingerprints strictly ascending) and, written out on its own, reads back
// sound and the same; a sound file's records written out again read back
// as they were.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "fuzz/state_checks.h"
#include "newmail/newmail.h"

namespace {

using sorvan::newmail::AreaRecord;
using sorvan::newmail::StateCondition;

using sorvan::fuzz::check;

bool sameRecords(const std::vector<AreaRecord>& a, const std::vector<AreaRecord>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!a[i].sameArea(b[i].type, b[i].path) || a[i].seen != b[i].seen) return false;
    return true;
}

void roundTrip(const std::vector<AreaRecord>& records) {
    const std::string written = sorvan::newmail::formatState(records);
    const sorvan::newmail::LoadedState again = sorvan::newmail::parseState(written);
    check(again.condition == StateCondition::Sound && again.reason.empty() && sameRecords(records, again.records));
    check(sorvan::newmail::formatState(again.records) == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes = sorvan::fuzz::stateFileOf(data, size, "area ");
    const sorvan::newmail::LoadedState state = sorvan::newmail::parseState(bytes);
    check(state.condition != StateCondition::Missing);
    check((state.condition == StateCondition::Sound) == state.reason.empty());
    if (state.condition == StateCondition::Foreign) check(state.records.empty());
    for (size_t i = 0; i < state.records.size(); ++i) {
        const AreaRecord& record = state.records[i];
        check(record.type == sorvan::vellum::TYPE_MSG || record.type == sorvan::vellum::TYPE_JAM);
        check(!record.path.empty() && record.path[0] == '/' && record.path.find('\n') == std::string::npos);
        for (size_t k = 1; k < record.seen.size(); ++k) check(record.seen[k - 1] < record.seen[k]);
        for (size_t j = 0; j < i; ++j) check(!state.records[j].sameArea(record.type, record.path));
        roundTrip({record});
    }
    if (state.condition == StateCondition::Sound) roundTrip(state.records);
    return 0;
}
