// Deletion journals (layout in formats.md). Tested by
// tests/vellum/recovery_test.cc.
#include "vellum/journal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "support/crc32.h"
#include "support/durable.h"

namespace sorvan::vellum {

namespace {

// Records where a message's copies lie before the message is deleted, and lets a later run check
// them again. For a deletion, describeCopies notes each topic file's identity, size and tail CRC,
// encodeJournal packs that with the target, and writeJournalAt must succeed before the caller
// moves the message file. In recovery, anotherRunningSorvan first rules out a deletion still in
// progress; readJournalAt then rebuilds the record and allCopiesWhole compares it with the topic
// files as they are now. Encoder and decoder must keep the same field order.
constexpr char MAGIC[4] = {'S', 'V', 'D', 'J'};
constexpr uint16_t VERSION = 1;
// Magic, version, kind, length, number, the five target fields, the
// area's length.
constexpr size_t FIXED_PART = 4 + 2 + 2 + 4 + 4 + 5 * 8 + 2;
// Path length, size, device, inode, tail length, tail CRC.
constexpr size_t COPY_FIXED = 2 + 8 + 8 + 8 + 4 + 4;
// Fits the 16-bit length field. takeCopy refuses a longer path, so a copy path it accepts also
// passes FieldReader::text.
constexpr size_t MAX_NAME = 4096;

// Low half first; decodeFixed64 relies on that order.
void appendFixed64(std::string& out, uint64_t value) {
    appendFixed32(out, static_cast<uint32_t>(value));
    appendFixed32(out, static_cast<uint32_t>(value >> 32));
}

uint64_t decodeFixed64(Bytes data, size_t offset) {
    return uint64_t{decodeFixed32(data, offset)} | uint64_t{decodeFixed32(data, offset + 4)} << 32;
}

// Reads the fields of a journal in order; every read checks the room left.
class FieldReader {
public:
    explicit FieldReader(Bytes data) : data_(data) {}
    // take has already moved at_ past the field, hence the offset at_ - 2. The comma expression
    // makes the result true even when the value read is 0.
    bool u16(uint16_t& v) { return take(2) && (v = decodeFixed16(data_, at_ - 2), true); }
    bool u32(uint32_t& v) { return take(4) && (v = decodeFixed32(data_, at_ - 4), true); }
    bool u64(uint64_t& v) { return take(8) && (v = decodeFixed64(data_, at_ - 8), true); }
    // A string of a 16-bit length, at most MAX_NAME bytes.
    bool text(std::string& s) {
        uint16_t length = 0;
        if (!u16(length) || length > MAX_NAME || !take(length)) return false;
        s.assign(reinterpret_cast<const char*>(data_.data() + at_ - length), length);
        return true;
    }
    size_t left() const { return data_.size() - at_; }

private:
    // Compares with the room left instead of adding to at_, so a large n cannot wrap around. A
    // refused read leaves at_ where it was.
    bool take(size_t n) {
        if (n > left()) return false;
        at_ += n;
        return true;
    }
    Bytes data_;
    size_t at_ = 0;
};

// The CRC-32 of the `length` bytes of `fd` that end at `end`.
bool tailCrcOf(int fd, uint64_t end, uint32_t length, uint32_t& crc) {
    uint8_t tail[JournalCopy::TAIL_BYTES];
    // The test against `end` comes before the subtraction, which would otherwise wrap for a tail
    // longer than the file part it ends.
    if (length > sizeof tail || length > end || !readAt(fd, end - length, tail, length)) return false;
    crc = sorvan::crc32(tail, length);
    return true;
}

bool readProcessName(const std::string& path, std::string& name) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return false;
    // The kernel's comm names are far shorter than this. The trailing newline stays in the name,
    // which does no harm as both names compared are read this way.
    char buffer[64];
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got <= 0) return false;
    name.assign(buffer, static_cast<size_t>(got));
    return true;
}

}  // namespace

std::string encodeJournal(const DeletionJournal& journal) {
    std::string out(MAGIC, sizeof MAGIC);
    appendFixed16(out, VERSION);
    appendFixed16(out, static_cast<uint16_t>(journal.kind));
    appendFixed32(out, 0);  // the length, set below
    appendFixed32(out, journal.number);
    for (uint64_t field : journal.target) appendFixed64(out, field);
    appendFixed16(out, static_cast<uint16_t>(journal.area.size()));
    out += journal.area;
    appendFixed32(out, static_cast<uint32_t>(journal.copies.size()));
    for (const JournalCopy& copy : journal.copies) {
        appendFixed16(out, static_cast<uint16_t>(copy.path.size()));
        out += copy.path;
        appendFixed64(out, copy.size);
        appendFixed64(out, copy.device);
        appendFixed64(out, copy.inode);
        appendFixed32(out, copy.tailLength);
        appendFixed32(out, copy.tailCrc);
    }
    // Counts the 4 CRC bytes still to come. With an empty area and no copies, 58 fixed bytes and
    // the 4-byte count make 62, so the length is 66, the smallest size decodeJournal accepts.
    const uint32_t length = static_cast<uint32_t>(out.size() + 4);
    // Offset 8 is behind magic (4), version (2) and kind (2). The length must be filled in before
    // the CRC is taken, since the CRC covers it.
    for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<char>(length >> (8 * i));
    appendFixed32(out, sorvan::crc32(reinterpret_cast<const uint8_t*>(out.data()), out.size()));
    return out;
}

bool decodeJournal(Bytes bytes, DeletionJournal& journal) {
    if (bytes.size() < FIXED_PART + 4 + 4 || bytes.size() > MAX_JOURNAL_SIZE) return false;
    if (std::memcmp(bytes.data(), MAGIC, sizeof MAGIC) != 0) return false;
    const size_t body = bytes.size() - 4;
    if (decodeFixed32(bytes, body) != sorvan::crc32(bytes.data(), body)) return false;
    FieldReader in(bytes.first(body));
    uint32_t magic = 0, length = 0, count = 0;
    uint16_t version = 0, kind = 0;
    DeletionJournal j;
    if (!in.u32(magic) || !in.u16(version) || !in.u16(kind) || !in.u32(length) || !in.u32(j.number)) return false;
    if (version != VERSION || length != bytes.size()) return false;
    if (kind != static_cast<uint16_t>(JournalKind::MsgFile) && kind != static_cast<uint16_t>(JournalKind::JamHeader))
        return false;
    j.kind = static_cast<JournalKind>(kind);
    for (uint64_t& field : j.target)
        if (!in.u64(field)) return false;
    // Each copy takes at least COPY_FIXED (34) bytes, so 100 bytes left allow a count of 2 at
    // most. This bounds the resize below by the journal's real size.
    if (!in.text(j.area) || !in.u32(count) || count > in.left() / COPY_FIXED) return false;
    j.copies.resize(count);
    for (JournalCopy& c : j.copies) {
        if (!in.text(c.path) || !in.u64(c.size) || !in.u64(c.device) || !in.u64(c.inode) || !in.u32(c.tailLength) ||
            !in.u32(c.tailCrc) || c.tailLength > JournalCopy::TAIL_BYTES || c.tailLength > c.size)
            return false;
    }
    // Bytes left over mean the fields do not account for the whole body.
    if (in.left() != 0) return false;
    // The caller's journal is assigned only here, so a failed decode leaves it untouched.
    journal = std::move(j);
    return true;
}

bool takeCopy(const CopyRecord& record, JournalCopy& copy, std::string& why) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(record.path, error);
    // The run that recovers may have another working directory, so a relative path would not lead
    // it to the same file.
    copy.path = error ? record.path : absolute.lexically_normal().string();
    // Anything but a regular file is not opened at all: a FIFO must not
    // see a reader come and go.
    struct stat st {};
    uint64_t size = 0;
    FileDescriptor fd;
    if (::stat(copy.path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) fd = openRegularReadOnly(copy.path, size);
    // The status is taken again from the open descriptor, so that device and inode belong to the
    // file whose tail is read, even if the name changed hands after the stat.
    if (copy.path.size() > MAX_NAME || !fd.valid() || ::fstat(fd.get(), &st) != 0) {
        why = "its copy in `" + record.path + "' cannot be read";
        return false;
    }
    // A larger file is fine: later messages may have been appended behind this copy.
    if (size < record.size) {
        why = "its copy in `" + record.path + "' is not whole";
        return false;
    }
    copy.size = record.size;
    copy.device = static_cast<uint64_t>(st.st_dev);
    copy.inode = static_cast<uint64_t>(st.st_ino);
    // A recorded size of 10000 gives a tail of 4096 bytes, from offset 5904 on; a size of 300
    // gives all 300.
    copy.tailLength = static_cast<uint32_t>(std::min<uint64_t>(record.size, JournalCopy::TAIL_BYTES));
    if (!tailCrcOf(fd.get(), copy.size, copy.tailLength, copy.tailCrc)) {
        why = "its copy in `" + record.path + "' cannot be read";
        return false;
    }
    return true;
}

bool describeCopies(const DeletionRecord& record, DeletionJournal& journal, std::string& why) {
    journal.copies.resize(record.copies.size());
    for (size_t i = 0; i < record.copies.size(); ++i)
        if (!takeCopy(record.copies[i], journal.copies[i], why)) return false;
    return true;
}

bool copyStillWhole(const JournalCopy& copy) {
    struct stat st {};
    uint64_t size = 0;
    FileDescriptor fd;
    if (::stat(copy.path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) fd = openRegularReadOnly(copy.path, size);
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return false;
    // A file replaced under the same name fails here, even with identical contents.
    if (static_cast<uint64_t>(st.st_dev) != copy.device || static_cast<uint64_t>(st.st_ino) != copy.inode) return false;
    uint32_t crc = 0;
    // The tail ends at the recorded size, not at the present end, so appended messages do not
    // change the CRC.
    return size >= copy.size && tailCrcOf(fd.get(), copy.size, copy.tailLength, crc) && crc == copy.tailCrc;
}

bool allCopiesWhole(const DeletionJournal& journal) {
    // A journal without copies gives true.
    for (const JournalCopy& copy : journal.copies)
        if (!copyStillWhole(copy)) return false;
    return true;
}

bool writeJournalAt(int dirFd, const std::string& name, const std::string& bytes) {
    // O_TRUNC replaces an older journal of the same name; O_NOFOLLOW makes the open fail on a
    // symbolic link instead of writing through it.
    FileDescriptor fd(::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) return false;
    if (!writeAt(fd.get(), 0, bytes.data(), bytes.size()) || !syncFile(fd.get()).ok()) {
        // unlinkat may change errno, which the caller turns into its reason.
        const int error = errno;
        ::unlinkat(dirFd, name.c_str(), 0);
        errno = error;
        return false;
    }
    return true;
}

bool readJournalAt(int dirFd, const std::string& name, DeletionJournal& journal) {
    struct stat st {};
    FileDescriptor fd = openRegularFileAt(dirFd, name.c_str(), st);
    // The size is checked before the buffer is allocated.
    if (!fd.valid() || st.st_size < 0 || static_cast<uint64_t>(st.st_size) > MAX_JOURNAL_SIZE) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    return readAt(fd.get(), 0, bytes.data(), bytes.size()) && decodeJournal(Bytes(bytes.data(), bytes.size()), journal);
}

bool anotherRunningSorvan(pid_t pid) {
    // kill treats 0 and negative ids as process groups, so they must not reach it.
    if (pid <= 0 || pid == ::getpid()) return false;
    // Signal 0 only tests for existence. EPERM means the process exists but belongs to another
    // user.
    if (::kill(pid, 0) != 0 && errno != EPERM) return false;
    // A process of another program under a reused id holds no deletion;
    // one whose name cannot be read is left alone.
    std::string theirs, ours;
    if (!readProcessName("/proc/" + std::to_string(pid) + "/comm", theirs) ||
        !readProcessName("/proc/self/comm", ours))
        return true;
    return theirs == ours;
}

}  // namespace sorvan::vellum
