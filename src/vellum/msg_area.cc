// FTS-0001 *.MSG directory areas (layout in msg_format.h).
// Tested by tests/vellum/area_test.cc, damage_test.cc, msg_variant_test.cc,
// msg_delete_test.cc and msg_io_test.cc.
//
// Message n is the file "n.msg" (or "n.MSG"); the directory is listed once
// when the area opens and the count is the highest number then present.
// Opening a message opens its file relative to the directory and takes its
// status (size, modification time, and the identity a deletion checks),
// unless the area expects no deletion and the listing named the file as
// regular: the header bytes (or, where texts are expected, the whole file)
// are then read at once and the status is taken only when the size or the
// time is needed.
// A header read takes the 190 header bytes alone and leaves the zones and
// points pending: they come from kludge lines (INTL, FMPT, TOPT) at the
// head of the text, which are read when the addresses are completed, or
// taken in passing when the text is read. An area whose texts are all
// expected reads header and text in one read instead.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <array>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/paths.h"
#include "support/text.h"
#include "vellum/base.h"
#include "vellum/dates.h"
#include "vellum/journal.h"
#include "vellum/msg_format.h"

namespace sorvan::vellum {

namespace {

using namespace msgfmt;

// Kludge lines are looked for in this many text bytes behind the header.
constexpr size_t KLUDGE_WINDOW = 4096;
// A header read of an area whose texts are expected takes this many bytes
// of the file at most; a text read takes the rest.
constexpr size_t READ_AHEAD = size_t{1} << 18;

// Number of a directory entry "N.msg" (any case of the extension), no
// leading zeros, 1 to 2^32-2; 0 when the name is no message file. 2^32-1
// is left out: a scan that counts its 32-bit number up to the area's
// count would wrap around instead of stopping.
uint32_t messageNumberOf(const char* name) {
    size_t length = std::strlen(name);
    if (length < 5 || length > 14) return 0;
    std::string_view ext(name + length - 4, 4);
    if (!sorvan::equalsIgnoreCase(ext, ".msg")) return 0;
    uint64_t value = 0;
    for (size_t i = 0; i < length - 4; ++i) {
        char c = name[i];
        if (c < '0' || c > '9' || (i == 0 && c == '0')) return 0;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value >= 0xFFFFFFFFu) return 0;
    }
    return static_cast<uint32_t>(value);
}

// Zones and points named by kludge lines at the head of the text.
struct KludgeAddresses {
    bool haveZones = false;
    uint16_t destZone = 0, origZone = 0;
    bool haveOrigPoint = false, haveDestPoint = false;
    uint16_t origPoint = 0, destPoint = 0;
};

bool takePoint(std::string_view value, uint16_t& point) {
    while (!value.empty() && value[0] == ' ') value.remove_prefix(1);
    return takeNumber16(value, point);
}

void applyKludge(std::string_view line, KludgeAddresses& k) {
    if (line.starts_with("INTL ")) {
        std::string_view rest = line.substr(5);
        while (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
        size_t blank = rest.find(' ');
        if (blank == std::string_view::npos) return;
        std::string_view orig = rest.substr(blank);
        while (!orig.empty() && orig[0] == ' ') orig.remove_prefix(1);
        NetAddress dest, from;
        if (parseNetAddress(rest.substr(0, blank), dest, false) && parseNetAddress(orig, from, false)) {
            k.haveZones = true;
            k.destZone = dest.zone;
            k.origZone = from.zone;
        }
    } else if (line.starts_with("FMPT")) {
        k.haveOrigPoint = takePoint(line.substr(4), k.origPoint) || k.haveOrigPoint;
    } else if (line.starts_with("TOPT")) {
        k.haveDestPoint = takePoint(line.substr(4), k.destPoint) || k.haveDestPoint;
    }
}

// Walks the lines at the head of `text` (up to its first NUL): an AREA:
// line may come first, then the run of ^A lines is read.
KludgeAddresses scanKludges(std::string_view text) {
    KludgeAddresses k;
    bool first = true;
    while (!text.empty()) {
        while (!text.empty() && text[0] == '\n') text.remove_prefix(1);
        // A NUL ends the line and the text.
        size_t end = text.find_first_of(std::string_view("\r\n\x8d\0", 4));
        std::string_view line = text.substr(0, end);
        if (line.starts_with('\x01')) {
            applyKludge(line.substr(1), k);
        } else if (!(first && line.starts_with("AREA:"))) {
            break;
        }
        first = false;
        if (end == std::string_view::npos || text[end] == '\0') break;
        text.remove_prefix(end + 1);
    }
    return k;
}

// Sets the zones and points the kludges name; the others stay as the
// header gave them.
void applyKludges(const KludgeAddresses& k, MessageHeader& h) {
    if (k.haveZones) {
        h.destination.zone = k.destZone;
        h.origin.zone = k.origZone;
    }
    if (k.haveDestPoint) h.destination.point = k.destPoint;
    if (k.haveOrigPoint) h.origin.point = k.origPoint;
    h.addressesPending = false;
}

class MsgMessage final : public MessageHandle {
public:
    // `st` is the file's status when taken at open, null when it is taken
    // when first needed; `head` the header bytes when already read.
    MsgMessage(FileDescriptor fd, const struct stat* st, const uint8_t* head, bool readAhead)
        : fd_(std::move(fd)), readAhead_(readAhead) {
        if (st) takeStatus(*st);
        if (head) {
            std::memcpy(head_, head, HEADER_SIZE);
            headHeld_ = true;
        }
    }

    // A file whose head was read at open: `held` bytes, at least a
    // header's. With `st` null they are the whole file and give its size;
    // its time is taken when first needed.
    MsgMessage(FileDescriptor fd, std::unique_ptr<uint8_t[]> head, size_t held, const struct stat* st)
        : fd_(std::move(fd)), readAhead_(true), ahead_(std::move(head)) {
        if (st) takeStatus(*st);
        else {
            size_ = held;
            sizeKnown_ = true;
        }
        held_ = static_cast<size_t>(std::min<uint64_t>(held, size_));
    }

    uint32_t readMessage(MessageHeader* header, uint32_t textOffset, uint32_t textBytes, char* text) override {
        if (!fd_.valid() && !released_) return failed(sorvan::Status::notFound("message closed"));
        if (header && !readHeader(*header)) return failed(sorvan::Status::corruption("header cannot be read"));
        if (!text || textBytes == 0) return 0;
        const uint32_t got = readText(textOffset, textBytes, text);
        if (got == READ_ERROR) return failed(sorvan::Status::corruption("text cannot be read"));
        return got;
    }

    uint32_t readPosition() override { return position_; }
    bool rewind() override {
        position_ = 0;
        return true;
    }

    // Every byte of the file held, with its size and time: nothing is read
    // from the file again (a NUL is looked for in the bytes held).
    bool releaseFile() override {
        if (!fd_.valid() || held_ == 0 || !sizeKnown_ || held_ < size_ || !timeKnown()) return false;
        fd_.reset();
        released_ = true;
        return true;
    }

    // The stored text length: every byte behind the header. The text
    // itself ends at its first NUL; later bytes read as NUL.
    uint32_t textLength() override {
        // A file that changed under its name since it was opened reads as
        // one without text.
        if (!sizeKnown()) return 0;
        uint64_t length = size_ - HEADER_SIZE;
        return length > 0xFFFFFFFEu ? 0xFFFFFFFEu : static_cast<uint32_t>(length);
    }

    void closeMessage() override {
        released_ = false;
        fd_.reset();
        ahead_.reset();
        held_ = 0;
    }

    bool completeAddresses(MessageHeader& header) override {
        if (!header.addressesPending) return true;
        if (!kludgesKnown_) {
            if (!fd_.valid() && !released_) return completionFailed(sorvan::Status::notFound("message closed"));
            if (!sizeKnown()) return completionFailed(sorvan::Status::corruption("address kludges cannot be read"));
            char window[KLUDGE_WINDOW];
            const size_t n = static_cast<size_t>(std::min<uint64_t>(size_ - HEADER_SIZE, KLUDGE_WINDOW));
            if (!readHeld(HEADER_SIZE, window, n))
                return completionFailed(sorvan::Status::corruption("address kludges cannot be read"));
            noteKludges(std::string_view(window, n));
        }
        applyKludges(kludges_, header);
        return true;
    }

private:
    void takeStatus(const struct stat& st) {
        if (!sizeKnown_) size_ = static_cast<uint64_t>(st.st_size);
        modified_ = st.st_mtime;
        sizeKnown_ = timeKnown_ = true;
    }

    // Takes the status when it was not taken at open; false when the file
    // is no longer a regular file of a header at least. A size that came
    // from reading the whole file stays: it is the size of the bytes held.
    bool statusTaken() {
        struct stat st {};
        if (::fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) < HEADER_SIZE)
            return false;
        takeStatus(st);
        return true;
    }
    bool sizeKnown() { return sizeKnown_ || statusTaken(); }
    bool timeKnown() { return timeKnown_ || statusTaken(); }

    uint32_t failed(sorvan::Status why) {
        status_ = std::move(why);
        return READ_ERROR;
    }

    bool completionFailed(sorvan::Status why) {
        status_ = std::move(why);
        return false;
    }

    void noteKludges(std::string_view textHead) {
        kludges_ = scanKludges(textHead);
        kludgesKnown_ = true;
    }

    // With read-ahead the file's first READ_AHEAD bytes are held; without
    // it, or when that read fails (the rest of the file may still be
    // readable in parts), the header alone is read.
    bool readHeader(MessageHeader& out) {
        const uint8_t* bytes = head_;
        if (readAhead_ && held_ == 0 && sizeKnown()) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(size_, READ_AHEAD));
            ahead_ = std::make_unique_for_overwrite<uint8_t[]>(want);
            if (readAt(fd_.get(), 0, ahead_.get(), want)) held_ = want;
            else ahead_.reset();
        }
        if (held_ > 0) bytes = ahead_.get();
        else if (!headHeld_ && !(headHeld_ = readAt(fd_.get(), 0, head_, HEADER_SIZE))) return false;
        Bytes head(bytes, HEADER_SIZE);

        MessageHeader h;
        copyFieldString(h.senderName, sizeof h.senderName, head.subspan(FROM, FROM_SIZE));
        copyFieldString(h.recipientName, sizeof h.recipientName, head.subspan(TO, TO_SIZE));
        copyFieldString(h.subject, sizeof h.subject, head.subspan(SUBJECT, SUBJECT_SIZE));
        copyFieldString(h.asciiDate, sizeof h.asciiDate, head.subspan(DATE_TIME, DATE_TIME_SIZE));
        h.attribute = decodeFixed16(head, ATTRIBUTE);
        h.origin.net = decodeFixed16(head, ORIG_NET);
        h.origin.node = decodeFixed16(head, ORIG_NODE);
        h.destination.net = decodeFixed16(head, DEST_NET);
        h.destination.node = decodeFixed16(head, DEST_NODE);

        CalendarTime written;
        bool asciiOk = parseFtsDate(reinterpret_cast<const char*>(bytes) + DATE_TIME, DATE_TIME_SIZE, written);
        DosStamp first{decodeFixed16(head, WRITTEN_DATE), decodeFixed16(head, WRITTEN_TIME)};
        DosStamp second{decodeFixed16(head, ARRIVED_DATE), decodeFixed16(head, ARRIVED_TIME)};
        bool stamps = validDosDate(first.date) && (!asciiOk || dosStampOf(written).date == first.date);

        // The zones and points of the header; kludges of the text win.
        if (!stamps) {
            h.destination.zone = decodeFixed16(head, DEST_ZONE);
            h.origin.zone = decodeFixed16(head, ORIG_ZONE);
            h.destination.point = decodeFixed16(head, DEST_POINT);
            h.origin.point = decodeFixed16(head, ORIG_POINT);
        }
        h.addressesPending = true;
        if (held_ > 0) {
            const size_t window = std::min(held_ - HEADER_SIZE, KLUDGE_WINDOW);
            if (!kludgesKnown_)
                noteKludges(std::string_view(reinterpret_cast<const char*>(bytes) + HEADER_SIZE, window));
        }
        if (kludgesKnown_) applyKludges(kludges_, h);

        if (asciiOk) {
            h.dateWritten = dosStampOf(written);
        } else if (stamps) {
            h.dateWritten = first;
        }
        if (stamps && validDosDate(second.date)) {
            h.dateArrived = second;
        } else {
            // The file's modification time stands in for the arrival.
            if (!timeKnown()) return false;
            h.dateArrived = dosStampOf(calendarOfLocal(modified_));
        }
        out = h;
        return true;
    }

    // Reads bytes of the file: from those held once the file was released.
    bool readHeld(uint64_t offset, void* to, size_t n) {
        if (!released_) return readAt(fd_.get(), offset, to, n);
        if (offset > held_ || n > held_ - offset) return false;
        std::memcpy(to, ahead_.get() + offset, n);
        return true;
    }

    // Finds out whether the text has a NUL before `offset`.
    bool nulBefore(uint64_t offset) {
        char chunk[4096];
        while (!nulKnown_ && cleanPrefix_ < offset) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof chunk, offset - cleanPrefix_));
            if (!readHeld(HEADER_SIZE + cleanPrefix_, chunk, n)) return true;
            const void* hit = std::memchr(chunk, 0, n);
            if (hit) {
                nulKnown_ = true;
                nulAt_ = cleanPrefix_ + static_cast<uint64_t>(static_cast<const char*>(hit) - chunk);
            } else {
                cleanPrefix_ += n;
            }
        }
        return nulKnown_ && nulAt_ < offset;
    }

    uint32_t readText(uint32_t textOffset, uint32_t textBytes, char* text) {
        if (!sizeKnown()) return READ_ERROR;
        uint64_t stored = size_ - HEADER_SIZE;
        if (textOffset >= stored || nulBefore(textOffset)) {
            position_ = textOffset;
            return 0;
        }
        size_t n = static_cast<size_t>(std::min<uint64_t>(textBytes, stored - textOffset));
        // What the header read holds of the text is not read again.
        size_t cached = 0;
        const uint64_t heldText = held_ > HEADER_SIZE ? held_ - HEADER_SIZE : 0;
        if (textOffset < heldText) {
            cached = static_cast<size_t>(std::min<uint64_t>(n, heldText - textOffset));
            std::memcpy(text, ahead_.get() + HEADER_SIZE + textOffset, cached);
        }
        if (cached < n && !readHeld(HEADER_SIZE + textOffset + cached, text + cached, n - cached))
            return READ_ERROR;
        const void* hit = std::memchr(text, 0, n);
        size_t count = hit ? static_cast<size_t>(static_cast<const char*>(hit) - text) : n;
        std::memset(text + count, 0, n - count);
        if (hit) {
            nulKnown_ = true;
            nulAt_ = std::min<uint64_t>(nulAt_, textOffset + count);
        }
        // The head of the text holds the address kludges: taken in passing
        // when all of the window (or the whole text) was read.
        if (textOffset == 0 && !kludgesKnown_ && (hit || n >= std::min<uint64_t>(stored, KLUDGE_WINDOW)))
            noteKludges(std::string_view(text, std::min(n, KLUDGE_WINDOW)));
        position_ = textOffset + static_cast<uint32_t>(count);
        return static_cast<uint32_t>(count);
    }

    FileDescriptor fd_;
    bool released_ = false;  // fd_ closed, every byte held
    bool sizeKnown_ = false;
    bool timeKnown_ = false;
    uint64_t size_ = 0;
    std::time_t modified_ = 0;
    bool readAhead_;
    uint8_t head_[HEADER_SIZE];
    bool headHeld_ = false;
    // The head of the file as the header read found it (read-ahead).
    std::unique_ptr<uint8_t[]> ahead_;
    size_t held_ = 0;
    KludgeAddresses kludges_;
    bool kludgesKnown_ = false;
    uint32_t position_ = 0;
    bool nulKnown_ = false;
    uint64_t nulAt_ = UINT64_MAX;
    uint64_t cleanPrefix_ = 0;  // text bytes known to hold no NUL
};

// The directory's message files, sorted by number, 8 bytes each: the
// number and the case of the extension's three letters, which is all it
// takes to rebuild the name (numbers have no leading zeros), and whether
// the listing named the file as a regular file. A deleted
// file keeps its place, marked, so a deletion costs no move.
class MsgListing {
public:
    // Adds "number.ext" as listed; `ext` is the four bytes ".msg" in any case.
    void add(uint32_t number, std::string_view ext, bool regular) {
        uint8_t upper = 0;
        for (int i = 0; i < 3; ++i)
            if (ext[1 + i] >= 'A' && ext[1 + i] <= 'Z') upper |= static_cast<uint8_t>(1u << i);
        entries_.push_back({number, upper, regular});
    }

    // Sorts the list; of two names for one number the lower-case ".msg"
    // wins, else the one listed first.
    void finish() {
        std::stable_sort(entries_.begin(), entries_.end(),
                         [](const Entry& a, const Entry& b) { return a.number < b.number; });
        size_t kept = 0;
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (kept > 0 && entries_[kept - 1].number == entries_[i].number) {
                if (entries_[i].upper == 0) entries_[kept - 1] = entries_[i];
                continue;
            }
            entries_[kept++] = entries_[i];
        }
        entries_.resize(kept);
        entries_.shrink_to_fit();
    }

    uint32_t highest() const { return entries_.empty() ? 0 : entries_.back().number; }

    // Room for the longest name: ten digits and ".msg".
    static constexpr size_t NAME_SIZE = 16;

    // The file name of message `number`, NUL-terminated in `out`, and
    // whether it was listed as a regular file; false when there is none.
    bool name(uint32_t number, char (&out)[NAME_SIZE], bool& regular) const {
        size_t at = indexOf(number);
        if (at == NONE) return false;
        regular = entries_[at].regular;
        char digits[10];
        size_t n = 0;
        for (uint32_t v = number; v != 0; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
        size_t length = 0;
        while (n > 0) out[length++] = digits[--n];
        out[length++] = '.';
        for (int i = 0; i < 3; ++i) out[length++] = (entries_[at].upper & (1u << i)) ? "MSG"[i] : "msg"[i];
        out[length] = '\0';
        return true;
    }

    void erase(uint32_t number) {
        size_t at = indexOf(number);
        if (at != NONE) entries_[at].upper = DELETED;
    }

    void clear() {
        entries_.clear();
        entries_.shrink_to_fit();
    }

private:
    static constexpr uint8_t DELETED = 0xFF;
    struct Entry {
        uint32_t number;
        uint8_t upper;  // bit i: letter i of the extension is upper case
        bool regular;   // listed as a regular file (not a link, not unknown)
    };
    static_assert(sizeof(Entry) == 8);

    static constexpr size_t NONE = SIZE_MAX;

    size_t indexOf(uint32_t number) const {
        auto it = std::lower_bound(entries_.begin(), entries_.end(), number,
                                   [](const Entry& e, uint32_t n) { return e.number < n; });
        if (it == entries_.end() || it->number != number || it->upper == DELETED) return NONE;
        return static_cast<size_t>(it - entries_.begin());
    }

    std::vector<Entry> entries_;
};

// What identifies the file a message was read from: a file put under its
// name later (a packer renumbering the area) differs in one of them.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    // When the contents were last written, to the nanosecond.
    std::time_t writtenSeconds = 0;
    long writtenNanoseconds = 0;

    static FileIdentity of(const struct stat& st) {
        return {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    }
    bool operator==(const FileIdentity&) const = default;
};

// The files last opened and their identities, so that a deletion of one
// of them removes the file it was read from. Bounded: a scan deletes the
// message it has just read.
class RecentlyOpened {
public:
    void remember(uint32_t number, const FileIdentity& identity) {
        Slot* slot = find(number);
        if (!slot) {
            slot = &slots_[next_];
            next_ = (next_ + 1) % slots_.size();
        }
        *slot = {number, identity};
    }

    // Null when `number` was not opened lately.
    const FileIdentity* identityOf(uint32_t number) {
        Slot* slot = find(number);
        return slot ? &slot->identity : nullptr;
    }

    void forget(uint32_t number) {
        if (Slot* slot = find(number)) *slot = Slot{};
    }

private:
    struct Slot {
        uint32_t number = 0;  // 0: empty (messages are numbered from 1)
        FileIdentity identity;
    };

    Slot* find(uint32_t number) {
        for (Slot& slot : slots_)
            if (slot.number == number && number != 0) return &slot;
        return nullptr;
    }

    std::array<Slot, 8> slots_{};
    size_t next_ = 0;
};

// One read from the start of the file, repeated when a signal cut it off
// before any byte came; -1 on an error.
ssize_t readOnce(int fd, uint8_t* buffer, size_t length) {
    ssize_t got;
    do got = ::pread(fd, buffer, length, 0);
    while (got < 0 && errno == EINTR);
    return got;
}

std::string withReason(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

// A deletion moves a file to TAKEN_PREFIX + "PID-N" and journals it as
// JOURNAL_PREFIX + "PID-N", N being the message number.
constexpr const char* TAKEN_PREFIX = ".sorvan-deleting-";
constexpr const char* JOURNAL_PREFIX = ".sorvan-journal-";

struct Leftover {
    enum Kind { None, Taken, Journal } kind = None;
    pid_t pid = 0;
    uint32_t number = 0;
};

// Takes a decimal number of no leading zero up to `limit` off the front of
// `text`.
bool takeDecimal(std::string_view& text, uint64_t limit, uint64_t& value) {
    value = 0;
    size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') {
        value = value * 10 + static_cast<uint64_t>(text[n] - '0');
        if (value > limit || (n == 0 && text[n] == '0')) return false;
        ++n;
    }
    text.remove_prefix(n);
    return n > 0;
}

// What a directory entry is of a deletion's leftovers; None for any other.
Leftover leftoverOf(std::string_view name) {
    Leftover out;
    Leftover::Kind kind = Leftover::None;
    if (name.starts_with(TAKEN_PREFIX)) {
        kind = Leftover::Taken;
        name.remove_prefix(std::strlen(TAKEN_PREFIX));
    } else if (name.starts_with(JOURNAL_PREFIX)) {
        kind = Leftover::Journal;
        name.remove_prefix(std::strlen(JOURNAL_PREFIX));
    } else {
        return out;
    }
    uint64_t pid = 0, number = 0;
    if (!takeDecimal(name, 0x7FFFFFFF, pid) || name.empty() || name[0] != '-') return out;
    name.remove_prefix(1);
    if (!takeDecimal(name, 0xFFFFFFFEu, number) || !name.empty() || number == 0) return out;
    return {kind, static_cast<pid_t>(pid), static_cast<uint32_t>(number)};
}

class MsgArea final : public AreaHandle {
public:
    MsgArea(std::string dir, FileDescriptor dirFd, MsgListing files, std::vector<std::string> leftovers,
            const AreaOptions& options)
        : dir_(std::move(dir)), dirFd_(std::move(dirFd)), files_(std::move(files)), leftovers_(std::move(leftovers)),
          options_(options) {
        count_ = files_.highest();
    }

    uint32_t messageCount() const override { return count_; }

    std::unique_ptr<MessageHandle> openMessage(uint32_t number) override {
        char name[MsgListing::NAME_SIZE];
        bool regular = false;
        if (!files_.name(number, name, regular)) return failed(sorvan::Status::notFound("no file of that number"));
        struct stat st {};
        FileDescriptor fd;
        size_t held = 0;  // bytes of the file's head read into scratch_
        auto heldBytes = [&] {
            auto head = std::make_unique_for_overwrite<uint8_t[]>(held);
            std::memcpy(head.get(), scratch_.get(), held);
            return head;
        };
        if (regular && !deletionsExpected_) {
            fd = openListedFileAt(dirFd_.get(), name);
            if (!fd.valid()) return failed(sorvan::Status::notFound("no readable regular file"));
            if (textsExpected_) {
                // One read of the whole file: a read of a regular file
                // returns fewer bytes than asked for only at its end, so a
                // short read gives the size. A file the read fills takes
                // its status for the size, and keeps what was read.
                if (!scratch_) scratch_ = std::make_unique_for_overwrite<uint8_t[]>(READ_AHEAD);
                const ssize_t got = readOnce(fd.get(), scratch_.get(), READ_AHEAD);
                if (got >= static_cast<ssize_t>(HEADER_SIZE)) held = static_cast<size_t>(got);
                if (held > 0 && held < READ_AHEAD)
                    return std::make_unique<MsgMessage>(std::move(fd), heldBytes(), held, nullptr);
            } else {
                uint8_t head[HEADER_SIZE];
                if (readAt(fd.get(), 0, head, HEADER_SIZE))
                    return std::make_unique<MsgMessage>(std::move(fd), nullptr, head, false);
            }
            // Filled, short, unreadable, or no longer a regular file: the
            // status tells which.
            if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
                return failed(sorvan::Status::notFound("no readable regular file"));
        } else {
            fd = openRegularFileAt(dirFd_.get(), name, st);
            if (!fd.valid()) return failed(sorvan::Status::notFound("no readable regular file"));
        }
        if (static_cast<uint64_t>(st.st_size) < HEADER_SIZE)
            return failed(sorvan::Status::corruption("file shorter than a message header"));
        if (deletionsExpected_) opened_.remember(number, FileIdentity::of(st));
        if (held > 0) return std::make_unique<MsgMessage>(std::move(fd), heldBytes(), held, &st);
        return std::make_unique<MsgMessage>(std::move(fd), &st, nullptr, textsExpected_);
    }

    void expectTexts(bool yes) override { textsExpected_ = yes; }
    void expectDeletions(bool yes) override { deletionsExpected_ = yes; }

    // Compare and delete: a journal naming the file and the copies goes to
    // the disk first; the file is then moved to a private name in the same
    // directory (atomic: from then on no other program can put another
    // file under it), compared with the file the message was read from,
    // and removed only when it is that file. Any other file goes back
    // under its name, unless a new file has taken the name meanwhile; it
    // then stays under the private name, the reason names it, and its
    // journal stays for the next run's recovery to put it back.
    bool deleteMessage(uint32_t number, const DeletionRecord& record) override {
        deleteStatus_ = sorvan::Status();
        char name[MsgListing::NAME_SIZE];
        bool regular = false;
        if (!files_.name(number, name, regular)) return refuse(sorvan::Status::notFound("no such message"));
        if (!deletionsExpected_) return refuse(sorvan::Status::notFound("the area expected no deletion"));
        const FileIdentity* was = opened_.identityOf(number);
        if (!was) return refuse(sorvan::Status::notFound("the message was not read"));
        const std::string suffix = std::to_string(::getpid()) + "-" + std::to_string(number);
        const std::string taken = TAKEN_PREFIX + suffix;
        const std::string journal = JOURNAL_PREFIX + suffix;
        const int dir = dirFd_.get();
        if (!writeJournal(journal, number, *was, record)) return false;
        if (stoppedAt(options_, DeletionStep::JournalWritten, deleteStatus_)) return false;
        if (::renameat(dir, name, dir, taken.c_str()) != 0) {
            const int error = errno;
            ::unlinkat(dir, journal.c_str(), 0);
            return refuse(error == ENOENT ? sorvan::Status::notFound("its file is gone")
                                          : sorvan::Status::notFound(withReason("cannot move its file", error)));
        }
        if (stoppedAt(options_, DeletionStep::Renamed, deleteStatus_)) return false;
        struct stat st {};
        const bool same = ::fstatat(dir, taken.c_str(), &st, 0) == 0 && FileIdentity::of(st) == *was;
        if (stoppedAt(options_, DeletionStep::Compared, deleteStatus_)) return false;
        if (same && ::unlinkat(dir, taken.c_str(), 0) == 0) {
            if (stoppedAt(options_, DeletionStep::Unlinked, deleteStatus_)) return false;
            ::unlinkat(dir, journal.c_str(), 0);
            files_.erase(number);
            opened_.forget(number);
            return true;
        }
        if (putBack(taken, name,
                    same ? withReason("cannot remove its file", errno)
                         : std::string("its file changed after it was read")))
            ::unlinkat(dir, journal.c_str(), 0);
        return false;
    }

    std::vector<RestoredMessage> recoverDeletions() override;

    void closeArea() override {
        files_.clear();
        opened_ = RecentlyOpened();
        scratch_.reset();
        dirFd_.reset();
    }

private:
    bool refuse(sorvan::Status why) {
        deleteStatus_ = std::move(why);
        return false;
    }

    // Moves the taken file back under `name` without replacing a file that
    // has appeared there; false when it stays under the private name.
    bool putBack(const std::string& taken, const char* name, std::string why) {
        const int dir = dirFd_.get();
        bool back = true;
        if (::linkat(dir, taken.c_str(), dir, name, 0) == 0) {
            ::unlinkat(dir, taken.c_str(), 0);
        } else if (errno == EEXIST) {
            why += "; another file now has its name, so it is kept as " + dir_ + "/" + taken;
            back = false;
        } else if (::renameat(dir, taken.c_str(), dir, name) != 0) {
            // A file system without hard links: a plain rename is all there is.
            why += "; it is kept as " + dir_ + "/" + taken;
            back = false;
        }
        deleteStatus_ = sorvan::Status::notFound(why);
        return back;
    }

    // Writes the journal of the deletion of `number`; false, with the
    // reason, when a copy is not there or the journal cannot be written.
    bool writeJournal(const std::string& journal, uint32_t number, const FileIdentity& was,
                      const DeletionRecord& record) {
        DeletionJournal entry;
        entry.kind = JournalKind::MsgFile;
        entry.number = number;
        entry.target = {static_cast<uint64_t>(was.device), static_cast<uint64_t>(was.inode),
                        static_cast<uint64_t>(was.size), static_cast<uint64_t>(was.writtenSeconds),
                        static_cast<uint64_t>(was.writtenNanoseconds)};
        entry.area = dir_;
        std::string why;
        if (!describeCopies(record, entry, why)) return refuse(sorvan::Status::notFound(why));
        if (!writeJournalAt(dirFd_.get(), journal, encodeJournal(entry)))
            return refuse(sorvan::Status::notFound(withReason("cannot write its deletion journal", errno)));
        return true;
    }

    // Recovery of one taken file of a deletion that was cut off.
    bool vouched(const std::string& taken, const std::string& journal, uint32_t number);
    bool restore(const std::string& taken, uint32_t number, std::string& restored);

    std::unique_ptr<MessageHandle> failed(sorvan::Status why) {
        status_ = std::move(why);
        return nullptr;
    }

    std::string dir_;
    FileDescriptor dirFd_;  // the directory the listing was read from
    MsgListing files_;
    // Names of taken files and journals the listing found.
    std::vector<std::string> leftovers_;
    RecentlyOpened opened_;
    AreaOptions options_;
    uint32_t count_ = 0;
    // Where a text-reading area reads a file whole before it knows its size.
    std::unique_ptr<uint8_t[]> scratch_;
    bool textsExpected_ = false;
    // Until told otherwise every message opened may be deleted: its
    // identity is taken at open.
    bool deletionsExpected_ = true;
};

bool MsgArea::vouched(const std::string& taken, const std::string& journal, uint32_t number) {
    DeletionJournal entry;
    struct stat st {};
    if (!readJournalAt(dirFd_.get(), journal, entry) || entry.kind != JournalKind::MsgFile || entry.number != number)
        return false;
    if (::fstatat(dirFd_.get(), taken.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
    const FileIdentity was{static_cast<dev_t>(entry.target[T_DEVICE]), static_cast<ino_t>(entry.target[T_INODE]),
                           static_cast<off_t>(entry.target[T_SIZE]),
                           static_cast<std::time_t>(entry.target[T_WRITTEN_SECONDS]),
                           static_cast<long>(entry.target[T_WRITTEN_NANOSECONDS])};
    return FileIdentity::of(st) == was && allCopiesWhole(entry);
}

// Moves `taken` to "number.msg" when no file has that number, else to the
// first free number after the highest; `restored` receives the name.
bool MsgArea::restore(const std::string& taken, uint32_t number, std::string& restored) {
    const int dir = dirFd_.get();
    char listed[MsgListing::NAME_SIZE];
    bool regular = false;
    uint64_t next = files_.name(number, listed, regular) ? uint64_t{files_.highest()} + 1 : number;
    // Names taken since the listing was read are passed over, a few.
    for (int tries = 0; next <= 0xFFFFFFFEu && tries < 1000; ++next, ++tries) {
        if (next != number && files_.name(static_cast<uint32_t>(next), listed, regular)) continue;
        const std::string name = std::to_string(next) + ".msg";
        int moved = ::renameat2(dir, taken.c_str(), dir, name.c_str(), RENAME_NOREPLACE);
        if (moved != 0 && errno == EINVAL) {
            // A file system that cannot rename without replacing: a link
            // fails as well when the name is taken.
            moved = ::linkat(dir, taken.c_str(), dir, name.c_str(), 0);
            if (moved == 0) ::unlinkat(dir, taken.c_str(), 0);
        }
        if (moved == 0) {
            files_.add(static_cast<uint32_t>(next), ".msg", true);
            files_.finish();
            count_ = files_.highest();
            restored = name;
            return true;
        }
        if (errno != EEXIST) return false;
        if (next == number) next = std::max<uint64_t>(files_.highest(), number);
    }
    return false;
}

std::vector<RestoredMessage> MsgArea::recoverDeletions() {
    std::vector<RestoredMessage> restored;
    std::vector<std::string> leftovers = std::move(leftovers_);
    leftovers_.clear();
    // In the order of the message numbers, as the scan goes.
    std::sort(leftovers.begin(), leftovers.end(), [](const std::string& a, const std::string& b) {
        const uint32_t x = leftoverOf(a).number, y = leftoverOf(b).number;
        return x != y ? x < y : a < b;
    });
    const int dir = dirFd_.get();
    for (const std::string& taken : leftovers) {
        const Leftover left = leftoverOf(taken);
        if (left.kind != Leftover::Taken || anotherRunningSorvan(left.pid)) continue;
        const std::string journal = JOURNAL_PREFIX + taken.substr(std::strlen(TAKEN_PREFIX));
        std::string name;
        if (vouched(taken, journal, left.number)) {
            if (::unlinkat(dir, taken.c_str(), 0) == 0 || errno == ENOENT) ::unlinkat(dir, journal.c_str(), 0);
        } else if (restore(taken, left.number, name)) {
            ::unlinkat(dir, journal.c_str(), 0);
            restored.push_back({name, taken});
        }
    }
    // A journal without its taken file: the deletion never moved the file,
    // or had removed it.
    for (const std::string& journal : leftovers) {
        const Leftover left = leftoverOf(journal);
        if (left.kind != Leftover::Journal || anotherRunningSorvan(left.pid)) continue;
        const std::string taken = TAKEN_PREFIX + journal.substr(std::strlen(JOURNAL_PREFIX));
        struct stat st {};
        if (::fstatat(dir, taken.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
            ::unlinkat(dir, journal.c_str(), 0);
    }
    return restored;
}

}  // namespace

std::unique_ptr<AreaHandle> openMsgArea(const std::string& path, const AreaOptions& options, sorvan::Status& status) {
    FileDescriptor dirFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The listing reads a descriptor of its own; it is closed on every way
    // out, also when the listing runs out of memory.
    const int listed = dirFd.valid() ? ::fcntl(dirFd.get(), F_DUPFD_CLOEXEC, 0) : -1;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(listed >= 0 ? ::fdopendir(listed) : nullptr, ::closedir);
    if (!dir) {
        if (listed >= 0) ::close(listed);
        status = sorvan::Status::notFound("no readable directory");
        return nullptr;
    }
    MsgListing files;
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(dir.get())) {
        uint32_t number = messageNumberOf(entry->d_name);
        if (number == 0) {
            if (entry->d_name[0] == '.' && leftoverOf(entry->d_name).kind != Leftover::None)
                leftovers.emplace_back(entry->d_name);
            continue;
        }
        files.add(number, std::string_view(entry->d_name + std::strlen(entry->d_name) - 4, 4),
                  entry->d_type == DT_REG);
    }
    dir.reset();
    files.finish();
    return std::make_unique<MsgArea>(path, std::move(dirFd), std::move(files), std::move(leftovers), options);
}

}  // namespace sorvan::vellum
