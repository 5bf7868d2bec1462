// The state file: its text form, the checks made on loading it, and the
// write-then-rename that replaces it. Tested by
// tests/newmail/state_file_test.cc.
#include <algorithm>

#include "newmail/newmail.h"
#include "support/durable.h"
#include "support/state_text.h"

namespace sorvan::newmail {

namespace {

// The exact width of a fingerprint or check value in the file. A fingerprint line takes one byte
// more for its newline, 17 in all, and parseRecord divides by that to judge a count.
constexpr size_t FINGERPRINT_DIGITS = 16;
// Larger files are not read: no real configuration comes near it.
constexpr uint64_t MAX_STATE_SIZE = uint64_t{1} << 31;

// Every type but TYPE_JAM is written as "msg". parseRecord maps the two words back and refuses
// others, so a new type needs a word in both places.
const char* typeWord(int type) { return type == vellum::TYPE_JAM ? "jam" : "msg"; }

void appendHex(std::string& out, uint64_t value) { appendHex64(out, value); }
// The call is qualified because this function hides the one of the same name in the enclosing
// namespace.
bool parseHex(std::string_view text, uint64_t& value) { return sorvan::parseHex(text, FINGERPRINT_DIGITS, value); }
bool parseCount(std::string_view text, uint64_t& value) { return parseDecimal(text, value); }

// Parses one record whose "area" line starts at the reader's position. A
// corruption, with the reason, when it is damaged.
Status parseRecord(std::string_view bytes, LineReader& reader, AreaRecord& record) {
    const size_t start = reader.position();
    std::string_view line;
    // parseState has read this line once and moved back to it, so it is there and starts with the
    // five characters "area " that are cut off below.
    reader.next(line);
    // "area <type> <count> <path>"
    std::string_view rest = line.substr(5);
    size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) return Status::corruption("an area line without a count");
    std::string_view type = rest.substr(0, blank);
    if (type == "msg") record.type = vellum::TYPE_MSG;
    else if (type == "jam") record.type = vellum::TYPE_JAM;
    else return Status::corruption("an area of unknown type");
    rest = rest.substr(blank + 1);
    blank = rest.find(' ');
    uint64_t count = 0;
    if (blank == std::string_view::npos || !parseCount(rest.substr(0, blank), count))
        return Status::corruption("an area line with a bad count");
    // The path is all that follows the second blank, so it may hold blanks itself: "area msg 2
    // /mail/my area" gives "/mail/my area".
    record.path = std::string(rest.substr(blank + 1));
    if (record.path.empty() || record.path[0] != '/')
        return Status::corruption("an area line without an absolute path");
    // The count is not yet covered by the check value, so it is held against the bytes left before
    // memory is reserved for it. With 40 bytes left, 40 / 17 allows 2 fingerprints, and a count of
    // 3 is refused here.
    if (count > reader.remaining() / (FINGERPRINT_DIGITS + 1))
        return Status::corruption("the record of `" + record.path + "' ends early");
    record.seen.clear();
    record.seen.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t value = 0;
        // Each value must be greater than the one before, which refuses duplicates as well as
        // disorder. AreaTally::consider searches this list by halves and finishArea intersects it,
        // and both need it sorted.
        if (!reader.next(line) || !parseHex(line, value) || (!record.seen.empty() && value <= record.seen.back()))
            return Status::corruption("the record of `" + record.path + "' holds a bad fingerprint line");
        record.seen.push_back(value);
    }
    // The checked span ends here, after the newline of the last fingerprint, or of the area line
    // when the count is 0. The check line itself stays outside it.
    const size_t checked = reader.position();
    uint64_t check = 0;
    if (!reader.next(line) || !line.starts_with("check ") || !parseHex(line.substr(6), check))
        return Status::corruption("the record of `" + record.path + "' has no check line");
    if (check != checkValue(bytes.substr(start, checked - start)))
        return Status::corruption("the record of `" + record.path + "' fails its check");
    return Status();
}

}  // namespace

// Writes each list as it stands. One that is unsorted or holds a value twice would get a valid
// check value and still be refused by parseRecord at the next load.
std::string formatState(const std::vector<AreaRecord>& records) {
    std::string out;
    out += STATE_MAGIC;
    out += std::to_string(STATE_VERSION);
    out += '\n';
    for (const AreaRecord& record : records) {
        const size_t start = out.size();
        out += "area ";
        out += typeWord(record.type);
        out += ' ';
        out += std::to_string(record.seen.size());
        out += ' ';
        out += record.path;
        out += '\n';
        for (Fingerprint f : record.seen) {
            appendHex(out, f);
            out += '\n';
        }
        // Taken before the check line is appended, so that it covers the same bytes parseRecord
        // will check.
        const uint64_t check = checkValue(std::string_view(out).substr(start));
        appendCheckLine(out, check);
    }
    appendEndLine(out, records.size());
    return out;
}

// Reads the start line, then goes from record to record. A damaged file still returns the records
// that passed, while a foreign one returns none.
LoadedState parseState(std::string_view bytes) {
    LoadedState state;
    LineReader reader(bytes);
    bool foreign = false;
    if (!readStateStart(reader, bytes, STATE_MAGIC, STATE_VERSION, "new-mail", foreign, state.reason)) {
        state.condition = foreign ? StateCondition::Foreign : StateCondition::Damaged;
        return state;
    }
    std::string_view line;

    // The first damage found is the reason; reading goes on, so that the
    // sound records after it still vouch for their areas.
    std::string problem;
    auto damage = [&problem](const std::string& reason) {
        if (problem.empty()) problem = reason;
    };
    // Areas whose record was dropped because a second one turned up. Without this list a third
    // record would find no match and be taken as the only one.
    std::vector<std::pair<int, std::string>> doubled;
    // Counts damaged and doubled records too, since the end line counts what was written, not what
    // could be read.
    uint64_t areaLines = 0;
    bool sawEnd = false;
    while (!reader.atEnd()) {
        const size_t start = reader.position();
        if (!reader.next(line)) {
            damage("the file ends early");
            break;
        }
        if (line.starts_with("area ")) {
            ++areaLines;
            reader.seek(start);
            AreaRecord record;
            // After a failure, reading resumes just below the area line, not where parsing
            // stopped: a wrong count may have run into the next record. The fingerprint lines left
            // over are then passed over one by one as lines outside any record.
            if (const Status parsed = parseRecord(bytes, reader, record); !parsed.ok()) {
                damage(parsed.reason());
                // Go on from the line after the damaged area line.
                reader.seek(start);
                reader.next(line);
                continue;
            }
            auto same = [&record](const AreaRecord& r) { return r.sameArea(record.type, record.path); };
            auto found = std::find_if(state.records.begin(), state.records.end(), same);
            if (found != state.records.end()) {
                damage("two records for `" + record.path + "'");
                // Nothing tells which of the two is right, so neither is kept and the area counts
                // as unknown.
                state.records.erase(found);
                doubled.emplace_back(record.type, record.path);
            } else if (std::find(doubled.begin(), doubled.end(), std::pair(record.type, record.path)) ==
                       doubled.end()) {
                state.records.push_back(std::move(record));
            }
            continue;
        }
        if (line.starts_with("end ")) {
            uint64_t count = 0;
            sawEnd = true;
            if (!parseCount(line.substr(4), count) || count != areaLines)
                damage("its end line does not count its records");
            if (!reader.atEnd()) damage("bytes follow its end line");
            break;
        }
        // A line that belongs to no record: skipped until the next one.
        damage("a line outside any record");
    }
    // Catches a file cut off exactly between two records, where every line read was good. After an
    // earlier problem this call changes nothing, as the first reason stands.
    if (!sawEnd) damage("the file ends early");
    state.condition = problem.empty() ? StateCondition::Sound : StateCondition::Damaged;
    state.reason = problem;
    return state;
}

LoadedState loadStateFile(const std::string& path) {
    StateBytes read = readStateBytes(path, MAX_STATE_SIZE);
    LoadedState state;
    if (read.result == StateRead::Missing) return state;
    // Treated as foreign so that beginRun clears mayWrite and a file that could not be read is not
    // replaced.
    if (read.result == StateRead::Unreadable) {
        state.condition = StateCondition::Foreign;
        state.reason = read.reason;
        return state;
    }
    return parseState(read.bytes);
}

Status saveStateFile(const std::string& path, const std::vector<AreaRecord>& records) {
    return writeFileAtomically(path, formatState(records));
}

}  // namespace sorvan::newmail
