// The pieces the program's text state files share: lines read one at a
// time, fixed-width hex numbers, bounded decimal counts, and a whole small
// file read with the reason it could not be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvan {

// Appends `value` as 16 lower-case hex digits.
void appendHex64(std::string& out, uint64_t value);
// Appends the low `digits` hex digits of `value` (1 to 16), lower case.
void appendHex(std::string& out, uint64_t value, size_t digits);
// Exactly `digits` lower-case hex digits (1 to 16); false otherwise.
bool parseHex(std::string_view text, size_t digits, uint64_t& value);
// A decimal number of at most `maxDigits` digits (1 to 19); false otherwise.
bool parseDecimal(std::string_view text, uint64_t& value, size_t maxDigits = 10);

// Reads a state file's lines in order. A line is only complete with its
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
        const size_t end = bytes_.find('\n', pos_);
        if (end == std::string_view::npos) return false;
        line = bytes_.substr(pos_, end - pos_);
        pos_ = end + 1;
        return true;
    }

private:
    std::string_view bytes_;
    size_t pos_ = 0;
};

// Reads the first line of a state file: `magic` and `version`. True when
// it is; else `reason` says why not, and `foreign` whether the file is
// another version's or no `kind` state file at all (an empty file is ours,
// damaged).
bool readStateStart(LineReader& reader, std::string_view bytes, std::string_view magic, int version,
                    const char* kind, bool& foreign, std::string& reason);

// The line that ends a record ("check " and 16 hex digits) and the file's
// last line ("end " and the record count).
void appendCheckLine(std::string& out, uint64_t check);
void appendEndLine(std::string& out, size_t records);

enum class StateRead {
    Missing,     // no file of that name
    Read,        // the bytes are in the result
    Unreadable,  // not a regular file, too large, or a read failed: the reason says which
};

struct StateBytes {
    StateRead result = StateRead::Missing;
    std::string reason;
    std::string bytes;
};

// Reads the regular file at `path` whole, when it holds at most `maxSize`
// bytes. Opened without blocking, so a FIFO of that name cannot stop the run.
StateBytes readStateBytes(const std::string& path, uint64_t maxSize);

}  // namespace sorvan
