// Topic output files: the table of open output files shared by the topic
// lines of the area being scanned, and the layout of one copied message.
//
// Output files are regular text files with LF line ends, opened with
// O_APPEND. Each copy is laid out whole in memory and handed to the file in
// one write(2): runs of any configuration that append to the same file at
// once never interleave inside a copy, and a reader following the file sees
// a copy whole or not at all. Only a write the system takes in part (which a
// local file system does not do for a regular file unless it fills up)
// leaves the rest of the copy to a second write, and only then can another
// writer's copy come between. Every write is checked: a message counts as
// copied only when all of its bytes were accepted, and flushTopicOutputs
// tells the caller that they reached the disk before the message may be
// deleted.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/model.h"
#include "config/pass.h"
#include "scan/hit_sink.h"
#include "support/file.h"
#include "support/report.h"
#include "vellum/vellum.h"

namespace sorvan {

inline constexpr int OUTPUT_SLOTS = 11;

struct OutputSlot {
    int fd = -1;            // -1 when the slot is free
    int16_t owner = -1;     // the output group (its first line) whose file it holds
    bool unsynced = false;  // copies were written since the file last reached the disk
    // The file was created by this run and its name has not reached the
    // disk yet: its directory is synced with the file's first sync.
    std::string newName;
};

// Opens an output file for appending (creating it when missing; `created`
// tells whether it did). The table owns the descriptor it returns. Tests
// replace it to hand in other files.
using OutputOpener = std::function<OpenedFile(const std::string& path, bool& created)>;
// Writes to an output file as write(2) does. Tests replace it to inject
// short and failing writes.
using OutputWriter = std::function<ssize_t(int fd, const char* data, size_t size)>;

struct OutputTable {
    std::array<OutputSlot, OUTPUT_SLOTS> slots;
    int16_t slotCursor = -1;  // slot used last; kept across areas and passes
    OutputOpener opener;      // empty: openAppendFile
    OutputWriter writer;      // empty: write(2)
    // The topic lines that copied a message in this pass, for the archiving
    // step; the run clears it when the pass's areas go.
    WrittenLines written;
    // Where a copy is laid out before it is written; kept for the next one.
    std::string copyBuffer;

    // Files still open (after a fatal exit) are closed with the table.
    OutputTable() = default;
    ~OutputTable();
    OutputTable(const OutputTable&) = delete;
    OutputTable& operator=(const OutputTable&) = delete;
};

// Opens the output file `path` for appending, creating it when it is
// missing (`created` is then set); only a regular file is taken.
OpenedFile openAppendFile(const std::string& path, bool& created);

// Gives the output group of topic line `topicIndex` of `area` a slot and
// opens its output file for appending (created when missing). Failure:
// "!Error opening output file `%s': <reason>!", or for a name that is no
// regular file "!`%s' is not a regular file", status 4.
void openTopicOutput(OutputTable& table, const PassArea& area, int topicIndex, Reporter& reporter);

// The slot holding the output file of topic line `topicIndex` of `area`
// (shared by its output group); -1 when the file is not open.
int slotOf(const OutputTable& table, const PassArea& area, size_t topicIndex);

// The settings that shape a copy.
struct RenderOptions {
    std::string divider;         // the line after every copy
    bool skipBlank = false;      // leave out empty lines
    bool originNoPrint = false;  // stop at a tear line that precedes an origin line
};

RenderOptions renderOptions(const Settings& settings);

// One message as it is copied: its header and text (NUL bytes in the text
// are dropped like other control bytes), its area, and the number shown.
struct MessageCopy {
    const vellum::MessageHeader& header;
    std::string_view text;
    const AreaEntry& area;
    uint32_t number;
    // Charset mode: the message as characters, copied in the
    // configuration's set instead of `header` and `text`. Null: bytes.
    const DecodedMessage* decoded = nullptr;
};

// Appends one message (header, re-wrapped text, trailer, divider) to the
// open output file of topic line `topicIndex` of the message's area, in one
// write (a write taken in part goes on where it stopped; one interrupted by
// a signal is tried again, so the copy is whole before a stop is taken). A
// failed write reports "!Disk full?" and ends with status 4.
void writeTopicMessage(OutputTable& table, const PassArea& area, size_t topicIndex, const MessageCopy& message,
                       const RenderOptions& options, Reporter& reporter);

// Pushes every open output file to the disk before a message is deleted:
// synced (fdatasync) when copies were written to it since its last sync,
// and the directory of a file this run created synced with it, so that no
// deletion can reach the disk before a copy and its file's name do. A
// failure reports "!Disk full?" and ends with status 4.
void flushTopicOutputs(OutputTable& table, Reporter& reporter);

// Closes every open output file and deletes the area's output files that
// are empty. A file that reports an error when it is closed ends the run
// with "!Disk full?" and status 4.
void closeAreaOutputs(OutputTable& table, const PassArea& area, Reporter& reporter);

std::string formatNetAddress(const vellum::NetAddress& address);
std::string formatMessageDate(const vellum::DosStamp& stamp);

// The names of attribute bits 0 to 15 that are set, in bit order.
std::string formatAttributeNames(uint32_t attribute);

// Lays out one message (header, text, trailer, divider) at the end of
// `out`. The copy never reads outside the message's text.
void appendTopicMessage(std::string& out, const MessageCopy& message, const RenderOptions& options);

// The hit sink of a run: copies every hit that asks for it into its line's
// topic file (opening the file into a slot when needed), and lets a message
// be deleted only once its copies are pushed to the disk.
class TopicFileSink : public HitSink {
public:
    TopicFileSink(OutputTable& table, const RenderOptions& options, Reporter& reporter)
        : table_(table), options_(options), reporter_(reporter) {}

    void hit(const Hit& hit) override;
    bool wantsMatchOffset() const override { return false; }
    bool mayDelete(const Deletion& deletion) override;
    // Closes the area's output files (closeAreaOutputs).
    void finishArea(const PassArea& area) override;

private:
    OutputTable& table_;
    RenderOptions options_;
    Reporter& reporter_;
};

// The output files of `area` that exist and are empty, each once (the
// files closing the area removes).
std::vector<std::string> emptyAreaOutputs(const PassArea& area);

// The hit sink of a dry run: nothing is written or deleted. Each copy that
// would be made is reported (":Would copy #%lu to `%s'"), each deletion
// (":Would delete #%lu"), and the hit reports say " (Would delete)". The
// lines that would copy are recorded in `written` (the output table's
// record), so the archiving step sees what a run would archive.
class DryRunSink : public HitSink {
public:
    DryRunSink(WrittenLines& written, Reporter& reporter)
        : written_(written), reporter_(reporter) {}

    void hit(const Hit& hit) override;
    bool wantsMatchOffset() const override { return false; }
    bool mayDelete(const Deletion& deletion) override;
    const char* deletionNote() const override { return " (Would delete)"; }

    // In place of closing the output files: reports the empty output files
    // of `area` that closing them would remove (":Would remove the empty
    // file `%s'"); a file that would have received a copy is not empty then.
    void finishArea(const PassArea& area) override;

private:
    WrittenLines& written_;
    Reporter& reporter_;
    std::vector<std::string> copied_;  // output files that would receive a copy, this area
};

}  // namespace sorvan
