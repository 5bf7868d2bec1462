// Topic output files: the table of open output files shared by the topic
// lines of the area being scanned, and the layout of one copied message.
//
// Output files are text files with CR LF line ends on disk; they are opened
// in binary append mode and "\r\n" is written explicitly. Every write is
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

#include "config/model.h"
#include "support/report.h"
#include "vellum/vellum.h"

namespace sorvan {

inline constexpr int OUTPUT_SLOTS = 11;

struct OutputSlot {
    std::FILE* handle = nullptr;  // null when the slot is free
    int16_t owner = -1;           // index in the area's topics of the opener
};

// Opens an output file for appending (creating it when missing); returns
// null on failure. Tests replace it to inject failing streams.
using OutputOpener = std::function<std::FILE*(const std::string& path)>;

struct OutputTable {
    std::array<OutputSlot, OUTPUT_SLOTS> slots;
    int16_t slotCursor = -1;  // slot used last; kept across areas and passes
    OutputOpener opener;      // empty: fopen(path, "ab")

    OutputTable() = default;
    // Closes files still open (after a fatal exit), so that every byte
    // handed to them reaches the file.
    ~OutputTable();
    OutputTable(const OutputTable&) = delete;
    OutputTable& operator=(const OutputTable&) = delete;
};

// Gives topic line `topicIndex` of `area` a slot and opens its output file
// for appending (created when missing). Failure: "!Error opening output
// file `%s'!", status 4.
void openTopicOutput(OutputTable& table, AreaEntry& area, int topicIndex, Reporter& reporter);

// Appends one message (header, re-wrapped text, trailer, divider) to the
// file of `line`'s slot. `text` is NUL-terminated. Every write is checked:
// a failed write reports "!Disk full?" and ends with status 4.
void writeTopicMessage(OutputTable& table, const TopicLine& line, const vellum::MessageHeader& header,
                       const char* text, const AreaEntry& area, const Settings& settings,
                       uint32_t messageNumber, Reporter& reporter);

// The same for a text of `textLength` bytes that may hold NUL bytes (they
// are dropped like other control bytes instead of ending the copy).
void writeTopicMessage(OutputTable& table, const TopicLine& line, const vellum::MessageHeader& header,
                       const char* text, uint32_t textLength, const AreaEntry& area,
                       const Settings& settings, uint32_t messageNumber, Reporter& reporter);

// Pushes every open output file to the disk; used before a message is
// deleted. A failure reports "!Disk full?" and ends with status 4.
void flushTopicOutputs(OutputTable& table, Reporter& reporter);

// Closes every open output file and deletes the area's output files that
// are empty. A file whose buffered data cannot be written reports
// "!Disk full?" and ends with status 4.
void closeAreaOutputs(OutputTable& table, AreaEntry& area, Reporter& reporter);

std::string formatNetAddress(const vellum::NetAddress& address);
std::string formatMessageDate(const vellum::DosStamp& stamp);

// The names of attribute bits 0 to 15 that are set, in bit order.
std::string formatAttributeNames(uint32_t attribute);

// Receives the bytes of one copied message; "\n" stands for a line end.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void write(const char* data, size_t size) = 0;
    void write(const std::string& text) { write(text.data(), text.size()); }
};

// Lays out one message (header, text, trailer, divider) into `sink`.
// `text` holds `textLength` bytes; the copy never reads outside them.
void renderTopicMessage(MessageSink& sink, const vellum::MessageHeader& header, const char* text,
                        size_t textLength, const AreaEntry& area, const Settings& settings,
                        uint32_t messageNumber);

}  // namespace sorvan
