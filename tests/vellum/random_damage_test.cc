// Randomized damage: valid bases made by the writer get bytes flipped,
// fields overwritten with hostile values, files cut short or extended, and
// every operation is driven over every number. Nothing may crash, hang or
// touch memory out of bounds (the sanitizer build checks the last), header
// strings stay terminated inside their arrays, text reads stay inside the
// count asked for, a deletion either does exactly its job or leaves the
// base as it was, every descriptor the library holds is close-on-exec
// (the program spawns an archiver later) and none outlives its handle. The seed is fixed, so a failure repeats; the trace
// names the round and the damage done.
#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_util.h"
#include "vellum/vellum.h"
#include "vellum/writer.h"

namespace sorvan::vellum::testing {
namespace {

namespace fs = std::filesystem;

// Source of all the randomness here. A single instance is passed by reference through the helpers,
// so each draw shifts the ones after it: adding, dropping or reordering a call changes every later
// round. mt19937_64 is fixed by the standard but uniform_int_distribution is not, so another
// standard library may draw other values from the same seed.
class Rng {
public:
    explicit Rng(uint64_t seed) : engine_(seed) {}
    // The result lies in 0 to n - 1. Zero is answered apart, because n - 1 would wrap to the
    // largest 64-bit value and open the full range.
    uint64_t below(uint64_t n) { return n == 0 ? 0 : std::uniform_int_distribution<uint64_t>(0, n - 1)(engine_); }
    bool percent(int p) { return below(100) < static_cast<uint64_t>(p); }
    uint8_t byte() { return static_cast<uint8_t>(below(256)); }
    template <typename T>
    const T& pick(const std::vector<T>& v) {
        // Needs a vector that is not empty: below(0) gives 0, and v[0] would then be out of
        // bounds. The reference is valid only as long as the vector, so a pick from a temporary
        // has to be copied at once.
        return v[below(v.size())];
    }

private:
    std::mt19937_64 engine_;
};

std::string randomText(Rng& rng, size_t maxLength) {
    // Control lines, well formed and not, and stray bytes. "\x01" stands apart from "FMPT" because
    // F is a hex digit and would be taken into the escape. The lone NUL needs the counted
    // constructor, as a "\0" literal would convert to an empty string.
    static const std::vector<std::string> pieces = {
        "Hello there.\r",
        "\x01INTL 1:2/3 4:5/6\r",
        "\x01"
        "FMPT 7\r",
        "\x01TOPT 65535\r",
        "\x01MSGID: 2:200/1 12345678\r",
        "AREA:ECHO\r",
        "SEEN-BY: 200/1 2\r",
        "\x01PATH: 200/1\r",
        "\x01INTL 99999:1/1 1:1/1\r",
        "\x01"
        "FMPT\r",
        "Line\r\n",
        std::string(1, '\0'),
        "\x8d",
        "\xff\xfe",
    };
    std::string text;
    size_t target = rng.below(maxLength + 1);
    // The target is a lower bound: a piece is added whole, so the text can end a few bytes beyond
    // maxLength.
    while (text.size() < target) {
        if (rng.percent(30)) {
            text += rng.pick(pieces);
        } else {
            text.push_back(static_cast<char>(rng.percent(80) ? 'a' + rng.below(26) : rng.byte()));
        }
    }
    return text;
}

std::string randomName(Rng& rng, size_t maxLength) {
    std::string s;
    size_t n = rng.below(maxLength + 1);
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(rng.percent(90) ? 'A' + rng.below(26) : rng.byte()));
    return s;
}

std::vector<WrittenMessage> randomMessages(Rng& rng) {
    std::vector<WrittenMessage> out(1 + rng.below(6));
    for (auto& m : out) {
        // Names of up to 45 and subjects of up to 90 bytes are longer than the 36 and 72 byte
        // fields of a *.MSG header, so the writer meets oversized input too.
        m.from = randomName(rng, 45);
        m.to = randomName(rng, 45);
        m.subject = randomName(rng, 90);
        m.orig = NetAddress{static_cast<uint16_t>(rng.below(5)), static_cast<uint16_t>(rng.below(1000)),
                            static_cast<uint16_t>(rng.below(1000)), static_cast<uint16_t>(rng.below(3))};
        m.dest = NetAddress{static_cast<uint16_t>(rng.below(5)), static_cast<uint16_t>(rng.below(1000)),
                            static_cast<uint16_t>(rng.below(1000)), static_cast<uint16_t>(rng.below(3))};
        m.attribute = static_cast<uint32_t>(rng.below(0x10000));
        // Days stop at 28 so that the date exists in every month. Years run from 1980 to 2079.
        m.written = wallClock(1980 + static_cast<int>(rng.below(100)), 1 + static_cast<int>(rng.below(12)),
                              1 + static_cast<int>(rng.below(28)), static_cast<int>(rng.below(24)),
                              static_cast<int>(rng.below(60)), static_cast<int>(rng.below(60)));
        // Half the messages have no arrival time; the others arrive up to 99999 seconds, a little
        // over a day, after they were written.
        m.arrived = rng.percent(50) ? 0 : m.written + static_cast<std::time_t>(rng.below(100000));
        m.text = randomText(rng, rng.percent(10) ? 20000 : 600);
        m.deleted = rng.percent(15);
    }
    return out;
}

// Reads little-endian, starting from the highest byte: 78 56 34 12 gives 0x12345678. The cast to
// uint8_t keeps a negative char from spreading its sign over the upper bits. Offsets come from
// damaged data, so a read that would pass the end yields 0.
uint32_t get32(const std::string& s, size_t at) {
    if (at + 4 > s.size()) return 0;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
    return v;
}

void put32(std::string& s, size_t at, uint32_t value) {
    // The string never grows: bytes that would fall behind its end are dropped. At offset 8 of a
    // 10-byte string, just the two low bytes are stored.
    for (size_t i = 0; i < 4 && at + i < s.size(); ++i) s[at + i] = static_cast<char>(value >> (8 * i));
}

void put16(std::string& s, size_t at, uint16_t value) {
    for (size_t i = 0; i < 2 && at + i < s.size(); ++i) s[at + i] = static_cast<char>(value >> (8 * i));
}

// Values that sit on the edges of the checks: zero, sign bits, all bits,
// the sizes of the base's files and their neighbours.
uint32_t hostileValue(Rng& rng, const std::vector<uint64_t>& sizes) {
    static const std::vector<uint32_t> fixed = {0,          1,          2,          75,         76,
                                                1023,       1024,       0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
                                                0xFFFFFFFE, 0xFFFFFFF8, 0xFFFFFF00, 0x00010000, 0x0000FFFF};
    switch (rng.below(3)) {
    case 0: return rng.pick(fixed);
    case 1: {
        uint64_t size = rng.pick(sizes);
        // From four below to four above a file's size: 1024 gives 1020 to 1028. For an empty file
        // the subtraction may wrap, and the cast turns -4 into 0xFFFFFFFC, which is one more edge
        // value.
        return static_cast<uint32_t>(size + rng.below(9) - 4);
    }
    default: return static_cast<uint32_t>(rng.below(0x100000000ull));
    }
}

// The files of an area: *.MSG files, or the JAM base's three files.
std::vector<std::string> areaFiles(const std::string& path, int type) {
    std::vector<std::string> out;
    if (type == TYPE_MSG) {
        // With the error code, a directory that cannot be opened gives an empty list instead of an
        // exception.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(path, ec))
            if (entry.is_regular_file()) out.push_back(entry.path().string());
    } else {
        for (const char* ext : {".jhr", ".jdt", ".jdx", ".JHR", ".JDT", ".JDX"})
            if (fs::is_regular_file(path + ext)) out.push_back(path + ext);
    }
    // Directory order is unspecified, and damage() picks a file by its index. Without the sort the
    // same seed could hit another file on another run.
    std::sort(out.begin(), out.end());
    return out;
}

std::string fileWithExtension(const std::vector<std::string>& files, const char* lower) {
    for (const auto& f : files) {
        std::string ext = f.substr(f.size() - 3);
        // Setting bit 0x20 lowers an ASCII letter, so "JHR" and "jhr" both match.
        for (auto& c : ext) c = static_cast<char>(c | 0x20);
        if (ext == lower) return f;
    }
    return "";
}

// Damages one file of the area; returns what it did, for the trace.
std::string damage(Rng& rng, const std::string& path, int type) {
    std::vector<std::string> files = areaFiles(path, type);
    // Also guards the picks below, which need at least one file and one size.
    if (files.empty()) return "no files";
    std::vector<uint64_t> sizes;
    for (const auto& f : files) sizes.push_back(fs::file_size(f));
    const std::string& file = rng.pick(files);
    std::string data = readFile(file);
    std::string what = fs::path(file).filename().string() + ": ";
    std::string jhr = type == TYPE_JAM ? readFile(fileWithExtension(files, "jhr")) : "";
    std::string jdx = type == TYPE_JAM ? readFile(fileWithExtension(files, "jdx")) : "";
    // The header offsets the index names, to aim at header fields.
    std::vector<size_t> headers;
    // An index record takes 8 bytes with the header offset in its second half, hence 4, 12, 20 and
    // so on. 0xFFFFFFFF marks a record without a header. Earlier damage may have left offsets far
    // outside the .jhr; get32 and put32 tolerate those.
    for (size_t at = 4; at + 4 <= jdx.size(); at += 8)
        if (get32(jdx, at) != 0xFFFFFFFF) headers.push_back(get32(jdx, at));

    // Values 4 to 6 all land in the default, so fields that hold offsets or lengths are aimed at
    // in three of seven cases.
    switch (rng.below(7)) {
    case 0: {  // flip bytes
        int count = 1 + static_cast<int>(rng.below(8));
        // The XOR mask is 1 to 255, never 0, so each flip changes its byte. Two flips may still
        // hit the same position.
        for (int i = 0; i < count && !data.empty(); ++i)
            data[rng.below(data.size())] ^= static_cast<char>(1 + rng.below(255));
        what += "flipped " + std::to_string(count) + " bytes";
        break;
    }
    case 1: {  // cut short
        // The full size can be drawn as well, which leaves the file as it was; 0 empties it.
        size_t size = rng.below(data.size() + 1);
        data.resize(size);
        what += "cut to " + std::to_string(size);
        break;
    }
    case 2: {  // extend
        size_t more = 1 + rng.below(300);
        bool zeros = rng.percent(50);
        for (size_t i = 0; i < more; ++i) data.push_back(zeros ? '\0' : static_cast<char>(rng.byte()));
        what += "extended by " + std::to_string(more) + (zeros ? " zeros" : " bytes");
        break;
    }
    case 3: {  // a hostile 32-bit value anywhere
        if (data.size() < 4) break;
        // The last start that leaves room for four bytes is size - 4, so a 4-byte file always gets
        // offset 0.
        size_t at = rng.below(data.size() - 3);
        uint32_t v = hostileValue(rng, sizes);
        put32(data, at, v);
        what += "value " + std::to_string(v) + " at " + std::to_string(at);
        break;
    }
    default: {  // a hostile value in a field that holds an offset or a length
        uint32_t v = hostileValue(rng, sizes);
        if (type == TYPE_MSG) {
            // Header fields of a *.MSG: the date, the 8 bytes at 176, the
            // string fields filled up to the brim.
            static const std::vector<std::string> dates = {
                "05 Mar 94  13:07:42",
                "Sat  5 Mar 94 13:07",
                "31 Feb 00  24:61:99",
                "00 Xyz 99  00:00:00",
                "99 Dec 79  23:59:59",
                std::string(20, '9'),
                "",
                "5 Mar 94 1:2",
            };
            switch (rng.below(3)) {
            case 0: {
                std::string d = rng.pick(dates);
                // The field is filled to exactly 20 bytes. Padding with 'X' leaves it without a
                // terminator, so a reader that trusts the NUL would run on into the next field.
                d.resize(20, rng.percent(50) ? '\0' : 'X');
                if (data.size() >= 164) data.replace(144, 20, d);
                what += "date '" + d.substr(0, d.find('\0')) + "'";
                break;
            }
            case 1:
                for (size_t at = 176; at < 184; at += 2) put16(data, at, static_cast<uint16_t>(v >> (at % 4 * 4)));
                what += "extra bytes " + std::to_string(v);
                break;
            default: {
                // Start and size of the sender, recipient, subject and date fields, in that order.
                size_t start = rng.pick(std::vector<size_t>{0, 36, 72, 144});
                size_t size = start == 72 ? 72 : start == 144 ? 20 : 36;
                // The random bytes are OR-ed with 1, so none of them can be NUL and the field is
                // full to its last byte.
                for (size_t i = start; i < start + size && i < data.size(); ++i)
                    data[i] = static_cast<char>(rng.percent(50) ? 'X' : rng.byte() | 1);
                what += "full field at " + std::to_string(start);
                break;
            }
            }
        } else if (file == fileWithExtension(files, "jdx") && !data.empty()) {
            // One record more than the file holds can be chosen. With 24 bytes the offsets are 4,
            // 12, 20 or 28, and put32 drops the write at 28.
            size_t at = rng.below(data.size() / 8 + 1) * 8 + 4;
            put32(data, at, v);
            what += "index offset " + std::to_string(v) + " at " + std::to_string(at);
        } else if (file == fileWithExtension(files, "jhr") && !headers.empty()) {
            size_t header = rng.pick(headers);
            uint32_t subfields = get32(jhr, header + 8);
            // SubfieldLen, Attribute, TxtOffset, TxtLen, a subfield's DatLen.
            std::vector<size_t> fields = {8, 52, 60, 64, 76 + 4};
            // Also aims anywhere in the subfield area, so the lengths of later subfields and their
            // contents are hit. The length may itself be damaged and huge; put32 then writes
            // nothing.
            if (subfields > 8) fields.push_back(76 + rng.below(subfields));
            size_t at = header + rng.pick(fields);
            put32(data, at, v);
            what += "header field " + std::to_string(v) + " at " + std::to_string(at);
        } else if (file == fileWithExtension(files, "jhr")) {
            // Reached when the index names no header at all, which leaves the fixed header at the
            // start of the file as the target.
            size_t at = rng.pick(std::vector<size_t>{0, 8, 12, 20});
            put32(data, at, v);
            what += "fixed header " + std::to_string(v) + " at " + std::to_string(at);
        } else {
            what += "untouched";
        }
        break;
    }
    }
    writeFile(file, data);
    return what;
}

// Contents by full path. Comparing two snapshots shows changed bytes as well as files that came or
// went.
std::map<std::string, std::string> snapshot(const std::string& path, int type) {
    std::map<std::string, std::string> out;
    for (const auto& f : areaFiles(path, type)) out[f] = readFile(f);
    return out;
}

size_t terminatedLength(const char* field, size_t size) {
    const void* nul = std::memchr(field, 0, size);
    // A field without a NUL reports its full size, which is what makes the EXPECT_LT checks in
    // readOne fail.
    return nul ? static_cast<size_t>(static_cast<const char*>(nul) - field) : size;
}

// The descriptors open in this process.
std::set<int> openDescriptors() {
    std::set<int> out;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return out;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        int fd = std::atoi(entry->d_name);
        // The listing contains the descriptor opendir itself uses. It is closed before the return,
        // so counting it would report a descriptor that no longer exists.
        if (fd != ::dirfd(dir)) out.insert(fd);
    }
    ::closedir(dir);
    return out;
}

// Every descriptor opened since `before` is close-on-exec.
void expectCloseOnExec(const std::set<int>& before) {
    for (int fd : openDescriptors()) {
        if (before.count(fd)) continue;
        int flags = ::fcntl(fd, F_GETFD);
        // The sign is tested first: a failed fcntl returns -1, which has every bit set and would
        // pass for close-on-exec.
        EXPECT_TRUE(flags >= 0 && (flags & FD_CLOEXEC)) << "descriptor " << fd << " survives exec";
    }
}

constexpr unsigned char GUARD = 0xA5;

// Reads `want` bytes at `offset` into a buffer with a guard zone behind it;
// nothing may be written into the guard, nor more counted than asked for.
void readTextChecked(MessageHandle& m, uint32_t offset, uint32_t want) {
    // Widened to size_t before the addition, so a count near the 32-bit limit cannot wrap into a
    // small buffer.
    std::vector<unsigned char> buffer(size_t{want} + 64, GUARD);
    uint32_t got = m.readMessage(nullptr, offset, want, reinterpret_cast<char*>(buffer.data()));
    // On a damaged base a refused read is a valid answer.
    if (got == READ_ERROR) return;
    EXPECT_LE(got, want);
    for (size_t i = want; i < buffer.size(); ++i) {
        if (buffer[i] != GUARD) {
            ADD_FAILURE() << "text read wrote behind its count at " << i;
            break;
        }
    }
}

void readOne(AreaHandle& area, uint32_t number, Rng& rng, const std::set<int>& descriptors) {
    auto m = area.openMessage(number);
    if (!m) return;
    // Checked while the message is open, so that descriptors held just for its lifetime are seen
    // too.
    expectCloseOnExec(descriptors);
    uint32_t length = m->textLength();
    MessageHeader h;
    // Filled with a byte that is not NUL, so a terminator found later must have been written by
    // the library. A zeroed struct would pass without that.
    std::memset(static_cast<void*>(&h), 'Z', sizeof h);
    if (m->readMessage(&h, 0, 0, nullptr) != READ_ERROR) {
        EXPECT_LT(terminatedLength(h.senderName, sizeof h.senderName), sizeof h.senderName);
        EXPECT_LT(terminatedLength(h.recipientName, sizeof h.recipientName), sizeof h.recipientName);
        EXPECT_LT(terminatedLength(h.subject, sizeof h.subject), sizeof h.subject);
        EXPECT_LT(terminatedLength(h.asciiDate, sizeof h.asciiDate), sizeof h.asciiDate);
        EXPECT_EQ(h.attribute >> 16, 0u);
    }
    // The whole text as the scan reads it, then pieces at random offsets.
    uint32_t whole = std::min<uint32_t>(length, 1u << 20);
    readTextChecked(*m, m->readPosition(), whole);
    // Offsets go up to 15 beyond the text's end, so reads that start inside and end outside, or
    // start outside, both occur. The sum is 64-bit because the length may be close to 2^32.
    for (int i = 0; i < 3; ++i)
        readTextChecked(*m, static_cast<uint32_t>(rng.below(uint64_t{length} + 16)),
                        static_cast<uint32_t>(rng.below(64)));
    // An offset this high wraps around if a start position of 16 or more is added to it in 32
    // bits.
    readTextChecked(*m, 0xFFFFFFF0u, 8);
    m->closeMessage();
    // The handle object outlives closeMessage, and must then answer with an error.
    EXPECT_EQ(m->readMessage(&h, 0, 0, nullptr), READ_ERROR);
}

// Positions where two equally long strings differ.
std::vector<size_t> differences(const std::string& a, const std::string& b) {
    std::vector<size_t> out;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) out.push_back(i);
    return out;
}

// A JAM deletion changes the .jhr in two places only: ModCounter and
// ActiveMsgs (bytes 8-15), and one header's Attribute (4 bytes).
void expectJamDeletion(const std::map<std::string, std::string>& before,
                       const std::map<std::string, std::string>& after) {
    // An ASSERT returns from this function only; deleteChecked and the loops above it carry on.
    ASSERT_EQ(before.size(), after.size());
    for (const auto& [file, data] : before) {
        const std::string& now = after.at(file);
        std::string ext = file.substr(file.size() - 3);
        for (auto& c : ext) c = static_cast<char>(c | 0x20);
        if (ext != "jhr") {
            EXPECT_EQ(now, data) << file << " changed by a deletion";
            continue;
        }
        ASSERT_EQ(now.size(), data.size());
        // The addition is in 32 bits, so a damaged counter of 0xFFFFFFFF is expected to become 0.
        EXPECT_EQ(get32(now, 8), get32(data, 8) + 1) << "ModCounter";
        uint32_t active = get32(data, 12);
        // A counter that damage has set to 0 must stay there and not wrap to 0xFFFFFFFF.
        EXPECT_EQ(get32(now, 12), active > 0 ? active - 1 : 0) << "ActiveMsgs";
        std::vector<size_t> changed = differences(data, now);
        std::vector<size_t> outside;
        for (size_t at : changed)
            if (at < 8 || at >= 16) outside.push_back(at);
        ASSERT_FALSE(outside.empty()) << "no header marked";
        // The positions are in ascending order, so a span below 4 puts them all within one 32-bit
        // field. For a header at 1024 the Attribute is at 1024 + 52 = 1076, and changes can fall
        // on 1076 to 1079.
        EXPECT_LT(outside.back() - outside.front(), 4u) << "more than one Attribute changed";
        // The first 1024 bytes are the fixed header, where no message header can lie.
        EXPECT_GE(outside.front(), 1024u);
    }
}

void deleteChecked(AreaHandle& area, const std::string& path, int type, uint32_t number) {
    auto before = snapshot(path, type);
    uint32_t count = area.messageCount();
    bool deleted = area.deleteMessage(number);
    auto after = snapshot(path, type);
    // Refusal is allowed for any number, valid or not, as long as neither the files nor the count
    // have moved.
    if (!deleted) {
        EXPECT_EQ(area.messageCount(), count);
        EXPECT_TRUE(after == before) << "a failed deletion of #" << number << " changed the base";
        return;
    }
    EXPECT_GE(number, 1u);
    EXPECT_LE(number, count);
    if (type == TYPE_JAM) {
        // The two formats differ here: a JAM area stops counting the deleted message at once,
        // while a *.MSG area keeps its count and loses one file.
        EXPECT_EQ(area.messageCount(), count - 1);
        expectJamDeletion(before, after);
    } else {
        EXPECT_EQ(area.messageCount(), count);
        EXPECT_EQ(after.size() + 1, before.size());
        // The remaining files must keep both name and contents; a file under a new name makes at()
        // throw.
        for (const auto& [file, data] : after) EXPECT_EQ(data, before.at(file)) << file;
    }
}

void driveArea(const std::string& path, int type, Rng& rng, const std::set<int>& descriptors) {
    AreaOptions options;
    options.lockWait = std::chrono::milliseconds(20);
    auto area = openArea(path, type, options);
    // Declining to open a damaged base is a valid outcome, and ends the round's work.
    if (!area) return;
    uint32_t count = area->messageCount();
    ASSERT_LT(count, 100000u);  // bounded by what the writer made
    // Starts at 0 and goes one past the count, so both invalid neighbours of the valid range are
    // tried.
    for (uint32_t n = 0; n <= count + 1; ++n) readOne(*area, n, rng, descriptors);
    int deletions = static_cast<int>(rng.below(3));
    // Draws from 0 to the old count + 1. A number may come up twice, and may lie beyond a count
    // that an earlier deletion has lowered.
    for (int i = 0; i < deletions; ++i) deleteChecked(*area, path, type, static_cast<uint32_t>(rng.below(count + 2)));
    // The count is asked for anew, because JAM deletions lower it.
    for (uint32_t n = 0; n <= area->messageCount() + 1; ++n) readOne(*area, n, rng, descriptors);
    area->closeArea();
    // A closed area must refuse further work although the handle still exists.
    EXPECT_FALSE(area->openMessage(1));
    EXPECT_FALSE(area->deleteMessage(1));
    // The base as the deletions left it opens and reads again.
    auto again = openArea(path, type, options);
    if (!again) return;
    for (uint32_t n = 1; n <= again->messageCount(); ++n) readOne(*again, n, rng, descriptors);
}

TEST(RandomDamageTest, NothingCrashesHangsOrReadsOutOfBounds) {
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    Rng rng(20240301);
    const auto start = std::chrono::steady_clock::now();
    const auto budget = std::chrono::seconds(4);
    // At least 60 rounds, more while the time budget lasts.
    auto more = [&](int rounds) {
        // The clock is read between rounds only, so a slow round can overrun the four seconds. On
        // a slow machine 60 rounds still run; a fast one stops at 400.
        return rounds < 60 || (rounds < 400 && std::chrono::steady_clock::now() - start < budget);
    };
    for (int rounds = 0; more(rounds); ++rounds) {
        ScratchDir dir;
        int type = rng.percent(50) ? TYPE_MSG : TYPE_JAM;
        std::string path;
        auto messages = randomMessages(rng);
        if (type == TYPE_MSG) {
            path = dir / "area";
            MsgWriteOptions options{rng.percent(50) ? MsgExtra::Stamps : MsgExtra::ZonesPoints, rng.percent(50),
                                    rng.percent(30)};
            // The base must be whole before the damage, so a writer error ends the test here.
            ASSERT_TRUE(writeMsgArea(path, messages, 1 + static_cast<uint32_t>(rng.below(3)), options).ok());
        } else {
            path = dir / "base";
            ASSERT_TRUE(writeJamBase(path, messages, JamWriteOptions{rng.percent(50), rng.percent(30)}).ok());
        }
        std::string trace = "round " + std::to_string(rounds) + (type == TYPE_MSG ? " msg" : " jam");
        int damages = 1 + static_cast<int>(rng.below(4));
        // Damages pile up: a later one reads the files as the earlier ones left them, and may aim
        // by offsets that are already wrong.
        for (int i = 0; i < damages; ++i) trace += "; " + damage(rng, path, type);
        SCOPED_TRACE(trace);
        // Taken after the base is written and before the library opens it, so what the test
        // process held already is not blamed on the library.
        const std::set<int> descriptors = openDescriptors();
        driveArea(path, type, rng, descriptors);
        // By now the handles local to driveArea are destroyed, including those of its early
        // returns, so the two sets must match exactly.
        EXPECT_EQ(openDescriptors(), descriptors) << "descriptors left open";
        // Stops at the first bad round, also when the failure came from an ASSERT inside a helper,
        // so the output shows one trace to follow.
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
}  // namespace sorvan::vellum::testing
