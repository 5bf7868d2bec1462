// Tested by tests/vellum/area_test.cc (each base it reads is written here),
// lock_test.cc, write_fault_test.cc and interop_test.cc.
#include "vellum/writer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

#include "support/coding.h"
#include "support/durable.h"
#include "support/paths.h"
#include "support/text.h"
#include "vellum/base.h"
#include "vellum/dates.h"
#include "vellum/jam_format.h"
#include "vellum/msg_format.h"

namespace sorvan::vellum {

namespace {

using sorvan::Status;

// `message`, with the system's reason when errno holds one.
Status failure(const std::string& message) {
    // The reason comes from whatever errno holds at this moment, so callers clear it before their
    // system calls; a stale value would add an unrelated reason.
    return Status::ioError(message + (errno ? std::string(": ") + std::strerror(errno) : std::string()));
}

// An arrival time of 0 means none was given, and the written time then serves for both.
std::time_t arrivalOf(const WrittenMessage& m) { return m.arrived != 0 ? m.arrived : m.written; }

// A fixed-size NUL-terminated field: the string cut to size - 1 bytes.
void appendField(std::string& out, const std::string& value, size_t size) {
    // With size 36, a 40-character name keeps its first 35 characters and gets one NUL, and a
    // short one is padded with NULs, so the field is exactly 36 bytes and later offsets hold. The
    // size must be at least 1, as size - 1 would wrap at 0.
    std::string field = value.substr(0, size - 1);
    field.resize(size, '\0');
    out += field;
}

// Gives "1:2/3.4", or "1:2/3" when the point is 0; a zero zone, net or node is still written.
std::string addressText(const NetAddress& a) {
    std::string s = std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
    if (a.point != 0) s += "." + std::to_string(a.point);
    return s;
}

// An address of four zeros counts as absent: jamRecordOf then writes no address subfield, and
// buildAppendix takes a message without a destination for echomail.
bool isSet(const NetAddress& a) { return a.zone || a.net || a.node || a.point; }

Status writeWholeFile(const std::string& path, const std::string& data) {
    errno = 0;
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.valid()) return failure("cannot create " + path);
    if (!writeAt(fd.get(), 0, data.data(), data.size())) return failure("cannot write " + path);
    // A delayed write error may surface only at close, so its result is checked. release() gives
    // up ownership first, so the destructor does not close the descriptor again.
    if (::close(fd.release()) != 0) return failure("cannot write " + path);
    return Status();
}

Status makeDirectories(const std::string& dir) {
    if (dir.empty() || sorvan::directoryExists(dir)) return Status();
    size_t slash = dir.find_last_of('/');
    // Parents are made first: "a/b/c" recurses to "a/b" and then "a". The slash > 0 test ends the
    // recursion at the root for a path like "/a".
    if (slash != std::string::npos && slash > 0) {
        Status parent = makeDirectories(dir.substr(0, slash));
        if (!parent.ok()) return parent;
    }
    errno = 0;
    // EEXIST is success, since the directory may have appeared after the check above. It also
    // covers a trailing slash: for "a/b/" the recursion has already made "a/b".
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return failure("cannot create directory " + dir);
    return Status();
}

// ---- *.MSG ----

std::string msgText(const WrittenMessage& m, const MsgWriteOptions& options) {
    if (!options.addressKludges) return m.text;
    std::string kludges;
    // INTL needs both zones, and one already present in the text wins. It names the destination
    // first and has no points, which go into FMPT and TOPT: from 5:6/7 to 1:2/3.4 the lines are
    // "INTL 1:2/3 5:6/7" and "TOPT 4", each behind ^A.
    if (m.orig.zone && m.dest.zone && m.text.find("\x01INTL") == std::string::npos) {
        NetAddress d = m.dest, o = m.orig;
        d.point = o.point = 0;
        kludges += "\x01INTL " + addressText(d) + " " + addressText(o) + "\r";
    }
    if (m.orig.point && m.text.find("\x01"
                                    "FMPT") == std::string::npos)
        kludges +=
            "\x01"
            "FMPT " +
            std::to_string(m.orig.point) + "\r";
    if (m.dest.point && m.text.find("\x01TOPT") == std::string::npos)
        kludges += "\x01TOPT " + std::to_string(m.dest.point) + "\r";
    return kludges + m.text;
}

// Builds the file by appending alone, so the order of the calls is the layout in msg_format.h: the
// four strings fill bytes 0 to 163, the 16-bit fields run up to HEADER_SIZE, and the text follows
// at once. Leaving out or swapping a field shifts or mixes up what readers find at the fixed
// offsets.
std::string msgFile(const WrittenMessage& m, const MsgWriteOptions& options) {
    using namespace msgfmt;
    CalendarTime written = calendarOfWallClock(m.written);
    CalendarTime arrived = calendarOfWallClock(arrivalOf(m));
    std::string out;
    appendField(out, m.from, FROM_SIZE);
    appendField(out, m.to, TO_SIZE);
    appendField(out, m.subject, SUBJECT_SIZE);
    appendField(out, formatFtsDate(written), DATE_TIME_SIZE);
    appendFixed16(out, 0);  // timesRead
    appendFixed16(out, m.dest.node);
    appendFixed16(out, m.orig.node);
    appendFixed16(out, 0);  // cost
    appendFixed16(out, m.orig.net);
    appendFixed16(out, m.dest.net);
    // The same 8 bytes hold either stamps or zones and points. With stamps, zones and points reach
    // the file only through kludge lines, either those msgText adds or those already in the text.
    if (options.extra == MsgExtra::Stamps) {
        DosStamp w = dosStampOf(written), a = dosStampOf(arrived);
        appendFixed16(out, w.date);
        appendFixed16(out, w.time);
        appendFixed16(out, a.date);
        appendFixed16(out, a.time);
    } else {
        appendFixed16(out, m.dest.zone);
        appendFixed16(out, m.orig.zone);
        appendFixed16(out, m.dest.point);
        appendFixed16(out, m.orig.point);
    }
    appendFixed16(out, 0);  // replyTo
    appendFixed16(out, static_cast<uint16_t>(m.attribute & 0xFFFF));
    appendFixed16(out, 0);  // nextReply
    out += msgText(m, options);
    // Readers take the text up to the first NUL, so this one ends it; a NUL inside m.text would
    // end it earlier.
    out.push_back('\0');
    return out;
}

// ---- JAM ----

void appendSubfield(std::string& out, uint16_t id, std::string_view data) {
    // The id takes 16 bits, a zero word follows, then the 32-bit data length and the bare data
    // without NUL or padding: "abc" takes 8 + 3 = 11 bytes.
    appendFixed16(out, id);
    appendFixed16(out, 0);
    appendFixed32(out, static_cast<uint32_t>(data.size()));
    out.append(data);
}

// One message split for the base: the subfields go behind its header in the .jhr, the text into
// the .jdt. A CRC stays NO_HEADER when no MSGID or REPLY line was turned into a subfield.
struct JamRecord {
    std::string subfields;
    std::string text;
    uint32_t msgidCrc = jamfmt::NO_HEADER;
    uint32_t replyCrc = jamfmt::NO_HEADER;
};

// Walks the text line by line and sends each line to the control subfields, to the tail or back
// into the text. Address and name subfields come first and do not depend on the options.
JamRecord jamRecordOf(const WrittenMessage& m, const JamWriteOptions& options) {
    using namespace jamfmt;
    JamRecord r;
    std::string control;
    if (isSet(m.orig)) appendSubfield(r.subfields, SF_OADDRESS, addressText(m.orig));
    if (isSet(m.dest)) appendSubfield(r.subfields, SF_DADDRESS, addressText(m.dest));
    // The cuts at 35 and 71 characters leave room for the NUL in the 36 and 72 byte arrays of
    // MessageHeader.
    appendSubfield(r.subfields, SF_SENDERNAME, m.from.substr(0, 35));
    appendSubfield(r.subfields, SF_RECEIVERNAME, m.to.substr(0, 35));
    appendSubfield(r.subfields, SF_SUBJECT, m.subject.substr(0, 71));
    // The text keeps its control lines here, and both CRCs stay NO_HEADER.
    if (!options.kludgesToSubfields) {
        r.text = m.text;
        return r;
    }
    std::string tail;  // SEEN-BY and PATH come after the kludges
    std::string_view text(m.text);
    bool first = true;
    while (!text.empty()) {
        size_t end = text.find('\r');
        // A last line without CR makes find return npos, and both views then take the rest. For
        // "ab\rcd" the first round has the line "ab" and removes "ab\r", the second takes "cd". At
        // least one byte goes each round, so the loop ends.
        std::string_view line = text.substr(0, end);
        std::string_view withEnd = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
        text.remove_prefix(withEnd.size());
        bool firstLine = first;
        first = false;
        // Only the very first line can be the area tag; a later line starting the same way is kept
        // as ordinary text.
        if (firstLine && line.starts_with("AREA:")) continue;
        if (line.starts_with("SEEN-BY: ")) {
            appendSubfield(tail, SF_SEENBY2D, line.substr(9));
            continue;
        }
        // Ordinary lines keep their CR, or the lack of one at the end, so the body is stored byte
        // for byte.
        if (!line.starts_with('\x01')) {
            r.text.append(withEnd);
            continue;
        }
        std::string_view k = line.substr(1);
        // The CRC covers the same bytes as the subfield, without the prefix. With several MSGID
        // lines each gets a subfield, but the header's CRC is that of the last.
        if (k.starts_with("MSGID: ")) {
            appendSubfield(control, SF_MSGID, k.substr(7));
            r.msgidCrc = crcLowerCase(k.substr(7));
        } else if (k.starts_with("REPLY: ")) {
            appendSubfield(control, SF_REPLYID, k.substr(7));
            r.replyCrc = crcLowerCase(k.substr(7));
        } else if (k.starts_with("PID: ")) {
            appendSubfield(control, SF_PID, k.substr(5));
        } else if (k.starts_with("Via ")) {
            appendSubfield(control, SF_TRACE, k.substr(4));
        } else if (k.starts_with("FLAGS ")) {
            appendSubfield(control, SF_FLAGS, k.substr(6));
        } else if (k.starts_with("TZUTC: ")) {
            appendSubfield(control, SF_TZUTCINFO, k.substr(7));
        } else if (k.starts_with("PATH: ")) {
            appendSubfield(tail, SF_PATH2D, k.substr(6));
        } else if (k.starts_with("INTL ") || k.starts_with("FMPT") || k.starts_with("TOPT")) {
            // Carried by the address subfields.
        } else {
            // Other control lines are stored whole, name included, with only the ^A removed.
            appendSubfield(control, SF_FTSKLUDGE, k);
        }
    }
    r.subfields += control + tail;
    return r;
}

// Local time expressed as a wall-clock count, the same kind of value as the message times: at
// 13:00 local time it reads back as 13:00.
uint32_t nowWallClock() {
    std::time_t now = std::time(nullptr);
    return static_cast<uint32_t>(wallClockOf(calendarOfLocal(now)));
}

std::string fixedHeader(uint32_t created, uint32_t modCounter, uint32_t active, uint32_t baseNumber) {
    using namespace jamfmt;
    std::string out;
    appendFixed32(out, SIGNATURE);
    appendFixed32(out, created);
    appendFixed32(out, modCounter);
    appendFixed32(out, active);
    appendFixed32(out, 0xFFFFFFFFu);  // PasswordCRC: no password
    appendFixed32(out, baseNumber);
    // The bytes behind the six fields are reserved and stay zero; the first message header starts
    // right after them.
    out.resize(FIXED_HEADER_SIZE, '\0');
    return out;
}

// Headers, texts and index records of `messages`, placed behind existing
// files of the given sizes.
struct JamAppendix {
    std::string jhr, jdt, jdx;
    // Counts the messages not marked deleted; a deleted one still gets its header, text and index
    // record, and uses up a number.
    uint32_t active = 0;
};

// Works in memory only, so a failure here leaves the files untouched. `out` must come in empty,
// because offsets are the old file size plus what it holds so far: with a .jdt of 500 bytes and a
// first text of 120, the texts start at 500 and 620.
Status buildAppendix(const std::vector<WrittenMessage>& messages, const JamWriteOptions& options, uint64_t jhrSize,
                     uint64_t jdtSize, uint32_t firstNumber, JamAppendix& out) {
    using namespace jamfmt;
    uint32_t number = firstNumber;
    for (const WrittenMessage& m : messages) {
        JamRecord r = jamRecordOf(m, options);
        uint64_t headerOffset = jhrSize + out.jhr.size();
        uint64_t textOffset = jdtSize + out.jdt.size();
        // Offsets are stored in 32 bits. The sums are made in 64 bits, so they cannot wrap before
        // the comparison.
        if (headerOffset + MESSAGE_HEADER_SIZE + r.subfields.size() > 0xFFFFFFFFu ||
            textOffset + r.text.size() > 0xFFFFFFFFu) {
            errno = 0;
            return failure("JAM base would exceed 4 GiB");
        }
        uint32_t attribute = jamAttributeOf(m.attribute) | (isSet(m.dest) ? MSG_TYPENET : MSG_TYPEECHO);
        if (m.deleted) attribute |= MSG_DELETED;
        else ++out.active;
        std::string& h = out.jhr;
        // The appends follow the on-disk field order and must add up to MESSAGE_HEADER_SIZE,
        // because the subfields start directly behind.
        appendFixed32(h, SIGNATURE);
        appendFixed16(h, 1);  // revision
        appendFixed16(h, 0);
        appendFixed32(h, static_cast<uint32_t>(r.subfields.size()));
        appendFixed32(h, 0);  // TimesRead
        appendFixed32(h, r.msgidCrc);
        appendFixed32(h, r.replyCrc);
        appendFixed32(h, 0);  // ReplyTo
        appendFixed32(h, 0);  // Reply1st
        appendFixed32(h, 0);  // ReplyNext
        appendFixed32(h, static_cast<uint32_t>(m.written));
        appendFixed32(h, 0);  // DateReceived
        appendFixed32(h, static_cast<uint32_t>(arrivalOf(m)));
        appendFixed32(h, number++);
        appendFixed32(h, attribute);
        appendFixed32(h, 0);  // Attribute2
        appendFixed32(h, static_cast<uint32_t>(textOffset));
        appendFixed32(h, static_cast<uint32_t>(r.text.size()));
        appendFixed32(h, 0xFFFFFFFFu);  // PasswordCRC
        appendFixed32(h, 0);            // Cost
        h += r.subfields;
        out.jdt += r.text;
        // An index record is the CRC of the recipient and the offset of the header, 8 bytes in
        // all. The name is cut at 35 characters as in its subfield, so both describe the same
        // string.
        appendFixed32(out.jdx, crcLowerCase(m.to.substr(0, 35)));
        appendFixed32(out.jdx, static_cast<uint32_t>(headerOffset));
    }
    return Status();
}

std::string extension(const char* lower, bool upper) { return upper ? sorvan::upperCopy(lower) : lower; }

}  // namespace

std::time_t wallClock(int year, int month, int day, int hour, int minute, int second) {
    return wallClockOf(CalendarTime{year, month, day, hour, minute, second});
}

Status writeMsgArea(const std::string& dir, const std::vector<WrittenMessage>& messages, uint32_t firstNumber,
                    const MsgWriteOptions& options) {
    if (Status made = makeDirectories(dir); !made.ok()) return made;
    uint32_t number = firstNumber;
    for (const WrittenMessage& m : messages) {
        // The number advances for deleted messages too: three messages from 1 with the second
        // deleted leave files 1 and 3.
        std::string path = dir + "/" + std::to_string(number++) + (options.upperCaseNames ? ".MSG" : ".msg");
        if (m.deleted) {
            errno = 0;
            // A file that an earlier write left under this number is removed; none being there is
            // fine.
            if (::unlink(path.c_str()) != 0 && errno != ENOENT) return failure("cannot remove " + path);
            continue;
        }
        if (Status written = writeWholeFile(path, msgFile(m, options)); !written.ok()) return written;
        // The file's modification time carries the arrival time. It is set after the file is
        // written and closed, since writing would replace it with the present time.
        std::time_t arrived = localTimeStampOf(calendarOfWallClock(arrivalOf(m)));
        struct utimbuf times {
            arrived, arrived
        };
        errno = 0;
        if (::utime(path.c_str(), &times) != 0) return failure("cannot stamp " + path);
    }
    return Status();
}

// Writes a complete new base, numbered from 1, and replaces the contents of files already there
// under these names. Everything is built before the first file is opened.
Status writeJamBase(const std::string& basePath, const std::vector<WrittenMessage>& messages,
                    const JamWriteOptions& options) {
    size_t slash = basePath.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        if (Status made = makeDirectories(basePath.substr(0, slash)); !made.ok()) return made;
    }
    JamAppendix a;
    if (Status built = buildAppendix(messages, options, jamfmt::FIXED_HEADER_SIZE, 0, 1, a); !built.ok()) return built;
    std::string jhr = fixedHeader(nowWallClock(), static_cast<uint32_t>(messages.size()), a.active, 1) + a.jhr;
    bool upper = options.upperCaseNames;
    // The .jlr has no content and is created empty. The pointers refer to strings of this
    // function, which outlive the loop.
    const std::pair<const char*, const std::string*> files[] = {
        {".jhr", &jhr}, {".jdt", &a.jdt}, {".jdx", &a.jdx}, {".jlr", nullptr}};
    for (const auto& [name, bytes] : files) {
        Status written = writeWholeFile(basePath + extension(name, upper), bytes ? *bytes : std::string());
        if (!written.ok()) return written;
    }
    return Status();
}

Status appendJamBase(const std::string& basePath, const std::vector<WrittenMessage>& messages,
                     const JamWriteOptions& options) {
    using namespace jamfmt;
    errno = 0;
    std::string paths[3] = {findWithExtension(basePath, "jhr"), findWithExtension(basePath, "jdt"),
                            findWithExtension(basePath, "jdx")};
    FileDescriptor fds[3];
    uint64_t sizes[3] = {};
    for (int i = 0; i < 3; ++i) {
        if (paths[i].empty()) return failure("no JAM base at " + basePath);
        fds[i] = FileDescriptor(::open(paths[i].c_str(), O_RDWR | O_CLOEXEC));
        struct stat st {};
        if (!fds[i].valid() || ::fstat(fds[i].get(), &st) != 0) return failure("cannot open " + paths[i]);
        sizes[i] = static_cast<uint64_t>(st.st_size);
    }
    // With l_start left at 0 this covers the first byte of the .jhr. Such a lock belongs to the
    // process, and closing any descriptor of that file in the process drops it, so the file must
    // not be opened and closed elsewhere meanwhile.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    int tries = 0;
    while (::fcntl(fds[0].get(), F_SETLK, &lock) != 0) {
        // Up to 100 waits of 20 ms, about 2 seconds, before giving up.
        if (++tries > 100) return failure("JAM base is locked");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The work sits in a lambda so that each early return still passes the unlock below.
    const Status appended = [&]() -> Status {
        uint8_t raw[FIXED_HEADER_SIZE];
        if (sizes[0] < FIXED_HEADER_SIZE || !readAt(fds[0].get(), 0, raw, sizeof raw)) return failure("short .jhr");
        std::span<uint8_t> fh(raw, sizeof raw);
        if (decodeFixed32(fh, FH_SIGNATURE) != SIGNATURE) return failure("not a JAM base");
        // New numbers go on after the whole index records: base number 1 and an 80-byte .jdx with
        // 8-byte records give 11.
        uint32_t first = decodeFixed32(fh, FH_BASE_MSG_NUM) + static_cast<uint32_t>(sizes[2] / INDEX_RECORD_SIZE);
        JamAppendix a;
        if (Status built = buildAppendix(messages, options, sizes[0], sizes[1], first, a); !built.ok()) return built;
        // Texts go first, then headers, and the index last, so a failure before the index write
        // leaves only bytes that no index record points to. The index offset is rounded down to a
        // whole record: with 83 bytes the write starts at 80, over the incomplete record, in step
        // with the numbering above.
        if (!writeAt(fds[1].get(), sizes[1], a.jdt.data(), a.jdt.size()) ||
            !writeAt(fds[0].get(), sizes[0], a.jhr.data(), a.jhr.size()) ||
            !writeAt(fds[2].get(), sizes[2] - sizes[2] % INDEX_RECORD_SIZE, a.jdx.data(), a.jdx.size()))
            return failure("cannot write JAM base");
        // fh is a view of raw, so these changes are what the next write stores. The modification
        // counter rises by one per call, however many messages were added.
        putFixed32(fh, FH_ACTIVE_MSGS, decodeFixed32(fh, FH_ACTIVE_MSGS) + a.active);
        putFixed32(fh, FH_MOD_COUNTER, decodeFixed32(fh, FH_MOD_COUNTER) + 1);
        if (!writeAt(fds[0].get(), 0, raw, sizeof raw)) return failure("cannot write .jhr");
        for (auto& fd : fds) (void)syncFile(fd.get());
        return Status();
    }();
    lock.l_type = F_UNLCK;
    ::fcntl(fds[0].get(), F_SETLK, &lock);
    return appended;
}

}  // namespace sorvan::vellum
