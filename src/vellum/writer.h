// vellum writer: builds *.MSG areas and JAM bases that hold given messages.
// Used by the example builder (tools/mkareas) and by tests; the program
// itself never writes a base and does not link this library.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "vellum/vellum.h"

namespace sorvan::vellum {

// Time values here follow the JAM convention: "wall-clock seconds", the
// local date and time of the message counted as if it were UTC, so that
// gmtime(value) gives the local calendar fields. They do not depend on the
// time zone of the machine that writes or reads them. `wallClock` builds
// one from calendar fields (month 1-12).
std::time_t wallClock(int year, int month, int day, int hour, int minute, int second);

struct WrittenMessage {
    std::string from;     // sender name (cut to 35 bytes)
    std::string to;       // recipient name (cut to 35 bytes)
    std::string subject;  // cut to 71 bytes
    NetAddress orig;
    NetAddress dest;
    uint32_t attribute = 0;   // FTS-0001 attribute bits 0-15
    std::time_t written = 0;  // wall-clock seconds (see above)
    std::time_t arrived = 0;  // wall-clock seconds; 0 means "same as written"
    // Raw text bytes: CR line ends, may hold ^A kludge lines, AREA:,
    // SEEN-BY, any byte. For *.MSG it is stored as given (a NUL ends it for
    // readers). For JAM see writeJamBase.
    std::string text;
    // Write the message as deleted: a JAM header with MSG_DELETED that is
    // not counted as active; for *.MSG no file is written (a gap).
    bool deleted = false;
};

// What the 8 bytes at offset 176 of a *.MSG header hold.
enum class MsgExtra {
    Stamps,       // date written and date arrived as DOS stamps
    ZonesPoints,  // destZone, origZone, destPoint, origPoint (tosser form)
};

struct MsgWriteOptions {
    MsgExtra extra = MsgExtra::Stamps;
    // Add ^AINTL, ^AFMPT and ^ATOPT kludges in front of the text, from the
    // addresses (INTL only when both zones are set, FMPT/TOPT only for
    // points), unless the text already has them.
    bool addressKludges = false;
    // Use "N.MSG" instead of "N.msg" file names.
    bool upperCaseNames = false;
};

// Creates directory `dir` when missing and writes messages[i] as file
// number firstNumber + i (existing files of those numbers are replaced).
// The ASCII dateTime is written in FTS-0001 form, and each file's
// modification time is set to the arrival time (local), as a tosser leaves
// it. Not ok on any failure, with what failed and the system's reason.
sorvan::Status writeMsgArea(const std::string& dir, const std::vector<WrittenMessage>& messages,
                            uint32_t firstNumber = 1, const MsgWriteOptions& options = {});

struct JamWriteOptions {
    // As tossers do, move ^A kludge lines into header subfields (MSGID,
    // REPLY, PID, FLAGS, other kludges) and SEEN-BY / PATH lines into their
    // subfields, so that the .jdt text holds only the visible text. When
    // false the text is stored exactly as given.
    bool kludgesToSubfields = true;
    // Use upper-case extensions (.JHR, .JDT, .JDX, .JLR).
    bool upperCaseNames = false;
};

// Creates a new JAM base at `basePath` (without extension; existing files
// are replaced) holding `messages` in order, numbered from 1. Not ok on any
// failure, with what failed and the system's reason.
sorvan::Status writeJamBase(const std::string& basePath, const std::vector<WrittenMessage>& messages,
                            const JamWriteOptions& options = {});

// Appends `messages` to an existing JAM base at `basePath` (base files in
// either case), under the base's lock, as a tosser would. Not ok on any
// failure, with what failed and the system's reason (the base is then left
// as it was, apart from unreferenced bytes at the end of .jhr/.jdt).
sorvan::Status appendJamBase(const std::string& basePath, const std::vector<WrittenMessage>& messages,
                             const JamWriteOptions& options = {});

}  // namespace sorvan::vellum
