// JAM message bases (layout in jam_format.h).
// Tested by tests/vellum/area_test.cc, damage_test.cc, lock_test.cc and
// interop_test.cc.
//
// Message n is the n-th index record, in index order, that names a header
// not marked deleted. Opening reads the fixed header and checks the index;
// the messages are then numbered as the scan reaches them: a walk over the
// index finds message n by reading the 76 fixed bytes of each header it
// passes, and the scan decodes the header from the same block, so a scan
// in base order reads every file once, sequentially, and nothing grows with
// the number of messages. Headers, texts and the index are read through
// 1 MB blocks (BlockReader). Reading takes no lock; only a deletion opens
// the .jhr for writing, under the lock on its first byte that JAM writers
// share.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <thread>
#include <unistd.h>

#include "support/durable.h"
#include "vellum/base.h"
#include "vellum/dates.h"
#include "vellum/jam_format.h"
#include "vellum/journal.h"

namespace sorvan::vellum {

namespace {

using namespace jamfmt;

struct JamFiles {
    std::string jhrPath;
    // The journal of a deletion in progress: the base's path +
    // ".sorvan-journal", written and removed under the base's lock.
    std::string journalPath;
    FileDescriptor jhr, jdt, jdx;
    uint64_t jhrSize = 0, jdtSize = 0;
    // Index records as the open found them; a record added later names no
    // message of this scan.
    uint64_t records = 0;
    // Headers, texts and the index are read through these: a scan in base
    // order reads each file in large blocks.
    BlockReader jhrBlocks, jdtBlocks, jdxBlocks;
};

// One message as the index walk found it: where its header lies and how
// long its subfields are, and where its text lies (the deletion checks
// that the header still names that text). A header the base does not hold
// intact keeps its number but fails to open: its headerOffset is then one
// of the DAMAGE codes, below any real header offset.
struct JamEntry {
    uint32_t headerOffset = 0;
    uint32_t subfieldLength = 0;
    uint32_t textOffset = 0;
    uint32_t textLength = 0;

    bool usable() const { return headerOffset >= FIXED_HEADER_SIZE; }
};

constexpr const char* DAMAGE[] = {"header offset outside the .jhr", "header cannot be read", "bad header signature",
                                  "subfields run past the .jhr", "text outside the .jdt"};
enum : uint32_t { OFFSET_OUTSIDE, HEADER_UNREADABLE, BAD_SIGNATURE, SUBFIELDS_OUTSIDE, TEXT_OUTSIDE };
static_assert(sizeof DAMAGE / sizeof DAMAGE[0] <= FIXED_HEADER_SIZE);

void decodeEntry(JamFiles& files, uint32_t offset, JamEntry& entry, bool& deleted) {
    entry = JamEntry{};
    deleted = false;
    auto damaged = [&](uint32_t reason) { entry.headerOffset = reason; };
    if (offset < FIXED_HEADER_SIZE || uint64_t{offset} + MESSAGE_HEADER_SIZE > files.jhrSize)
        return damaged(OFFSET_OUTSIDE);
    const uint8_t* raw = files.jhrBlocks.view(offset, MESSAGE_HEADER_SIZE);
    if (!raw) return damaged(HEADER_UNREADABLE);
    Bytes head(raw, MESSAGE_HEADER_SIZE);
    if (decodeFixed32(head, MH_SIGNATURE) != SIGNATURE) return damaged(BAD_SIGNATURE);
    deleted = (decodeFixed32(head, MH_ATTRIBUTE) & MSG_DELETED) != 0;
    const uint32_t subfieldLength = decodeFixed32(head, MH_SUBFIELD_LEN);
    const uint32_t textOffset = decodeFixed32(head, MH_TXT_OFFSET);
    const uint32_t textLength = decodeFixed32(head, MH_TXT_LEN);
    if (uint64_t{offset} + MESSAGE_HEADER_SIZE + subfieldLength > files.jhrSize) return damaged(SUBFIELDS_OUTSIDE);
    if (uint64_t{textOffset} + textLength > files.jdtSize) return damaged(TEXT_OUTSIDE);
    entry = JamEntry{offset, subfieldLength, textOffset, textLength};
}

// What one index record names.
enum class Record { Message, Skipped, Unreadable };

// Reads index record `record`: a message (intact or damaged, as `entry`
// says), one to skip (no header, or a deleted one), or no record because
// the index cannot be read there.
Record readRecord(JamFiles& files, uint64_t record, JamEntry& entry) {
    const uint8_t* raw = files.jdxBlocks.view(record * INDEX_RECORD_SIZE, INDEX_RECORD_SIZE);
    if (!raw) return Record::Unreadable;
    const uint32_t offset = decodeFixed32(Bytes(raw, INDEX_RECORD_SIZE), 4);
    if (offset == NO_HEADER) return Record::Skipped;
    bool deleted = false;
    decodeEntry(files, offset, entry, deleted);
    return deleted ? Record::Skipped : Record::Message;
}

class JamMessage final : public MessageHandle {
public:
    JamMessage(std::shared_ptr<JamFiles> files, const JamEntry& entry) : files_(std::move(files)), entry_(entry) {}

    std::string_view storedMessageId() const override { return messageId_; }

    uint32_t readMessage(MessageHeader* header, uint32_t textOffset, uint32_t textBytes, char* text) override {
        if (!files_) return failed("message closed");
        if (header && !readHeader(*header)) return READ_ERROR;
        if (!text || textBytes == 0) return 0;
        if (textOffset >= entry_.textLength) {
            position_ = textOffset;
            return 0;
        }
        uint32_t n = std::min(textBytes, entry_.textLength - textOffset);
        const uint64_t at = uint64_t{entry_.textOffset} + textOffset;
        if (n <= BlockReader::BLOCK_SIZE) {
            const uint8_t* bytes = files_->jdtBlocks.view(at, n);
            if (!bytes) return failed("text cannot be read");
            std::memcpy(text, bytes, n);
        } else if (!readAt(files_->jdt.get(), at, text, n)) {
            return failed("text cannot be read");
        }
        position_ = textOffset + n;
        return n;
    }

    uint32_t readPosition() override { return position_; }
    uint32_t textLength() override { return entry_.textLength; }
    void closeMessage() override { files_.reset(); }

    std::vector<std::string> controlLines() override {
        std::vector<std::string> lines;
        if (!files_) return lines;
        std::vector<uint8_t> buffer;
        const Bytes data = headerBytes(buffer);
        if (data.empty()) return lines;
        // The walk stops at a damaged subfield; readHeader reports it.
        for (size_t pos = MESSAGE_HEADER_SIZE; pos < data.size();) {
            uint16_t id = 0;
            uint32_t length = 0;
            if (!getFixed16(data, pos, id) || !getFixed32(data, pos + 4, length)) break;
            pos += SUBFIELD_HEAD_SIZE;
            if (length > data.size() - pos) break;
            if (id == SF_FTSKLUDGE) lines.emplace_back(reinterpret_cast<const char*>(data.data() + pos), length);
            pos += length;
        }
        return lines;
    }

private:
    uint32_t failed(const char* reason) {
        status_ = sorvan::Status::corruption(reason);
        return READ_ERROR;
    }

    bool readHeader(MessageHeader& out) {
        try {
            const char* damage = decodeHeader(out);
            if (damage) failed(damage);
            return damage == nullptr;
        } catch (const std::bad_alloc&) {
            failed("no memory for the header");
            return false;
        }
    }

    // The message header with its subfields; empty when it cannot be read.
    // The walk found the header and checked its length against the .jhr; a
    // header of a usual size is read where it lies in the block the walk
    // read it from, a longer one into `buffer`.
    Bytes headerBytes(std::vector<uint8_t>& buffer) {
        const size_t size = MESSAGE_HEADER_SIZE + size_t{entry_.subfieldLength};
        const uint8_t* bytes = nullptr;
        if (size <= BlockReader::BLOCK_SIZE) {
            bytes = files_->jhrBlocks.view(entry_.headerOffset, size);
        } else {
            buffer.resize(size);
            if (readAt(files_->jhr.get(), entry_.headerOffset, buffer.data(), size)) bytes = buffer.data();
        }
        return bytes ? Bytes(bytes, size) : Bytes();
    }

    // Null, or what is damaged.
    const char* decodeHeader(MessageHeader& out) {
        std::vector<uint8_t> buffer;
        const Bytes data = headerBytes(buffer);
        if (data.empty()) return "header cannot be read";
        if (decodeFixed32(data, MH_SIGNATURE) != SIGNATURE) return "bad header signature";

        MessageHeader h;
        Bytes messageId;  // the last MSGID subfield
        h.attribute = ftsAttributeOf(decodeFixed32(data, MH_ATTRIBUTE));
        uint32_t written = decodeFixed32(data, MH_DATE_WRITTEN);
        uint32_t processed = decodeFixed32(data, MH_DATE_PROCESSED);
        CalendarTime writtenTime = calendarOfWallClock(written);
        h.dateWritten = dosStampOf(writtenTime);
        h.dateArrived =
            processed == 0 || processed == written ? h.dateWritten : dosStampOf(calendarOfWallClock(processed));
        formatFtsDate(writtenTime, h.asciiDate);

        size_t pos = MESSAGE_HEADER_SIZE;
        while (pos < data.size()) {
            uint16_t id = 0;
            uint32_t length = 0;
            if (!getFixed16(data, pos, id) || !getFixed32(data, pos + 4, length)) return "subfield head cut short";
            pos += SUBFIELD_HEAD_SIZE;
            if (length > data.size() - pos) return "subfield runs past its record";
            Bytes field = data.subspan(pos, length);
            switch (id) {
            case SF_SENDERNAME: copyFieldString(h.senderName, sizeof h.senderName, field); break;
            case SF_RECEIVERNAME: copyFieldString(h.recipientName, sizeof h.recipientName, field); break;
            case SF_SUBJECT: copyFieldString(h.subject, sizeof h.subject, field); break;
            case SF_OADDRESS: parseNetAddressField(field, h.origin); break;
            case SF_DADDRESS: parseNetAddressField(field, h.destination); break;
            case SF_MSGID: messageId = field; break;
            default: break;
            }
            pos += length;
        }
        out = h;
        // A NUL ends the field's text.
        const auto* id = reinterpret_cast<const char*>(messageId.data());
        messageId_.assign(id, messageId.empty() ? 0 : strnlen(id, messageId.size()));
        return nullptr;
    }

    std::shared_ptr<JamFiles> files_;
    JamEntry entry_;
    uint32_t position_ = 0;
    std::string messageId_;
};

// Holds an fcntl write lock on the first byte of the .jhr while alive.
class BaseLock {
public:
    BaseLock(int fd, std::chrono::milliseconds wait) : fd_(fd) {
        auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = 0;
            lock.l_len = 1;
            if (::fcntl(fd_, F_SETLK, &lock) == 0) {
                held_ = true;
                return;
            }
            if (errno != EACCES && errno != EAGAIN && errno != EINTR) return;
            if (std::chrono::steady_clock::now() >= deadline) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~BaseLock() {
        if (!held_) return;
        struct flock lock {};
        lock.l_type = F_UNLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0;
        lock.l_len = 1;
        ::fcntl(fd_, F_SETLK, &lock);
    }
    BaseLock(const BaseLock&) = delete;
    BaseLock& operator=(const BaseLock&) = delete;
    bool held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

class JamArea final : public AreaHandle {
public:
    JamArea(std::shared_ptr<JamFiles> files, const AreaOptions& options)
        : files_(std::move(files)), options_(options) {}

    uint32_t messageCount() const override {
        if (!files_) return 0;
        if (!countKnown_) {
            // The messages before the walk's record, and those from it on.
            uint32_t count = walkNumber_ - 1;
            JamEntry entry;
            for (uint64_t r = walkRecord_; r < files_->records; ++r) {
                const Record kind = readRecord(*files_, r, entry);
                if (kind == Record::Unreadable) break;
                if (kind == Record::Message) ++count;
            }
            count_ = count;
            countKnown_ = true;
        }
        return count_;
    }

    bool hasMessage(uint32_t number) override { return locate(number); }

    std::unique_ptr<MessageHandle> openMessage(uint32_t number) override {
        if (!locate(number)) {
            status_ = sorvan::Status::notFound("no message of that number");
            return nullptr;
        }
        if (!found_.entry.usable()) {
            status_ = sorvan::Status::corruption(DAMAGE[found_.entry.headerOffset]);
            return nullptr;
        }
        return std::make_unique<JamMessage>(files_, found_.entry);
    }

    // The deletion protocol of JAM writers: under the lock, re-read the
    // fixed header, mark the message header MSG_DELETED, then count the
    // change in the fixed header (ActiveMsgs - 1, ModCounter + 1) and push
    // both to the disk. The index record stays as it is.
    bool deleteMessage(uint32_t number, const DeletionRecord& record) override {
        deleteStatus_ = sorvan::Status();
        if (!locate(number)) return refuse("no such message");
        const JamEntry entry = found_.entry;
        if (!entry.usable()) return refuse(DAMAGE[entry.headerOffset]);
        FileDescriptor fd(::open(files_->jhrPath.c_str(), O_RDWR | O_CLOEXEC));
        if (!fd.valid()) return refuse(std::string("cannot open the base for writing: ") + std::strerror(errno));
        std::string failure;
        {
            BaseLock lock(fd.get(), options_.lockWait);
            if (!lock.held()) return refuse("the base is locked by another program");
            failure = markDeleted(fd.get(), number, entry, record);
        }
        // A failed deletion may have written and put back: the header block
        // is read again.
        if (!failure.empty()) {
            files_->jhrBlocks.invalidate();
            return refuse(failure);
        }
        // The later messages move down by one: `number` is now the first
        // message after the deleted one's record.
        walkRecord_ = found_.record + 1;
        walkNumber_ = number;
        found_ = Found{};
        if (countKnown_) --count_;
        return true;
    }

    void closeArea() override { files_.reset(); }

private:
    bool refuse(std::string why) {
        deleteStatus_ = sorvan::Status::notFound(std::move(why));
        return false;
    }

    // Empty when done, else why not. Once done, the header block holds
    // what was written, as the file does. The journal is on the disk before
    // the first write and removed after the last.
    std::string markDeleted(int fd, uint32_t number, const JamEntry& entry, const DeletionRecord& record) {
        uint8_t fixed[FIXED_HEADER_SIZE];
        if (!readAt(fd, 0, fixed, sizeof fixed)) return "cannot read the base header";
        std::span<uint8_t> fh(fixed, sizeof fixed);
        if (decodeFixed32(fh, FH_SIGNATURE) != SIGNATURE) return "the base header is damaged";
        uint8_t raw[MESSAGE_HEADER_SIZE];
        if (!readAt(fd, entry.headerOffset, raw, sizeof raw)) return "cannot read the message header";
        std::span<uint8_t> head(raw, sizeof raw);
        // The header must still be the message this area indexed.
        if (decodeFixed32(head, MH_SIGNATURE) != SIGNATURE || decodeFixed32(head, MH_TXT_OFFSET) != entry.textOffset ||
            decodeFixed32(head, MH_TXT_LEN) != entry.textLength)
            return "the message header changed after it was read";
        uint32_t attribute = decodeFixed32(head, MH_ATTRIBUTE);
        if (attribute & MSG_DELETED) return "another program has deleted it";
        DeletionJournal journal{JournalKind::JamHeader, number,
                                {entry.headerOffset, entry.textOffset, entry.textLength,
                                 decodeFixed32(fh, FH_MOD_COUNTER), decodeFixed32(head, MH_MESSAGE_NUMBER)},
                                files_->journalPath, {}};
        std::string why;
        if (!describeCopies(record, journal, why)) return why;
        if (!writeJournalAt(AT_FDCWD, files_->journalPath, encodeJournal(journal)))
            return std::string("cannot write its deletion journal: ") + std::strerror(errno);
        sorvan::Status stopped;
        if (stoppedAt(options_, DeletionStep::JournalWritten, stopped)) return stopped.reason();
        uint8_t marked[4];
        putFixed32(marked, 0, attribute | MSG_DELETED);
        if (!writeAt(fd, entry.headerOffset + MH_ATTRIBUTE, marked, sizeof marked)) {
            ::unlink(files_->journalPath.c_str());
            return "cannot write the message header";
        }
        if (stoppedAt(options_, DeletionStep::HeaderMarked, stopped)) return stopped.reason();

        uint8_t counters[8];
        std::memcpy(counters, fixed + FH_MOD_COUNTER, sizeof counters);
        uint32_t active = decodeFixed32(fh, FH_ACTIVE_MSGS);
        putFixed32(fh, FH_ACTIVE_MSGS, active > 0 ? active - 1 : 0);
        putFixed32(fh, FH_MOD_COUNTER, decodeFixed32(fh, FH_MOD_COUNTER) + 1);
        if (!writeAt(fd, FH_MOD_COUNTER, fixed + FH_MOD_COUNTER, sizeof counters)) {
            // The change could not be counted: put the header and the
            // counters back, so that the message stays as it was.
            putFixed32(marked, 0, attribute);
            writeAt(fd, entry.headerOffset + MH_ATTRIBUTE, marked, sizeof marked);
            writeAt(fd, FH_MOD_COUNTER, counters, sizeof counters);
            (void)syncFile(fd);
            ::unlink(files_->journalPath.c_str());
            return "cannot write the base header";
        }
        (void)syncFile(fd);
        if (stoppedAt(options_, DeletionStep::CountersWritten, stopped)) return stopped.reason();
        ::unlink(files_->journalPath.c_str());
        files_->jhrBlocks.update(entry.headerOffset + MH_ATTRIBUTE, marked, sizeof marked);
        files_->jhrBlocks.update(FH_MOD_COUNTER, fixed + FH_MOD_COUNTER, sizeof counters);
        return {};
    }

    // The live messages of the base, as it is now: index records naming a
    // header with its signature and not marked deleted.
    uint32_t countLiveHeaders() {
        files_->jhrBlocks.invalidate();
        uint32_t live = 0;
        JamEntry entry;
        for (uint64_t r = 0; r < files_->records; ++r) {
            const Record kind = readRecord(*files_, r, entry);
            if (kind == Record::Unreadable) break;
            if (kind == Record::Message && (entry.usable() || entry.headerOffset > BAD_SIGNATURE)) ++live;
        }
        return live;
    }

    // Puts the counters right after a deletion that was cut between its
    // header write and its counter write, under the lock held on `fd`.
    void finishCutDeletion(int fd, const DeletionJournal& journal) {
        uint8_t fixed[FIXED_HEADER_SIZE], raw[MESSAGE_HEADER_SIZE];
        const uint64_t at = journal.target[T_HEADER_OFFSET];
        if (!readAt(fd, 0, fixed, sizeof fixed) || at < FIXED_HEADER_SIZE || !readAt(fd, at, raw, sizeof raw)) return;
        std::span<uint8_t> fh(fixed, sizeof fixed);
        Bytes head(raw, sizeof raw);
        const bool cut = decodeFixed32(fh, FH_SIGNATURE) == SIGNATURE && decodeFixed32(head, MH_SIGNATURE) == SIGNATURE &&
                         decodeFixed32(head, MH_TXT_OFFSET) == journal.target[T_TEXT_OFFSET] &&
                         decodeFixed32(head, MH_TXT_LEN) == journal.target[T_TEXT_LENGTH] &&
                         decodeFixed32(head, MH_MESSAGE_NUMBER) == journal.target[T_MESSAGE_NUMBER] &&
                         (decodeFixed32(head, MH_ATTRIBUTE) & MSG_DELETED) != 0 &&
                         decodeFixed32(fh, FH_MOD_COUNTER) == journal.target[T_MOD_COUNTER];
        if (!cut) return;
        putFixed32(fh, FH_ACTIVE_MSGS, countLiveHeaders());
        putFixed32(fh, FH_MOD_COUNTER, decodeFixed32(fh, FH_MOD_COUNTER) + 1);
        if (writeAt(fd, FH_MOD_COUNTER, fixed + FH_MOD_COUNTER, 8)) (void)syncFile(fd);
        files_->jhrBlocks.invalidate();
    }

public:
    // A journal left beside the base is a deletion whose process ended
    // before it did: the lock the deletion held went with the process.
    std::vector<RestoredMessage> recoverDeletions() override {
        if (!files_ || ::access(files_->journalPath.c_str(), F_OK) != 0) return {};
        FileDescriptor fd(::open(files_->jhrPath.c_str(), O_RDWR | O_CLOEXEC));
        if (!fd.valid()) return {};
        BaseLock lock(fd.get(), options_.lockWait);
        if (!lock.held()) return {};
        DeletionJournal journal;
        if (readJournalAt(AT_FDCWD, files_->journalPath, journal) && journal.kind == JournalKind::JamHeader)
            finishCutDeletion(fd.get(), journal);
        ::unlink(files_->journalPath.c_str());
        return {};
    }

private:
    // Finds message `number` and makes it found_. The walk goes on from
    // where the last one stopped; a number before it starts it again at
    // the first record.
    bool locate(uint32_t number) {
        if (!files_ || number == 0) return false;
        if (found_.number == number) return true;
        if (number < walkNumber_) {
            walkRecord_ = 0;
            walkNumber_ = 1;
        }
        JamEntry entry;
        while (walkRecord_ < files_->records) {
            const uint64_t record = walkRecord_;
            const Record kind = readRecord(*files_, record, entry);
            // An index that can no longer be read ends the area here.
            if (kind == Record::Unreadable) break;
            ++walkRecord_;
            if (kind != Record::Message) continue;
            if (walkNumber_++ == number) {
                found_ = Found{number, record, entry};
                return true;
            }
        }
        return false;
    }

    std::shared_ptr<JamFiles> files_;
    AreaOptions options_;
    // The walk: message walkNumber_ is the first at or after index record
    // walkRecord_.
    uint64_t walkRecord_ = 0;
    uint32_t walkNumber_ = 1;
    // The message the last locate found (number 0: none): the one read,
    // and so the one a deletion compares with the base.
    struct Found {
        uint32_t number = 0;
        uint64_t record = 0;
        JamEntry entry;
    } found_;
    // The number of messages, once asked for.
    mutable uint32_t count_ = 0;
    mutable bool countKnown_ = false;
};

struct JamPaths {
    std::string jhr, jdt, jdx;
};

bool findBaseFiles(const std::string& path, JamPaths& paths) {
    paths.jhr = findWithExtension(path, "jhr");
    paths.jdt = findWithExtension(path, "jdt");
    paths.jdx = findWithExtension(path, "jdx");
    return !paths.jhr.empty() && !paths.jdt.empty() && !paths.jdx.empty();
}

std::unique_ptr<AreaHandle> openJamAreaFiles(const std::string& path, const AreaOptions& options,
                                             sorvan::Status& status) {
    auto damaged = [&](const char* reason) -> std::unique_ptr<AreaHandle> {
        status = sorvan::Status::corruption(reason);
        return nullptr;
    };
    JamPaths paths;
    if (!findBaseFiles(path, paths)) {
        status = sorvan::Status::notFound("no .jhr, .jdt and .jdx files");
        return nullptr;
    }
    auto files = std::make_shared<JamFiles>();
    files->jhrPath = paths.jhr;
    files->journalPath = path + ".sorvan-journal";
    uint64_t jdxSize = 0;
    files->jhr = openRegularReadOnly(paths.jhr, files->jhrSize);
    files->jdt = openRegularReadOnly(paths.jdt, files->jdtSize);
    files->jdx = openRegularReadOnly(paths.jdx, jdxSize);
    if (!files->jhr.valid() || !files->jdt.valid() || !files->jdx.valid()) {
        status = sorvan::Status::notFound("a base file cannot be read");
        return nullptr;
    }
    if (files->jhrSize > 0xFFFFFFFFu || files->jdtSize > 0xFFFFFFFFu) return damaged("base file over 4 GiB");
    files->jhrBlocks = BlockReader(files->jhr.get(), files->jhrSize);
    files->jdtBlocks = BlockReader(files->jdt.get(), files->jdtSize);
    files->jdxBlocks = BlockReader(files->jdx.get(), jdxSize);
    for (int fd : {files->jhr.get(), files->jdt.get(), files->jdx.get()})
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    uint8_t fixed[FIXED_HEADER_SIZE];
    if (files->jhrSize < FIXED_HEADER_SIZE || !readAt(files->jhr.get(), 0, fixed, sizeof fixed))
        return damaged(".jhr shorter than its fixed header");
    if (decodeFixed32(Bytes(fixed, sizeof fixed), FH_SIGNATURE) != SIGNATURE) return damaged("bad base signature");

    // Every index record stands for a header of its own in the .jhr: an
    // index of more records than the .jhr has room for is damage, known
    // from the two sizes before any of the index is read (a huge or sparse
    // one costs nothing). The index is then read through its blocks, so
    // that it never takes more memory than one block. A partial record at
    // the end of the index names no message.
    files->records = jdxSize / INDEX_RECORD_SIZE;
    const uint64_t room = (files->jhrSize - FIXED_HEADER_SIZE) / MESSAGE_HEADER_SIZE;
    if (files->records > room) return damaged("the index names more messages than the .jhr can hold");
    uint64_t readable = files->records;
    for (uint64_t i = 0; i < files->records; ++i) {
        if (!files->jdxBlocks.view(i * INDEX_RECORD_SIZE, INDEX_RECORD_SIZE)) {
            readable = i;
            break;
        }
    }
    if (readable < files->records) return damaged("index cannot be read");
    return std::make_unique<JamArea>(std::move(files), options);
}

}  // namespace

bool jamBaseExists(const std::string& path) {
    JamPaths paths;
    return findBaseFiles(path, paths);
}

std::unique_ptr<AreaHandle> openJamArea(const std::string& path, const AreaOptions& options, sorvan::Status& status) {
    // The blocks are taken when the base opens; without memory for them
    // the open fails rather than ending the process.
    try {
        return openJamAreaFiles(path, options, status);
    } catch (const std::bad_alloc&) {
        status = sorvan::Status::corruption("no memory for the index");
        return nullptr;
    }
}

}  // namespace sorvan::vellum
