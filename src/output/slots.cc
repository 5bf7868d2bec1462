// The table of open output files: opening a topic line's file into one of
// 11 slots (evicting one when all are taken), writing a message in one
// checked write(2), syncing, and closing the files at the end of an area.
// Tested by tests/output/slots_test.cc.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <new>

#include "output/output.h"
#include "support/durable.h"
#include "support/fatal.h"
#include "support/paths.h"

namespace sorvan {

namespace {

[[noreturn]] void failDiskFull(Reporter& reporter) {
    reporter.reportMessage("!Disk full?");
    reporter.flushLog();
    fatalExit(ExitFileError);
}

[[noreturn]] void failOpen(const std::string& path, const OpenedFile& opened, Reporter& reporter) {
    if (opened.notRegular) reporter.reportMessage("!`%s' is not a regular file", path.c_str());
    else reporter.reportMessage("!Error opening output file `%s': %s!", path.c_str(), std::strerror(opened.error));
    reporter.flushLog();
    fatalExit(ExitFileError);
}

// Writes `bytes` whole: one write, and only when the system takes a part
// of it, more writes for the rest. False when a write fails.
bool writeWhole(const OutputTable& table, int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = table.writer ? table.writer(fd, bytes.data() + done, bytes.size() - done)
                                       : ::write(fd, bytes.data() + done, bytes.size() - done);
        // A regular file's write is not cut short by a signal; should one
        // be all the same, the copy is finished before the stop is taken.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Pushes the copies `slot` holds since its last sync to the disk, and the
// name of a file the run created; false when that fails.
bool syncSlot(OutputSlot& slot) {
    if (slot.unsynced && !syncFile(slot.fd).ok()) return false;
    slot.unsynced = false;
    if (!slot.newName.empty()) {
        if (!syncPath(directoryOf(slot.newName), true).ok()) return false;
        slot.newName.clear();
    }
    return true;
}

// Closes the file of `slot` and frees the slot; false when that fails. With
// `sync` its copies reach the disk first: a message copied into it may
// still be deleted.
bool closeSlot(OutputTable& table, int slot, bool sync) {
    OutputSlot& entry = table.slots[static_cast<size_t>(slot)];
    bool ok = !sync || syncSlot(entry);
    const int fd = entry.fd;
    entry = OutputSlot{};
    if (::close(fd) != 0 && errno != EINTR) ok = false;
    return ok;
}

}  // namespace

OutputTable::~OutputTable() {
    for (OutputSlot& slot : slots)
        if (slot.fd >= 0) ::close(slot.fd);
}

OpenedFile openAppendFile(const std::string& path, bool& created) {
    // Created only when missing (never truncated), and known to be new: its
    // name must reach the disk before a deletion its copies allow.
    OpenedFile opened = openRegularFile(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL);
    created = opened.fd >= 0;
    if (opened.fd >= 0 || opened.error != EEXIST) return opened;
    opened = openRegularFile(path, O_WRONLY | O_APPEND);
    if (opened.fd >= 0 || opened.error != ENOENT) return opened;
    // A symbolic link to a missing file: the file is created behind it.
    opened = openRegularFile(path, O_WRONLY | O_APPEND | O_CREAT);
    created = opened.fd >= 0;
    return opened;
}

int slotOf(const OutputTable& table, const PassArea& area, size_t topicIndex) {
    const auto group = static_cast<int16_t>(area.groups.of(topicIndex));
    for (int s = 0; s < OUTPUT_SLOTS; ++s) {
        const OutputSlot& slot = table.slots[static_cast<size_t>(s)];
        if (slot.fd >= 0 && slot.owner == group) return s;
    }
    return -1;
}

void openTopicOutput(OutputTable& table, const PassArea& area, int topicIndex, Reporter& reporter) {
    if (topicIndex < 0 || static_cast<size_t>(topicIndex) >= area.lines.size()) return;
    const PassLine& line = area.lines[static_cast<size_t>(topicIndex)];

    table.slotCursor = static_cast<int16_t>(table.slotCursor + 1);
    if (table.slotCursor < 0 || table.slotCursor >= OUTPUT_SLOTS) table.slotCursor = 0;
    int slot = -1;
    for (int s = table.slotCursor; s < OUTPUT_SLOTS; ++s) {
        if (table.slots[static_cast<size_t>(s)].fd < 0) {
            slot = s;
            break;
        }
    }
    if (slot >= 0) {
        table.slotCursor = static_cast<int16_t>(slot);
    } else {
        // All slots from the cursor on are taken: the file at the cursor
        // makes room; its group reopens it for appending at its next hit.
        slot = table.slotCursor;
        if (!closeSlot(table, slot, true)) failDiskFull(reporter);
    }

    bool created = false;
    const OpenedFile opened =
        table.opener ? table.opener(line.outputPath, created) : openAppendFile(line.outputPath, created);
    if (opened.fd < 0) failOpen(line.outputPath, opened, reporter);
    OutputSlot& entry = table.slots[static_cast<size_t>(slot)];
    entry.fd = opened.fd;
    entry.owner = static_cast<int16_t>(area.groups.of(static_cast<size_t>(topicIndex)));
    if (created) entry.newName = line.outputPath;
}

void writeTopicMessage(OutputTable& table, const PassArea& area, size_t topicIndex, const MessageCopy& message,
                       const RenderOptions& options, Reporter& reporter) {
    const PassLine& line = area.lines.at(topicIndex);
    const int slot = slotOf(table, area, topicIndex);
    if (slot < 0) {
        // Nothing to write to: the copy cannot be made, which must not pass
        // for a written message.
        reporter.reportMessage("!Error opening output file `%s': %s!", line.outputPath.c_str(), "not open");
        reporter.flushLog();
        fatalExit(ExitFileError);
    }
    OutputSlot& entry = table.slots[static_cast<size_t>(slot)];
    std::string& copy = table.copyBuffer;
    copy.clear();
    try {
        appendTopicMessage(copy, message, options);
    } catch (const std::bad_alloc&) {
        reporter.fatalOutOfMemory();
    }
    // A write that is not taken whole ends the run: the message would
    // otherwise count as copied.
    if (!writeWhole(table, entry.fd, copy)) failDiskFull(reporter);
    entry.unsynced = true;
}

void TopicFileSink::hit(const Hit& hit) {
    if (!hit.copy) return;
    if (slotOf(table_, hit.area, hit.topicIndex) < 0)
        openTopicOutput(table_, hit.area, static_cast<int>(hit.topicIndex), reporter_);
    writeTopicMessage(table_, hit.area, hit.topicIndex,
                      MessageCopy{hit.header, hit.text, hit.area.parsed, hit.visitCount, hit.decoded}, options_, reporter_);
    table_.written.insert(hit.area.parsed, hit.topicIndex);
}

bool TopicFileSink::mayDelete(const Deletion& deletion) {
    // Every copy this message asked for has been written; push them to the
    // disk before the original goes ("!Disk full?" and status 4 otherwise).
    if (deletion.copied) flushTopicOutputs(table_, reporter_);
    return true;
}

void TopicFileSink::finishArea(const PassArea& area) { closeAreaOutputs(table_, area, reporter_); }

void flushTopicOutputs(OutputTable& table, Reporter& reporter) {
    bool ok = true;
    for (auto& slot : table.slots)
        if (slot.fd >= 0 && !syncSlot(slot)) ok = false;
    if (!ok) failDiskFull(reporter);
}

void closeAreaOutputs(OutputTable& table, const PassArea& area, Reporter& reporter) {
    bool ok = true;
    for (int slot = 0; slot < OUTPUT_SLOTS; ++slot)
        if (table.slots[static_cast<size_t>(slot)].fd >= 0 && !closeSlot(table, slot, false)) ok = false;
    if (!ok) failDiskFull(reporter);

    for (const std::string& path : emptyAreaOutputs(area)) std::remove(path.c_str());
}

std::vector<std::string> emptyAreaOutputs(const PassArea& area) {
    // Each file once, through its group's first line. fileSize is -1 for
    // a missing file (or anything but a regular file), which stays alone.
    std::vector<std::string> empty;
    for (size_t i = 0; i < area.lines.size(); ++i) {
        const PassLine& line = area.lines[i];
        if (area.groups.of(i) != i || line.outputPath.empty()) continue;
        if (fileSize(line.outputPath) == 0) empty.push_back(line.outputPath);
    }
    return empty;
}

}  // namespace sorvan
