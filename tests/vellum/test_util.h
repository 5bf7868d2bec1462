// Helpers of the vellum tests: a scratch directory, whole-file access and
// a compact dump of a message header.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "vellum/vellum.h"
#include "../common/files.h"
#include "../common/scratch.h"

namespace sorvan::vellum::testing {

using sorvan::testing_common::ScratchDir;

using sorvan::testing_common::readFile;
using sorvan::testing_common::writeFile;

// A size past the current end extends the file with zero bytes; a failure throws.
inline void truncateFile(const std::string& path, size_t size) { std::filesystem::resize_file(path, size); }

// The point is printed even when it is 0, as in 2:5020/100.0.
inline std::string addressDump(const NetAddress& a) {
    return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node) + "." +
           std::to_string(a.point);
}

inline std::string stampDump(const DosStamp& s) {
    char buffer[40];
    // Year since 1980, month and day share one 16-bit word, and seconds are stored halved: date
    // 7365 and time 25692 give 1994-06-05 12:34:56. A zero stamp prints as 1980-00-00 00:00:00.
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + (s.date >> 9), (s.date >> 5) & 15,
                  s.date & 31, s.time >> 11, (s.time >> 5) & 63, (s.time & 31) * 2);
    return buffer;
}

// "from|to|subject|orig|dest|attr|written|arrived|ascii"
inline std::string headerDump(const MessageHeader& h) {
    // Fields are joined unescaped, so a "|" inside a subject looks like a separator.
    return std::string(h.senderName) + "|" + h.recipientName + "|" + h.subject + "|" + addressDump(h.origin) + "|" +
           addressDump(h.destination) + "|" + std::to_string(h.attribute) + "|" + stampDump(h.dateWritten) + "|" +
           stampDump(h.dateArrived) + "|" + h.asciiDate;
}

// Header (with its addresses completed) and whole text of message
// `number`; false when it cannot be opened or read.
inline bool readWhole(AreaHandle& area, uint32_t number, MessageHeader& header, std::string& text) {
    auto message = area.openMessage(number);
    if (!message) return false;
    // Fetches the header alone: no text is requested, hence the null buffer.
    if (message->readMessage(&header, 0, 0, nullptr) == READ_ERROR) return false;
    std::string buffer(message->textLength(), '\0');
    uint32_t got =
        message->readMessage(nullptr, message->readPosition(), static_cast<uint32_t>(buffer.size()), buffer.data());
    // Kept in a variable so that the message is closed before any of the results are judged.
    const bool complete = message->completeAddresses(header);
    message->closeMessage();
    // On failure `text` keeps its old value, though `header` may already be filled.
    if (got == READ_ERROR || !complete || header.addressesPending) return false;
    // The read may return fewer bytes than textLength() announced; the unused zero tail is cut
    // off.
    text = buffer.substr(0, got);
    return true;
}

}  // namespace sorvan::vellum::testing
