// vellum: the message-base library. Two area formats sit behind one
// interface: type 1, an FTS-0001 *.MSG directory, and type 2, a JAM base
// (the configured path had a leading '$', which the caller strips).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/status.h"

namespace sorvan::vellum {

// All bits set: the error result of readMessage.
inline constexpr uint32_t READ_ERROR = 0xFFFFFFFFu;

inline constexpr int TYPE_MSG = 1;  // *.MSG directory
inline constexpr int TYPE_JAM = 2;  // JAM base (path without extension)

struct NetAddress {
    uint16_t zone = 0;
    uint16_t net = 0;
    uint16_t node = 0;
    uint16_t point = 0;
};

// DOS packed date and time: date = day | month << 5 | (year - 1980) << 9;
// time = seconds / 2 | minute << 5 | hour << 11.
struct DosStamp {
    uint16_t date = 0;
    uint16_t time = 0;
};

// The header of one message as the scan sees it. Strings are always
// NUL-terminated within their arrays.
//
// A format may keep the zones and points apart from the rest of the header
// (*.MSG has them in kludge lines of the text): a header read then leaves
// addressesPending set, with the zone and point of both addresses as the
// header alone gives them, and MessageHandle::completeAddresses sets them.
// Nets and nodes are always final.
struct MessageHeader {
    uint32_t attribute = 0;  // FTS-0001 attribute bits 0-15
    char senderName[36] = {};
    char recipientName[36] = {};
    char subject[72] = {};
    NetAddress origin;
    NetAddress destination;
    DosStamp dateWritten;
    DosStamp dateArrived;
    char asciiDate[20] = {};        // FTS-0001 form, e.g. "05 Mar 94  13:07:42"
    bool addressesPending = false;  // zones and points not read yet
};

// The FTS-0001 attribute bits of MessageHeader::attribute, by bit number:
// the letter a topic line asks for the bit by ('\0': bit 10 has none), the
// words that describe it, and its name in the header of a copied message
// ("MsgXx2" and "Rcpt" carry no trailing blank, so a following name is
// joined to them; bit 8, local, is not shown).
struct AttributeBit {
    uint16_t mask;
    char letter;
    const char* words;
    const char* headerName;
};
inline constexpr int ATTRIBUTE_BIT_COUNT = 16;
inline constexpr AttributeBit ATTRIBUTE_BITS[ATTRIBUTE_BIT_COUNT] = {
    {1u << 0, 'P', "private", "Pvt "},
    {1u << 1, 'C', "crash", "Crash "},
    {1u << 2, 'R', "received", "Rec'd "},
    {1u << 3, 'S', "sent", "Sent "},
    {1u << 4, 'F', "file attached", "w/File "},
    {1u << 5, 'W', "in transit", "Frwd "},
    {1u << 6, 'O', "orphan", "Orphan "},
    {1u << 7, 'K', "kill when sent", "Kill "},
    {1u << 8, 'L', "local", ""},
    {1u << 9, 'H', "hold", "Hold "},
    {1u << 10, '\0', "bit 10", "MsgXx2"},
    {1u << 11, 'Z', "file request", "FReq "},
    {1u << 12, 'Q', "return receipt request", "RcptReq "},
    {1u << 13, 'T', "is a return receipt", "Rcpt"},
    {1u << 14, 'A', "audit request", "AudtReq "},
    {1u << 15, 'U', "file update request", "UpdReq "},
};

// The attribute bit that `letter` asks for; 0 for a character that names
// none.
constexpr uint16_t attributeMaskOfLetter(char letter) {
    if (letter == '\0') return 0;
    for (const AttributeBit& bit : ATTRIBUTE_BITS)
        if (bit.letter == letter) return bit.mask;
    return 0;
}

// The attribute bits that no letter names, so that no topic line asks for.
constexpr uint16_t attributesWithoutLetter() {
    uint16_t mask = 0;
    for (const AttributeBit& bit : ATTRIBUTE_BITS)
        if (bit.letter == '\0') mask = static_cast<uint16_t>(mask | bit.mask);
    return mask;
}

class MessageHandle {
public:
    virtual ~MessageHandle() = default;
    MessageHandle() = default;
    MessageHandle(const MessageHandle&) = delete;
    MessageHandle& operator=(const MessageHandle&) = delete;

    // Fills `header` when given, and copies up to `textBytes` bytes of the
    // text starting at `textOffset` into `text` when given. Returns the number
    // of text bytes copied, or READ_ERROR (status() then says why).
    virtual uint32_t readMessage(MessageHeader* header, uint32_t textOffset, uint32_t textBytes, char* text) = 0;
    // Offset of the text for the next read (0 for a fresh message).
    virtual uint32_t readPosition() = 0;
    // The next read starts at the text's start again, as in a fresh
    // message; false when the format cannot.
    virtual bool rewind() { return false; }
    // Closes the file the message is read from when every byte a read can
    // ask for is held in memory (the reads then go on from there); false
    // when it is still needed.
    virtual bool releaseFile() { return false; }
    // Length of the message text in bytes.
    virtual uint32_t textLength() = 0;
    // Releases the message; the handle is not used afterwards.
    virtual void closeMessage() = 0;
    // Sets the zones and points of `header`, as read by this handle, when
    // they are pending, and clears addressesPending. False, with the header
    // unchanged, when they cannot be read (status() then says why).
    virtual bool completeAddresses(MessageHeader&) { return true; }
    // The MSGID that the format keeps apart from the text, as the last
    // header read found it (a JAM base keeps it in a subfield); empty when
    // there is none there (a *.MSG message has it in a kludge line).
    virtual std::string_view storedMessageId() const { return {}; }
    // The control lines the base keeps apart from the text (a JAM header's
    // FTSKLUDGE subfields: "CHRS: CP866 2", ...), without their ^A, in the
    // order stored. None for a *.MSG message, whose control lines are in
    // its text.
    virtual std::vector<std::string> controlLines() { return {}; }

    // What the last failed read found damaged; ok while nothing failed.
    const sorvan::Status& status() const { return status_; }

protected:
    sorvan::Status status_;
};

// A topic file that received a copy of a message about to be deleted, and
// its size once that copy was written to it (and pushed to the disk).
struct CopyRecord {
    std::string path;
    uint64_t size = 0;
};

// What a deletion is for: the copies of the message. Its journal keeps
// them, and a deletion cut off before it ended is finished on the next
// run only when each copy is still there whole; else the message is put
// back. No copies: the message goes without one.
struct DeletionRecord {
    std::vector<CopyRecord> copies;
};

// A message file that a deletion, cut off before it ended, had moved to a
// private name and that recovery put back: `restored` is its name now,
// `taken` the private name it had.
struct RestoredMessage {
    std::string restored;
    std::string taken;
};

// The steps of a deletion, for tests that stop one there as a kill would.
enum class DeletionStep {
    JournalWritten,  // *.MSG and JAM: the journal is on the disk, nothing else done
    Renamed,         // *.MSG: the file is under its private name
    Compared,        // *.MSG: the file was compared with the one read
    Unlinked,        // *.MSG: the file is removed, the journal not yet
    HeaderMarked,    // JAM: the message header says deleted, the counters not yet
    CountersWritten, // JAM: the counters are written, the journal not yet removed
};

class AreaHandle {
public:
    virtual ~AreaHandle() = default;
    AreaHandle() = default;
    AreaHandle(const AreaHandle&) = delete;
    AreaHandle& operator=(const AreaHandle&) = delete;

    // Number of messages; numbers run from 1 to it. Live: a JAM deletion
    // lowers it by one. A JAM base counts its messages when first asked.
    virtual uint32_t messageCount() const = 0;
    // True when message `number` is there (1 to messageCount()); cheaper
    // than the count where the area numbers its messages as they are
    // reached.
    virtual bool hasMessage(uint32_t number) { return number >= 1 && number <= messageCount(); }
    // Returns null when the number cannot be opened (missing, damaged);
    // status() then says why.
    virtual std::unique_ptr<MessageHandle> openMessage(uint32_t number) = 0;
    // Tells the area whether the text of nearly every message will be read
    // after its header: a format that keeps the two together may then read
    // them at once. Only the speed depends on it.
    virtual void expectTexts(bool) {}
    // Tells the area whether a deletion may follow a message read (true
    // until told otherwise). An area told that none follows may read less
    // of each file and then refuses a deletion.
    virtual void expectDeletions(bool) {}
    // Deletes message `number`, which must have been opened in this area,
    // and lately: a format may remember only the last few messages opened
    // (the scan deletes the message it has just read). Only what was read
    // is deleted. Returns false when the deletion could not be carried out
    // (locked base, file not removable, bad number, the message changed
    // since it was read, a copy in `record` that is not there); the
    // message is then kept, and deleteStatus() says why. A journal naming
    // the message and `record`'s copies is on the disk before anything
    // changes, and removed once the deletion is done.
    virtual bool deleteMessage(uint32_t number, const DeletionRecord& record = {}) = 0;
    // Finishes or undoes the deletions that a run cut off (killed, crashed,
    // lost power) left half done, by their journals; to be called before
    // the area is scanned. A *.MSG file whose journal vouches that it is
    // the file that was read and that each of its copies is still whole is
    // removed; any other is put back under its old name, or under the next
    // number after the area's highest when that name is taken, and
    // returned. Deletions of another running process of this program are
    // left alone. A JAM base gets its ActiveMsgs recounted when a deletion
    // was cut between its two writes.
    virtual std::vector<RestoredMessage> recoverDeletions() { return {}; }
    // Releases the area; the handle is not used afterwards.
    virtual void closeArea() = 0;

    // Why the last openMessage returned null; ok while none did.
    const sorvan::Status& status() const { return status_; }
    // Why the last deleteMessage failed; ok when it did not, or when the
    // area cannot tell.
    const sorvan::Status& deleteStatus() const { return deleteStatus_; }

protected:
    sorvan::Status status_;
    sorvan::Status deleteStatus_;
};

// Tuning of an opened area; the defaults are what the program uses.
struct AreaOptions {
    // How long a JAM deletion waits for the base's lock before it fails.
    std::chrono::milliseconds lockWait{2000};
    // Tests only: called by a deletion after each step; false stops the
    // deletion there as a kill would, nothing cleaned up (the deletion
    // then fails).
    std::function<bool(DeletionStep)> deletionStep;
};
// Opens an area. `path` has no leading '$'. Returns null when the area
// cannot be opened; `status`, when given, then says why.
std::unique_ptr<AreaHandle> openArea(const std::string& path, int type, const AreaOptions& options = {},
                                     sorvan::Status* status = nullptr);

// Nonzero when an area of the given type exists at `path`.
int areaExists(int type, const std::string& path);

}  // namespace sorvan::vellum
