// The duplicate record: which messages each topic file already holds, so
// that a message is copied into a file at most once, within a run and
// across runs for a number of days.
//
// A message is known by its MSGID (the ^AMSGID: control line, or what the
// base keeps of it), its address and serial trimmed of blanks and compared
// exactly; a message without one by the fingerprint of the new-mail state
// (newmail/newmail.h). A file remembers a message as a 64-bit hash of that
// identity, a 32-bit hash of its sender and subject (a MSGID that comes
// back with another sender or subject is another message), and the day of
// its copy: 16 bytes a message.
//
// File format (text, LF line ends), version 1:
//
//   SORVAN DUPLICATE STATE 1
//   file <device> <inode> <size> <count> <absolute topic file path>
//   <count lines: identity (16 hex digits) author (8 hex digits) day>
//   check <16 hex digits: the check value of the record>
//   ... one record per topic file ...
//   end <number of records>
//
// Numbers are decimal, hex digits lower case; the entries of a record are
// in ascending order of identity and author, each pair once. The day is
// the number of days since 1970-01-01 of the run's local date. Device,
// inode and size are the topic file's when the record was written, after
// its copies reached the disk: a file that no longer matches them (another
// file, or a shorter one: archived, removed, cut) has lost what it held.
// The check value is newmail::checkValue of the record's bytes from the
// start of its "file" line through the newline of its last entry line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/status.h"
#include "vellum/vellum.h"

namespace sorvan::dupes {

inline constexpr std::string_view STATE_MAGIC = "SORVAN DUPLICATE STATE ";
inline constexpr int STATE_VERSION = 1;

// The MSGID of a message, its address and serial trimmed of blanks and
// joined by one blank: `stored` (what the base keeps apart from the text)
// when it holds one, else the first ^AMSGID: line of `text`; empty when
// there is none.
std::string messageIdOf(std::string_view stored, std::string_view text);

// What a copy's message is known by.
struct MessageKey {
    uint64_t identity = 0;
    uint32_t author = 0;    // sender and subject
    std::string messageId;  // empty: the identity is the fingerprint
};

// The key of a message with MSGID `messageId` (empty for none), `header`
// and a text of `textLength` bytes.
MessageKey keyOf(const std::string& messageId, const vellum::MessageHeader& header, uint32_t textLength);

struct Entry {
    uint64_t identity = 0;
    uint32_t author = 0;
    uint32_t day = 0;
    bool operator<(const Entry& o) const {
        return identity != o.identity ? identity < o.identity : author < o.author;
    }
};

// Which file a topic file's entries were made in: as stat() gave it.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The file at `path` as it is now; false when there is no regular file.
bool identifyFile(const std::string& path, FileIdentity& identity);

// True when a file recorded as `recorded` may still hold what it held:
// the same file, at least as long.
inline bool stillHolds(const FileIdentity& recorded, const FileIdentity& now) {
    return recorded.device == now.device && recorded.inode == now.inode && now.size >= recorded.size;
}

struct TopicRecord {
    std::string path;  // absolute
    FileIdentity file;
    std::vector<Entry> entries;  // ascending, each identity and author once
};

enum class StateCondition {
    Missing,  // no state file yet
    Sound,    // read whole and every record checked
    Damaged,  // ours, but some of it cannot be vouched for
    Foreign,  // not a state file this version reads
};

struct LoadedState {
    StateCondition condition = StateCondition::Missing;
    std::string reason;
    std::vector<TopicRecord> records;  // all of them when Sound, else none
};

std::string formatState(const std::vector<TopicRecord>& records);
// Never fails: damage is in the result. Only a sound file yields records.
LoadedState parseState(std::string_view bytes);
LoadedState loadStateFile(const std::string& path);
// Replaces the file at `path` durably (writeFileAtomically).
Status saveStateFile(const std::string& path, const std::vector<TopicRecord>& records);

// How a message stands in a topic file.
enum class Seen {
    New,          // the file does not hold it
    Held,         // it does: the copy is a duplicate
    OtherAuthor,  // its MSGID is there, with another sender or subject
};

// What every topic file holds, as the state gave it and as the run added
// to it.
class DuplicateBook {
public:
    // `today` and `days`: entries of more than `days` days before today are
    // forgotten.
    DuplicateBook(uint32_t today, uint32_t days) : today_(today), days_(days) {}

    // Takes the records of a state file: their old entries pruned, and a
    // record whose file no longer holds what it held (identifyFile) dropped.
    void load(std::vector<TopicRecord> records);

    Seen look(const std::string& path, const MessageKey& key) const;
    // The message was copied into `path` in this run. True when this
    // changed the record.
    bool add(const std::string& path, const MessageKey& key);
    // True when the copy that `look` found Held was made in this run, and
    // may not have reached the disk yet.
    bool heldSinceLoad(const std::string& path, const MessageKey& key) const;

    // The file at `path` is looked at again: when it no longer holds what
    // it held, its entries are forgotten (true then).
    bool recheck(const std::string& path);
    // The file at `path` is as its copies left it: its identity is taken
    // for the record.
    void settle(const std::string& path);

    // The records for the state file: every file with entries.
    std::vector<TopicRecord> records() const;
    size_t entryCount() const;

private:
    struct File {
        TopicRecord record;
        std::vector<Entry> added;  // this run's, ascending; merged by settle
        bool identified = false;   // record.file is known
    };
    const File* find(const std::string& path) const;
    File& at(const std::string& path);

    uint32_t today_;
    uint32_t days_;
    std::vector<File> files_;
};

// The day number of a local date (days since 1970-01-01).
uint32_t dayNumber(int year, int month, int day);

}  // namespace sorvan::dupes
