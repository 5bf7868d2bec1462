// Topic output files: the table of open output files shared by the topic
// lines of the area being scanned, and the layout of one copied message.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "config/model.h"
#include "run/report.h"
#include "vellum/vellum.h"

namespace sorvan {

inline constexpr int OUTPUT_SLOTS = 11;

struct OutputSlot {
    std::FILE* handle = nullptr;  // null when the slot is free
    int16_t owner = -1;           // index in the area's topics of the opener
};

struct OutputTable {
    std::array<OutputSlot, OUTPUT_SLOTS> slots;
    int16_t slotCursor = -1;  // slot used last; kept across areas and passes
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

// Pushes every open output file to the disk; used before a message is
// deleted. A failure reports "!Disk full?" and ends with status 4.
void flushTopicOutputs(OutputTable& table, Reporter& reporter);

// Closes every open output file and deletes the area's output files that
// are empty.
void closeAreaOutputs(OutputTable& table, AreaEntry& area, Reporter& reporter);

std::string formatNetAddress(const vellum::NetAddress& address);
std::string formatMessageDate(const vellum::DosStamp& stamp);

}  // namespace sorvan
