// The table of open output files: opening a topic line's file into one of
// 11 slots (evicting one when all are taken), writing a message in one
// checked write, flushing, and closing the files at the end of an area.
// Tested by tests/output/slots_test.cc.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "output/output.h"
#include "support/durable.h"
#include "support/fatal.h"
#include "support/paths.h"

namespace sorvan {

namespace {

// Pushes what the other files hold to the disk before a fatal exit; their
// own failures no longer matter then.
void flushAllQuietly(OutputTable& table) {
    for (auto& slot : table.slots)
        if (slot.handle) std::fflush(slot.handle.get());
}

[[noreturn]] void failDiskFull(OutputTable& table, Reporter& reporter) {
    flushAllQuietly(table);
    reporter.reportMessage("!Disk full?");
    reporter.flushLog();
    fatalExit(ExitFileError);
}

[[noreturn]] void failOpen(OutputTable& table, const std::string& path, const char* reason, Reporter& reporter) {
    flushAllQuietly(table);
    reporter.reportMessage("!Error opening output file `%s': %s!", path.c_str(), reason);
    reporter.flushLog();
    fatalExit(ExitFileError);
}

std::FILE* openForAppend(OutputTable& table, const std::string& path) {
    if (table.opener) return table.opener(path);
    // Append mode creates a missing file and never truncates one.
    std::FILE* file = std::fopen(path.c_str(), "ab");
    // Copies go out in 64 KB writes rather than one per disk block.
    if (file) std::setvbuf(file, nullptr, _IOFBF, 64 * 1024);
    return file;
}

// Flushes `slot` and, when it holds copies written since its last sync,
// pushes them to the disk; false when that fails.
bool syncSlot(OutputSlot& slot) {
    std::FILE* file = slot.handle.get();
    if (std::fflush(file) != 0 || std::ferror(file)) return false;
    if (!slot.unsynced) return true;
    // A stream without a file, or a file that cannot be synced (a pipe, a
    // device), has nothing to wait for.
    const int fd = ::fileno(file);
    if (fd >= 0 && !syncFile(fd).ok()) return false;
    slot.unsynced = false;
    return true;
}

// Closes the file of `slot` and frees the slot; false when buffered data
// could not be written. With `sync` its copies reach the disk first: a
// message copied into it may still be deleted.
bool closeSlot(OutputTable& table, int slot, bool sync) {
    OutputSlot& entry = table.slots[static_cast<size_t>(slot)];
    bool ok = !sync || syncSlot(entry);
    File handle = std::move(entry.handle);
    entry.owner = -1;
    entry.unsynced = false;
    if (std::ferror(handle.get())) ok = false;
    if (!closeFile(handle)) ok = false;
    return ok;
}

}  // namespace

int slotOf(const OutputTable& table, const PassArea& area, size_t topicIndex) {
    const auto group = static_cast<int16_t>(area.groups.of(topicIndex));
    for (int s = 0; s < OUTPUT_SLOTS; ++s) {
        const OutputSlot& slot = table.slots[static_cast<size_t>(s)];
        if (slot.handle && slot.owner == group) return s;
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
        if (!table.slots[static_cast<size_t>(s)].handle) {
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
        if (!closeSlot(table, slot, true)) failDiskFull(table, reporter);
    }

    std::FILE* handle = openForAppend(table, line.outputPath);
    if (!handle) failOpen(table, line.outputPath, std::strerror(errno), reporter);
    table.slots[static_cast<size_t>(slot)].handle.reset(handle);
    table.slots[static_cast<size_t>(slot)].owner =
        static_cast<int16_t>(area.groups.of(static_cast<size_t>(topicIndex)));
}

void writeTopicMessage(OutputTable& table, const PassArea& area, size_t topicIndex, const MessageCopy& message,
                       const RenderOptions& options, Reporter& reporter) {
    const PassLine& line = area.lines.at(topicIndex);
    const int slot = slotOf(table, area, topicIndex);
    if (slot < 0) {
        // Nothing to write to: the copy cannot be made, which must not pass
        // for a written message.
        failOpen(table, line.outputPath, "not open", reporter);
    }
    std::FILE* file = table.slots[static_cast<size_t>(slot)].handle.get();
    std::string& copy = table.copyBuffer;
    copy.clear();
    try {
        appendTopicMessage(copy, message, options);
    } catch (const std::bad_alloc&) {
        reporter.fatalOutOfMemory();
    }
    // A write that is not taken whole ends the run: the message would
    // otherwise count as copied.
    if (std::fwrite(copy.data(), 1, copy.size(), file) != copy.size() || std::ferror(file))
        failDiskFull(table, reporter);
    table.slots[static_cast<size_t>(slot)].unsynced = true;
}

void TopicFileSink::hit(const Hit& hit) {
    if (!hit.copy) return;
    if (slotOf(table_, hit.area, hit.topicIndex) < 0)
        openTopicOutput(table_, hit.area, static_cast<int>(hit.topicIndex), reporter_);
    writeTopicMessage(table_, hit.area, hit.topicIndex,
                      MessageCopy{hit.header, hit.text, hit.area.parsed, hit.visitCount, hit.decoded}, options_, reporter_);
    table_.written.insert(&hit.line.parsed);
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
        if (slot.handle && !syncSlot(slot)) ok = false;
    if (!ok) failDiskFull(table, reporter);
}

void closeAreaOutputs(OutputTable& table, const PassArea& area, Reporter& reporter) {
    bool ok = true;
    for (int slot = 0; slot < OUTPUT_SLOTS; ++slot)
        if (table.slots[static_cast<size_t>(slot)].handle && !closeSlot(table, slot, false)) ok = false;
    if (!ok) failDiskFull(table, reporter);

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
