// Topic output files: the table of open output files shared by the topic
// lines of the area being scanned, and the layout of one copied message.
//
// Output files are text files with LF line ends; they are opened in append
// mode and written as rendered. Every write is
// checked: a message counts as copied only when all of its bytes were
// accepted, and flushTopicOutputs tells the caller that they reached the
// file before the message may be deleted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "config/model.h"
#include "scan/hit_sink.h"
#include "support/file.h"
#include "support/report.h"
#include "vellum/vellum.h"

namespace sorvan {

inline constexpr int OUTPUT_SLOTS = 11;

struct OutputSlot {
    File handle;            // null when the slot is free
    int16_t owner = -1;     // the output group (its first line) whose file it holds
    bool unsynced = false;  // copies were written since the file last reached the disk
};

// Opens an output file for appending (creating it when missing); returns
// null on failure. The table owns the stream it returns. Tests replace it to
// inject failing streams.
using OutputOpener = std::function<std::FILE*(const std::string& path)>;

struct OutputTable {
    std::array<OutputSlot, OUTPUT_SLOTS> slots;
    int16_t slotCursor = -1;  // slot used last; kept across areas and passes
    OutputOpener opener;      // empty: fopen(path, "ab")
    // The topic lines that copied a message in this pass, for the archiving
    // step; the run clears it when the pass's areas go.
    std::unordered_set<const TopicLine*> written;
    // Where a copy is laid out before it is written; kept for the next one.
    std::string copyBuffer;

    // Files still open (after a fatal exit) are closed with the table, so
    // that every byte handed to them reaches the file.
    OutputTable() = default;
    OutputTable(const OutputTable&) = delete;
    OutputTable& operator=(const OutputTable&) = delete;
};

// Gives the output group of topic line `topicIndex` of `area` a slot and
// opens its output file for appending (created when missing). Failure:
// "!Error opening output file `%s': <reason>!", status 4.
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
// open output file of topic line `topicIndex` of the message's area. Every
// write is checked: a failed write reports "!Disk full?" and ends with
// status 4.
void writeTopicMessage(OutputTable& table, const PassArea& area, size_t topicIndex, const MessageCopy& message,
                       const RenderOptions& options, Reporter& reporter);

// Pushes every open output file to the disk before a message is deleted:
// flushed, and synced (fdatasync) when copies were written to it since its
// last sync, so that no deletion can reach the disk before a copy does. A
// failure reports "!Disk full?" and ends with status 4.
void flushTopicOutputs(OutputTable& table, Reporter& reporter);

// Closes every open output file and deletes the area's output files that
// are empty. A file whose buffered data cannot be written reports
// "!Disk full?" and ends with status 4.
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
    DryRunSink(std::unordered_set<const TopicLine*>& written, Reporter& reporter)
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
    std::unordered_set<const TopicLine*>& written_;
    Reporter& reporter_;
    std::vector<std::string> copied_;  // output files that would receive a copy, this area
};

}  // namespace sorvan
