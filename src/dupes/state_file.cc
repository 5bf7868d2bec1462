// The duplicate state file: its text form, the checks made on loading it,
// and the write-then-rename that replaces it. Tested by
// tests/dupes/state_file_test.cc.
#include <algorithm>

#include "dupes/dupes.h"
#include "newmail/newmail.h"
#include "support/durable.h"
#include "support/state_text.h"

namespace sorvan::dupes {

namespace {

// Turns topic records into the text of the state file and back. formatState writes each record
// followed by a check value over its bytes, and saveStateFile hands the finished text to the
// atomic write. On loading, parseState reads the opening line, then parseRecords walks the records
// and has parseRecord read and check them one at a time. They share one LineReader, whose position
// also marks the bytes a check value covers. The outcome reaches the caller as a StateCondition
// with a reason, not as an error.
constexpr uint64_t MAX_STATE_SIZE = uint64_t{1} << 31;
// "<16 hex> <8 hex> <day>\n": the shortest entry line.
constexpr size_t MIN_ENTRY_LINE = 16 + 1 + 8 + 1 + 1 + 1;

// Splits off the blank-ended word at the front of `rest`.
bool word(std::string_view& rest, std::string_view& out) {
    // A word needs a blank after it, so the last field of a line is not split off here but stays
    // in `rest`.
    const size_t blank = rest.find(' ');
    if (blank == std::string_view::npos || blank == 0) return false;
    out = rest.substr(0, blank);
    rest = rest.substr(blank + 1);
    return true;
}

bool number(std::string_view& rest, uint64_t& value) {
    std::string_view text;
    return word(rest, text) && parseDecimal(text, value, 19);
}

bool parseEntry(std::string_view line, Entry& entry) {
    uint64_t identity = 0, author = 0, day = 0;
    // Without its newline the shortest entry is 27 characters, so this length test must come
    // before the reads at 16 and 25; it also leaves at least one character for the day at 26.
    if (line.size() < MIN_ENTRY_LINE - 1 || line[16] != ' ' || line[25] != ' ') return false;
    if (!parseHex(line.substr(0, 16), 16, identity) || !parseHex(line.substr(17, 8), 8, author) ||
        !parseDecimal(line.substr(26), day, 9))
        return false;
    entry = Entry{identity, static_cast<uint32_t>(author), static_cast<uint32_t>(day)};
    return true;
}

// Parses the record whose "file" line is next; a corruption when it is damaged.
Status parseRecord(std::string_view bytes, LineReader& reader, TopicRecord& record) {
    // Taken before the file line is read, because the check value covers that line too.
    const size_t start = reader.position();
    std::string_view line;
    reader.next(line);
    // parseRecords has already seen this line start with the five characters "file ", so neither
    // the read nor the cut can fail.
    std::string_view rest = line.substr(5);
    uint64_t count = 0;
    if (!number(rest, record.file.device) || !number(rest, record.file.inode) || !number(rest, record.file.size) ||
        !number(rest, count))
        return Status::corruption("a file line with a bad number");
    // What follows the four numbers is the path, blanks included: "file 1 2 3 0 /a b" gives "/a
    // b".
    record.path = std::string(rest);
    if (record.path.empty() || record.path[0] != '/')
        return Status::corruption("a file line without an absolute path");
    // The count is held against the bytes left before memory is reserved for it: with 280 bytes
    // left, at 28 for the shortest entry line, a count above 10 is refused.
    if (count > reader.remaining() / MIN_ENTRY_LINE)
        return Status::corruption("the record of `" + record.path + "' ends early");
    record.entries.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
        Entry entry;
        // Entries must strictly ascend, which also refuses a repeated identity and author.
        // DuplicateBook finds entries by binary search and relies on this order.
        if (!reader.next(line) || !parseEntry(line, entry) || (!record.entries.empty() && !(record.entries.back() < entry)))
            return Status::corruption("the record of `" + record.path + "' holds a bad entry line");
        record.entries.push_back(entry);
    }
    // Marks the end of the checked bytes, so it must be taken before the check line is read.
    const size_t checked = reader.position();
    uint64_t check = 0;
    if (!reader.next(line) || !line.starts_with("check ") || !parseHex(line.substr(6), 16, check))
        return Status::corruption("the record of `" + record.path + "' has no check line");
    if (check != newmail::checkValue(bytes.substr(start, checked - start)))
        return Status::corruption("the record of `" + record.path + "' fails its check");
    return Status();
}

// The records of the lines after the magic line, up to and with the end line.
Status parseRecords(std::string_view bytes, LineReader& reader, std::vector<TopicRecord>& records) {
    std::string_view line;
    while (reader.next(line)) {
        if (line.starts_with("end ")) {
            uint64_t count = 0;
            if (!parseDecimal(line.substr(4), count) || count != records.size())
                return Status::corruption("its end line does not count its records");
            if (!reader.atEnd()) return Status::corruption("bytes follow its end line");
            return Status();
        }
        if (!line.starts_with("file ")) return Status::corruption("a line outside any record");
        // Steps back to the start of the file line so that parseRecord can read it whole; the
        // extra 1 is the newline. A 20-character line starting at 30 leaves the reader at 51, and
        // 51 - 20 - 1 is 30.
        reader.seek(reader.position() - line.size() - 1);
        TopicRecord record;
        if (Status parsed = parseRecord(bytes, reader, record); !parsed.ok()) return parsed;
        // DuplicateBook looks a path up by its first match, so the entries of a second record
        // would go unseen.
        for (const TopicRecord& other : records)
            if (other.path == record.path) return Status::corruption("two records for `" + record.path + "'");
        records.push_back(std::move(record));
    }
    // Running out of lines before an end line means the file was cut, even when the records read
    // so far are whole.
    return Status::corruption("the file ends early");
}

}  // namespace

// Writes the records as given, without checking them: entries must already ascend, and paths must
// be distinct, absolute and free of newlines, or parseState will refuse the result.
std::string formatState(const std::vector<TopicRecord>& records) {
    std::string out;
    out += STATE_MAGIC;
    out += std::to_string(STATE_VERSION);
    out += '\n';
    for (const TopicRecord& record : records) {
        const size_t start = out.size();
        out += "file " + std::to_string(record.file.device) + ' ' + std::to_string(record.file.inode) + ' ' +
               std::to_string(record.file.size) + ' ' + std::to_string(record.entries.size()) + ' ' + record.path +
               '\n';
        for (const Entry& entry : record.entries) {
            appendHex64(out, entry.identity);
            out += ' ';
            appendHex(out, entry.author, 8);
            out += ' ';
            out += std::to_string(entry.day);
            out += '\n';
        }
        // Computed before the check line is appended, so it covers the file line through the last
        // entry, the same bytes parseRecord checks.
        const uint64_t check = newmail::checkValue(std::string_view(out).substr(start));
        appendCheckLine(out, check);
    }
    appendEndLine(out, records.size());
    return out;
}

LoadedState parseState(std::string_view bytes) {
    LoadedState state;
    LineReader reader(bytes);
    bool foreign = false;
    if (!readStateStart(reader, bytes, STATE_MAGIC, STATE_VERSION, "duplicate", foreign, state.reason)) {
        state.condition = foreign ? StateCondition::Foreign : StateCondition::Damaged;
        return state;
    }
    // A file of ours that fails any check vouches for nothing: every record
    // is dropped, so no part of it can let a message go.
    const Status parsed = parseRecords(bytes, reader, state.records);
    if (parsed.ok()) {
        state.condition = StateCondition::Sound;
        return state;
    }
    state.condition = StateCondition::Damaged;
    state.reason = parsed.reason();
    // Records read before the fault are still in the list at this point.
    state.records.clear();
    return state;
}

LoadedState loadStateFile(const std::string& path) {
    const StateBytes read = readStateBytes(path, MAX_STATE_SIZE);
    if (read.result == StateRead::Read) return parseState(read.bytes);
    // The default condition is Missing, which stands for a result that is neither Read nor
    // Unreadable.
    LoadedState state;
    // A name that cannot be read as a file is left alone, like a foreign file.
    if (read.result == StateRead::Unreadable) state = LoadedState{StateCondition::Foreign, read.reason, {}};
    return state;
}

Status saveStateFile(const std::string& path, const std::vector<TopicRecord>& records) {
    return writeFileAtomically(path, formatState(records));
}

}  // namespace sorvan::dupes
