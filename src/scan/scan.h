// Scanning message areas: walking an area's messages within the date window,
// testing each selected message against the area's topic lines and acting on
// the hits (report, copy, delete).
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/model.h"
#include "newmail/newmail.h"
#include "scan/hit_sink.h"
#include "support/environment.h"
#include "support/status.h"
#include "support/stop.h"
#include "scan/search_plan.h"
#include "support/report.h"
#include "vellum/vellum.h"

namespace sorvan {

// The work buffer never holds more than this many bytes.
inline constexpr uint32_t WORK_BUFFER_CAP = PLANNED_MEMORY_CAP;

// Opens an area of the message-base library; replaceable for tests.
using AreaOpener = std::function<std::unique_ptr<vellum::AreaHandle>(const std::string& path, int type)>;

// State of the area being scanned and of its current message.
struct ScanContext {
    const AreaEntry* area = nullptr;  // set by openCurrentArea
    Status areaDamage;                // why openCurrentArea failed, when it did
    std::unique_ptr<vellum::AreaHandle> areaHandle;
    std::unique_ptr<vellum::MessageHandle> messageHandle;
    vellum::MessageHeader messageHeader;
    uint32_t messageNumber = 1;  // number passed to the library
    uint32_t visitCount = 1;     // numbers visited in this area, the current one included
    uint32_t messageTextLength = 0;
    bool textLoaded = false;                      // the current text is in the work buffer
    bool textFailed = false;                      // the current text could not be read: nothing was copied
    bool deleteAfter = false;                     // a hit asked to delete the current message
    bool stopTopics = false;                      // test no further topic lines for this message
    bool copyWritten = false;                     // some topic line wrote a copy of the current message
    vellum::DeletionRecord deletionRecord;        // the topic files that took a copy of the current message
    int decidingTerm = -1;                        // last term of the chain that decided the latest hit
    MatchField decidingField = MatchField::None;  // where that term matched

    // Receives the text of the current message, NUL-terminated; its size is
    // the room. The run sizes it for each pass (allocateWorkBuffer).
    std::vector<char> workBuffer;

    // Null: vellum::openArea.
    AreaOpener areaOpener;
    // The area's new-mail tally in a --new run, null otherwise.
    newmail::AreaTally* newMail = nullptr;

    // Looked at before each message: once a signal asked the run to stop,
    // the scan of the area ends after the message in hand (its copies
    // written, its deletion done). Null: the scan never stops early.
    StopRequest stop = nullptr;

    // The search plan of the area being scanned. Tests that compare a
    // planned run with a plain one clear planSearch; the program never does.
    bool planSearch = true;
    std::unique_ptr<SearchPlan> plan;
};

// Sizes the work buffer to `size` bytes (at most WORK_BUFFER_CAP); throws
// std::bad_alloc when it cannot be had.
void allocateWorkBuffer(ScanContext& scan, uint32_t size);
// Gives the work buffer's memory back.
void releaseWorkBuffer(ScanContext& scan);

// Opens `area` (a leading '$' selects the JAM type and is dropped). False,
// silently, when the area cannot be opened.
// A base that is there but damaged leaves the reason in scan.areaDamage.
bool openCurrentArea(ScanContext& scan, const AreaEntry& area);

// Walks the open area: minimum and maximum rules, spinner, header read,
// date dump (/D), date window relative to `start` (the run's start time),
// matching, deletion. Hits go to `sink`. False when the area was skipped
// for holding fewer messages than its minimum. A stop request ends the walk
// between two messages; the caller looks at it again.
bool scanCurrentArea(ScanContext& scan, const Settings& settings, const std::tm& start, HitSink& sink,
                     Reporter& reporter);

// Closes the area (and a message left open by a fatal exit).
void closeCurrentArea(ScanContext& scan);

// Tests the current message (header read) against every topic line of the
// current area and hands the hits to `sink`.
void matchMessage(ScanContext& scan, HitSink& sink, Reporter& reporter);

// True when every message of the current area that is tested has its text
// read: some line searches it (M) or copies whatever passes its attributes
// (F).
bool areaNeedsText(const ScanContext& scan);

// Reads the current message's text into the work buffer, NUL-terminated.
// False when it does not fit ("!Not enough memory to read message #%d!") or
// cannot be read; the message must then not be copied or deleted.
bool loadMessageText(ScanContext& scan, Reporter& reporter);

// A second look at one term, for explaining a decision: where term `index`
// of `line` matches the message, the fields searched in the scanner's order
// (subject, To, From, text) or only `only` when that is not None. `text`
// is the searched text of the field ("subj: " and the subject, ..., or the
// whole message text) and `offset` the start of the match in it; `field`
// is None when the term matches nowhere.
struct TermLocation {
    MatchField field = MatchField::None;
    std::string text;
    size_t offset = 0;
};
TermLocation locateTerm(const TopicLine& line, int index, const vellum::MessageHeader& header, std::string_view text,
                        bool textLoaded, MatchField only = MatchField::None);

// True when the attribute word passes the line's four masks.
bool attributesPass(const TopicLine& line, uint32_t attribute);

// The date window on a message's date arrived, relative to the start time.
bool inDateWindow(DateWindow window, const vellum::DosStamp& arrived, const std::tm& start);

}  // namespace sorvan
