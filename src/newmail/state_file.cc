// The state file: its text form, the checks made on loading it, and the
// write-then-rename that replaces it. Tested by
// tests/newmail/state_file_test.cc.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "newmail/newmail.h"
#include "support/durable.h"

namespace sorvan::newmail {

namespace {

constexpr size_t FINGERPRINT_DIGITS = 16;
// Larger files are not read: no real configuration comes near it.
constexpr off_t MAX_STATE_SIZE = off_t{1} << 31;

const char* typeWord(int type) { return type == vellum::TYPE_JAM ? "jam" : "msg"; }

void appendHex(std::string& out, uint64_t value) {
    static constexpr char HEX_DIGITS[] = "0123456789abcdef";
    for (int shift = 60; shift >= 0; shift -= 4) out.push_back(HEX_DIGITS[(value >> shift) & 0xF]);
}

bool parseHex(std::string_view text, uint64_t& value) {
    if (text.size() != FINGERPRINT_DIGITS) return false;
    value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else return false;
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    return true;
}

// A decimal count of at most 10 digits; false otherwise.
bool parseCount(std::string_view text, uint64_t& value) {
    if (text.empty() || text.size() > 10) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

// Reads the state file's lines in order. A line is only complete with its
// newline; `next` fails at the end of the bytes or on an unterminated line.
class LineReader {
public:
    explicit LineReader(std::string_view bytes) : bytes_(bytes) {}
    bool atEnd() const { return pos_ >= bytes_.size(); }
    size_t position() const { return pos_; }
    void seek(size_t pos) { pos_ = pos; }
    size_t remaining() const { return bytes_.size() - pos_; }
    bool next(std::string_view& line) {
        if (atEnd()) return false;
        size_t end = bytes_.find('\n', pos_);
        if (end == std::string_view::npos) return false;
        line = bytes_.substr(pos_, end - pos_);
        pos_ = end + 1;
        return true;
    }

private:
    std::string_view bytes_;
    size_t pos_ = 0;
};

// Parses one record whose "area" line starts at the reader's position. A
// corruption, with the reason, when it is damaged.
Status parseRecord(std::string_view bytes, LineReader& reader, AreaRecord& record) {
    const size_t start = reader.position();
    std::string_view line;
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
    record.path = std::string(rest.substr(blank + 1));
    if (record.path.empty() || record.path[0] != '/')
        return Status::corruption("an area line without an absolute path");
    if (count > reader.remaining() / (FINGERPRINT_DIGITS + 1))
        return Status::corruption("the record of `" + record.path + "' ends early");
    record.seen.clear();
    record.seen.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t value = 0;
        if (!reader.next(line) || !parseHex(line, value) || (!record.seen.empty() && value <= record.seen.back()))
            return Status::corruption("the record of `" + record.path + "' holds a bad fingerprint line");
        record.seen.push_back(value);
    }
    const size_t checked = reader.position();
    uint64_t check = 0;
    if (!reader.next(line) || !line.starts_with("check ") || !parseHex(line.substr(6), check))
        return Status::corruption("the record of `" + record.path + "' has no check line");
    if (check != checkValue(bytes.substr(start, checked - start)))
        return Status::corruption("the record of `" + record.path + "' fails its check");
    return Status();
}

std::string systemReason() { return std::strerror(errno); }

}  // namespace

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
        const uint64_t check = checkValue(std::string_view(out).substr(start));
        out += "check ";
        appendHex(out, check);
        out += '\n';
    }
    out += "end " + std::to_string(records.size()) + "\n";
    return out;
}

LoadedState parseState(std::string_view bytes) {
    LoadedState state;
    if (bytes.empty()) {
        state.condition = StateCondition::Damaged;
        state.reason = "the file is empty";
        return state;
    }
    LineReader reader(bytes);
    std::string_view line;
    const std::string expected = std::string(STATE_MAGIC) + std::to_string(STATE_VERSION);
    if (!reader.next(line) || line != expected) {
        state.condition = StateCondition::Foreign;
        if (bytes.starts_with(STATE_MAGIC))
            state.reason = "it is of another version than " + std::to_string(STATE_VERSION);
        else state.reason = "it is not a new-mail state file";
        return state;
    }

    // The first damage found is the reason; reading goes on, so that the
    // sound records after it still vouch for their areas.
    std::string problem;
    auto damage = [&problem](const std::string& reason) {
        if (problem.empty()) problem = reason;
    };
    std::vector<std::pair<int, std::string>> doubled;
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
    if (!sawEnd) damage("the file ends early");
    state.condition = problem.empty() ? StateCondition::Sound : StateCondition::Damaged;
    state.reason = problem;
    return state;
}

LoadedState loadStateFile(const std::string& path) {
    LoadedState state;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return state;  // Missing
        state.condition = StateCondition::Foreign;
        state.reason = systemReason();
        return state;
    }
    struct stat st {};
    std::string bytes;
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        state.condition = StateCondition::Foreign;
        state.reason = "it is not a regular file";
    } else if (ok && st.st_size > MAX_STATE_SIZE) {
        state.condition = StateCondition::Foreign;
        state.reason = "it is too large";
    } else if (ok) {
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0) break;  // shorter than it was: read what is there
            done += static_cast<size_t>(n);
        }
        bytes.resize(done);
    }
    if (!ok) {
        state.condition = StateCondition::Foreign;
        state.reason = systemReason();
    }
    ::close(fd);
    if (state.condition == StateCondition::Foreign) return state;
    return parseState(bytes);
}

Status saveStateFile(const std::string& path, const std::vector<AreaRecord>& records) {
    return writeFileAtomically(path, formatState(records));
}

}  // namespace sorvan::newmail
