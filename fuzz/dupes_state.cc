// libFuzzer target: the duplicate state file parser. The input is the
// file, as fuzz/state_checks.h reads it. Only a sound file yields records,
// and those keep the file's rules (absolute paths, each once; entries
// strictly ascending); written out again they read back sound and the
// same, and the writing is stable.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dupes/dupes.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/state_checks.h"

namespace {

using sorvan::dupes::StateCondition;
using sorvan::dupes::TopicRecord;

using sorvan::fuzz::check;

bool sameRecords(const std::vector<TopicRecord>& a, const std::vector<TopicRecord>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].path != b[i].path || !(a[i].file == b[i].file) || a[i].entries.size() != b[i].entries.size())
            return false;
        for (size_t k = 0; k < a[i].entries.size(); ++k) {
            const auto& x = a[i].entries[k];
            const auto& y = b[i].entries[k];
            if (x.identity != y.identity || x.author != y.author || x.day != y.day) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes = sorvan::fuzz::stateFileOf(data, size, "file ");
    const sorvan::dupes::LoadedState state = sorvan::dupes::parseState(bytes);
    if (state.condition != StateCondition::Sound) {
        check(state.records.empty() && !state.reason.empty());
        return 0;
    }
    for (size_t i = 0; i < state.records.size(); ++i) {
        const TopicRecord& record = state.records[i];
        check(!record.path.empty() && record.path[0] == '/' && record.path.find('\n') == std::string::npos);
        for (size_t k = 1; k < record.entries.size(); ++k) check(record.entries[k - 1] < record.entries[k]);
        for (size_t j = 0; j < i; ++j) check(state.records[j].path != record.path);
    }
    const std::string written = sorvan::dupes::formatState(state.records);
    const sorvan::dupes::LoadedState again = sorvan::dupes::parseState(written);
    check(again.condition == StateCondition::Sound && sameRecords(state.records, again.records));
    check(sorvan::dupes::formatState(again.records) == written);
    return 0;
}
