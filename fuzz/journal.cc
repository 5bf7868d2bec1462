// libFuzzer target: the deletion journal decoder, and the recovery of a
// *.MSG area that a cut-off deletion left with a taken file and a journal.
//
// Byte 0 holds the flags, byte 1 picks N; the rest is first decoded as a
// journal, and one that decodes must encode back to the same bytes. Then a
// small area is laid out in the scratch directory: 1.msg and 3.msg (and
// 2.msg, by a flag), a taken file for message N as a deletion leaves it,
// and a journal beside it. The journal is either the rest of the input as
// it is, or a true journal of the taken file and its copies, edited by the
// rest of the input (field, change) pair by pair and encoded again. Files
// may change after the journal was written. Recovery then runs, and the
// result is checked: every other message file is as it was and the
// journal is gone; the taken file is removed only when the journal
// vouches for it (it decodes, names the number and the file's identity,
// and its copies are still whole), and then for sure; else it is put back
// under a free number with its bytes and reported.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "fuzz/fuzz_support.h"
#include "support/crc32.h"
#include "vellum/journal.h"
#include "vellum/vellum.h"

namespace {

using sorvan::vellum::DeletionJournal;
using sorvan::vellum::JournalCopy;

using sorvan::fuzz::check;

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeWhole(const std::string& path, const std::string& bytes, std::ios::openmode mode = std::ios::trunc) {
    std::ofstream out(path, std::ios::binary | std::ios::out | mode);
    out << bytes;
    check(static_cast<bool>(out));
}

// The decoder on its own: what decodes is canonical.
void decodeAndEncode(const uint8_t* data, size_t size) {
    DeletionJournal journal;
    if (!sorvan::vellum::decodeJournal(sorvan::vellum::Bytes(data, size), journal)) return;
    for (const JournalCopy& copy : journal.copies)
        check(copy.tailLength <= JournalCopy::TAIL_BYTES && copy.tailLength <= copy.size);
    const std::string again = sorvan::vellum::encodeJournal(journal);
    check(again.size() == size && std::memcmp(again.data(), data, size) == 0);
}

// The recovery's rule for one copy, restated.
bool copyWhole(const JournalCopy& copy) {
    struct stat st {};
    if (::stat(copy.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (static_cast<uint64_t>(st.st_dev) != copy.device || static_cast<uint64_t>(st.st_ino) != copy.inode) return false;
    if (static_cast<uint64_t>(st.st_size) < copy.size) return false;
    const std::string bytes = readWhole(copy.path);
    if (bytes.size() < copy.size) return false;
    const auto* end = reinterpret_cast<const uint8_t*>(bytes.data()) + copy.size;
    return sorvan::crc32(end - copy.tailLength, copy.tailLength) == copy.tailCrc;
}

// True when `bytes`, as the journal of the taken file of `number` whose
// status is `st`, vouches that the file may go.
bool vouches(const std::string& bytes, uint32_t number, const struct stat& st) {
    DeletionJournal j;
    if (!sorvan::vellum::decodeJournal(
            sorvan::vellum::Bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), j))
        return false;
    if (j.kind != sorvan::vellum::JournalKind::MsgFile || j.number != number) return false;
    using namespace sorvan::vellum;
    if (j.target[T_DEVICE] != static_cast<uint64_t>(st.st_dev) ||
        j.target[T_INODE] != static_cast<uint64_t>(st.st_ino) ||
        j.target[T_SIZE] != static_cast<uint64_t>(st.st_size) ||
        j.target[T_WRITTEN_SECONDS] != static_cast<uint64_t>(st.st_mtim.tv_sec) ||
        j.target[T_WRITTEN_NANOSECONDS] != static_cast<uint64_t>(st.st_mtim.tv_nsec))
        return false;
    for (const JournalCopy& copy : j.copies)
        if (!copyWhole(copy)) return false;
    return true;
}

JournalCopy copyOf(const std::string& path) {
    sorvan::vellum::CopyRecord record{path, readWhole(path).size()};
    JournalCopy copy;
    std::string why;
    check(sorvan::vellum::takeCopy(record, copy, why));
    return copy;
}

// One edit of a true journal: `field` picks what, `change` how.
void edit(DeletionJournal& j, uint8_t field, uint8_t change, const std::string& root) {
    const auto delta = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(change)));
    switch (field % 8) {
    case 0: j.target[change % 5] += 1; break;
    case 1: j.target[change % 5] = delta; break;
    case 2: j.number += static_cast<uint32_t>(delta); break;
    case 3: j.kind = static_cast<sorvan::vellum::JournalKind>(change % 3); break;
    case 4:
        if (!j.copies.empty()) j.copies.pop_back();
        break;
    default: {
        if (j.copies.empty()) return;
        JournalCopy& c = j.copies[change % j.copies.size()];
        switch ((field >> 3) % 8) {
        case 0: c.size += delta; break;
        case 1: c.device += delta; break;
        case 2: c.inode += delta; break;
        case 3: c.tailLength = static_cast<uint32_t>(c.tailLength + delta); break;
        case 4: c.tailCrc ^= 1u << (change % 32); break;
        case 5: c.path = root + "/missing.txt"; break;
        case 6: c.path = "topic.txt"; break;  // relative: not where the copy is
        default: c.path = root + "/area/1.msg"; break;
        }
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t flags = data[0];
    const uint32_t number = 1 + data[1] % 4;
    data += 2;
    size -= 2;
    decodeAndEncode(data, size);

    const std::string root = sorvan::fuzz::scratchDirectory();
    const std::string area = root + "/area";
    check(::mkdir(area.c_str(), 0700) == 0);
    std::map<std::string, std::string> messages;
    for (uint32_t n : {1u, 2u, 3u}) {
        if (n == 2 && !(flags & 0x08)) continue;
        const std::string name = std::to_string(n) + ".msg";
        messages[name] = "message file " + std::to_string(n) + std::string(200, static_cast<char>('a' + n));
        writeWhole(area + "/" + name, messages[name]);
    }
    const std::string topic = root + "/topic.txt", topic2 = root + "/topic2.txt";
    writeWhole(topic, "the copy of the message\n" + std::string(5000, 'x') + "end\n");
    writeWhole(topic2, "a short copy\n");

    const std::string suffix = std::to_string(::getpid()) + "-" + std::to_string(number);
    const std::string taken = area + "/.sorvan-deleting-" + suffix;
    const std::string takenBytes = "the taken message " + std::to_string(number) + std::string(190, 'm');
    const bool takenThere = (flags & 0x04) != 0;
    if (takenThere) writeWhole(taken, takenBytes);

    std::string journalBytes;
    if ((flags & 0x03) == 0) {
        journalBytes.assign(reinterpret_cast<const char*>(data), size);
    } else {
        DeletionJournal j;
        j.number = number;
        j.area = area;
        struct stat st {};
        if (takenThere && ::stat(taken.c_str(), &st) == 0)
            j.target = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                        static_cast<uint64_t>(st.st_size), static_cast<uint64_t>(st.st_mtim.tv_sec),
                        static_cast<uint64_t>(st.st_mtim.tv_nsec)};
        j.copies.push_back(copyOf(topic));
        if (flags & 0x80) j.copies.push_back(copyOf(topic2));
        for (size_t i = 0; i + 1 < size; i += 2) edit(j, data[i], data[i + 1], root);
        journalBytes = sorvan::vellum::encodeJournal(j);
        // A damaged byte, by the last input byte when the count is odd.
        if ((flags & 0x03) == 3 && size % 2 == 1) journalBytes[data[size - 1] % journalBytes.size()] ^= 0x20;
    }
    const std::string journalPath = area + "/.sorvan-journal-" + suffix;
    writeWhole(journalPath, journalBytes);

    // What happens to the files after the journal was written.
    switch ((flags >> 4) & 0x03) {
    case 1: writeWhole(topic, "more\n", std::ios::app); break;
    case 2: check(::truncate(topic.c_str(), 100) == 0); break;
    case 3: {
        std::fstream f(topic, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(4000);
        f.put('y');
        break;
    }
    default: break;
    }
    if (takenThere && (flags & 0x40)) writeWhole(taken, "!", std::ios::app);

    struct stat takenStat {};
    const bool mayGo = takenThere && ::stat(taken.c_str(), &takenStat) == 0 && vouches(journalBytes, number, takenStat);
    const std::string takenNow = takenThere ? readWhole(taken) : std::string();

    sorvan::vellum::AreaOptions options;
    options.lockWait = std::chrono::milliseconds(0);
    auto handle = sorvan::vellum::openArea(area, sorvan::vellum::TYPE_MSG, options);
    check(handle != nullptr);
    const auto restored = handle->recoverDeletions();
    handle->closeArea();

    // The journal is done with, whatever it said.
    check(::access(journalPath.c_str(), F_OK) != 0);
    // Every other message file is as it was.
    for (const auto& [name, bytes] : messages) check(readWhole(area + "/" + name) == bytes);
    if (!takenThere) {
        check(restored.empty());
        return 0;
    }
    struct stat now {};
    const bool takenGone = ::stat(taken.c_str(), &now) != 0;
    if (mayGo) {
        check(takenGone && restored.empty());
        return 0;
    }
    // Not vouched for: put back under a free number and reported.
    check(takenGone && restored.size() == 1 && !messages.count(restored[0].restored));
    check(readWhole(area + "/" + restored[0].restored) == takenNow);
    return 0;
}
