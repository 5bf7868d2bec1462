// Deletion journals: a small file, on the disk before a deletion starts,
// that says what the deletion is about to remove and where the message's
// copies are, so that the next run can finish or undo a deletion that a
// kill, a crash or a power loss cut off. Layout in formats.md.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "vellum/base.h"

namespace sorvan::vellum {

enum class JournalKind : uint16_t { MsgFile = 1, JamHeader = 2 };

// The fields of a journal's target, by kind.
enum : size_t {
    // *.MSG: the identity of the file that was read.
    T_DEVICE = 0, T_INODE = 1, T_SIZE = 2, T_WRITTEN_SECONDS = 3, T_WRITTEN_NANOSECONDS = 4,
    // JAM: the message header and the base's ModCounter before the deletion.
    T_HEADER_OFFSET = 0, T_TEXT_OFFSET = 1, T_TEXT_LENGTH = 2, T_MOD_COUNTER = 3, T_MESSAGE_NUMBER = 4,
};

// A copy of the message as the journal holds it: the topic file (absolute
// name, device, inode), its size with the copy in it, and the CRC-32 of
// the bytes just before that size (the end of the copy, up to TAIL_BYTES).
struct JournalCopy {
    static constexpr uint32_t TAIL_BYTES = 4096;
    std::string path;
    uint64_t size = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    uint32_t tailLength = 0;
    uint32_t tailCrc = 0;
};

struct DeletionJournal {
    JournalKind kind = JournalKind::MsgFile;
    uint32_t number = 0;  // the message number the deletion was asked for
    std::array<uint64_t, 5> target{};
    std::string area;  // the area's path, for a reader of the file
    std::vector<JournalCopy> copies;
};

// Journals larger than this are not journals.
inline constexpr size_t MAX_JOURNAL_SIZE = size_t{1} << 20;

std::string encodeJournal(const DeletionJournal& journal);
// False when `bytes` are not a whole, intact journal of a known version.
bool decodeJournal(Bytes bytes, DeletionJournal& journal);

// Describes the copy `record` names as its file is now. False, with `why`,
// when it is not a regular file of at least the recorded size: the copy is
// not there.
bool takeCopy(const CopyRecord& record, JournalCopy& copy, std::string& why);
// True when the copy is still whole: the same file, at least as long, with
// the same bytes before the recorded size. Topic files are only appended to.
bool copyStillWhole(const JournalCopy& copy);
// takeCopy for each copy of `record`, into `journal`.
bool describeCopies(const DeletionRecord& record, DeletionJournal& journal, std::string& why);
bool allCopiesWhole(const DeletionJournal& journal);

// Creates (or replaces) `name` in the directory open as `dirFd` with
// `bytes` and pushes it to the disk. False, with errno set, on failure.
bool writeJournalAt(int dirFd, const std::string& name, const std::string& bytes);
// Reads and decodes the journal `name`; false when it is missing, is not a
// regular file, or is no intact journal.
bool readJournalAt(int dirFd, const std::string& name, DeletionJournal& journal);

// True when process `pid` is running and is this program (another run of
// it), or cannot be told apart from one. This process's own id is no
// running deletion: its deletions are never in flight when it looks.
bool anotherRunningSorvan(pid_t pid);

}  // namespace sorvan::vellum
