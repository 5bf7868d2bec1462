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
#include "config/pass.h"
#include "scan/charset_match.h"
#include "scan/hit_sink.h"
#include "scan/keyword_text.h"
#include "scan/parallel.h"
#include "scan/search_plan.h"
#include "support/environment.h"
#include "support/report.h"
#include "support/status.h"
#include "support/stop.h"
#include "vellum/vellum.h"

namespace sorvan {

// The work buffer never holds more than this many bytes.
inline constexpr uint32_t WORK_BUFFER_CAP = PLANNED_MEMORY_CAP;

// Opens an area of the message-base library; replaceable for tests.
using AreaOpener = std::function<std::unique_ptr<vellum::AreaHandle>(const std::string& path, int type)>;

// Which messages of an area are considered: asked once per message whose
// header was read, before any topic line is tested.
class MessageWindow {
public:
    virtual ~MessageWindow() = default;
    // True when the message is to be considered. `message` is open; a window
    // may ask it for its text length.
    virtual bool consider(const vellum::MessageHeader& header, vellum::MessageHandle& message) = 0;
    // False when consider would surely say false for this message, asked by
    // the threads that search ahead (any of them at any time: without
    // effect, and reading only what stays fixed during the area's walk).
    virtual bool mayConsider(const vellum::MessageHeader& /*header*/, vellum::MessageHandle& /*message*/) const {
        return true;
    }
    // The message considered last was handled: `stays` when it is still in
    // the base and its text could be read.
    virtual void handled(bool /*stays*/) {}
    // The walk reached the last message of the area.
    virtual void walkedWhole() {}
};

// The date windows: every message, or those that arrived on the day of the
// run's start time or the day before. The new window is the run's.
class DateWindowFilter : public MessageWindow {
public:
    DateWindowFilter(DateWindow window, const std::tm& start) : window_(window), start_(start) {}
    bool consider(const vellum::MessageHeader& header, vellum::MessageHandle&) override;
    bool mayConsider(const vellum::MessageHeader& header, vellum::MessageHandle&) const override;

private:
    DateWindow window_;
    std::tm start_;
};

// The state of the current message, reset in one step before each message.
struct MessageState {
    vellum::MessageHeader header;
    uint32_t textLength = 0;
    bool textLoaded = false;   // the current text is in the work buffer
    bool textFailed = false;   // the current text could not be read: nothing was copied
    bool deleteAfter = false;  // a hit asked to delete the current message
    bool stopTopics = false;   // test no further topic lines for this message
    bool copyWritten = false;  // some topic line wrote a copy of the current message
    vellum::DeletionRecord deletionRecord;  // the topic files that took a copy of the current message
    // Hit reports ("#Found in") held until the outcome of the message's
    // deletion is known: from the first report of a line with flag D on,
    // so that they keep their order. `deleting` marks a flag-D line's,
    // which ends in the outcome.
    struct HeldReport {
        std::string description;
        bool deleting;
    };
    std::vector<HeldReport> heldReports;
};

struct ScanContext;

// Reports the hit reports held for the current message, each flag-D line's
// with " (Deleted)" when `deleted`, else " (Not deleted)".
void releaseHeldReports(ScanContext& scan, Reporter& reporter, bool deleted);

// State of the area being scanned and of its current message.
struct ScanContext {
    const PassArea* area = nullptr;  // set by openCurrentArea
    int areaType = vellum::TYPE_MSG;  // the library's type of the open area
    bool needsText = false;           // every tested message of the area has its text read
    Status areaDamage;                // why openCurrentArea failed, when it did
    std::unique_ptr<vellum::AreaHandle> areaHandle;
    std::unique_ptr<vellum::MessageHandle> messageHandle;
    uint32_t messageNumber = 1;  // number passed to the library
    uint32_t visitCount = 1;     // numbers visited in this area, the current one included
    MessageState message;

    // Receives the text of the current message, NUL-terminated; its size is
    // the room. The run sizes it for each pass (allocateWorkBuffer).
    std::vector<char> workBuffer;

    // Null: vellum::openArea.
    AreaOpener areaOpener;

    // Null, or where the matcher records why each line did or did not hit
    // (--explain=all): every line is then tested in order.
    Explanations* explanations = nullptr;

    // The search plan of the area being scanned. Tests that compare a
    // planned run with a plain one clear planSearch; the program never does.
    bool planSearch = true;
    std::unique_ptr<SearchPlan> plan;

    // Charset mode (a `charset` statement): messages are matched as
    // characters. Null: the scan works on bytes.
    std::unique_ptr<CharsetScan> charset;

    // The current text folded, for the keyword searches.
    FoldedText foldedText;

    // Null, or the threads that search the area's messages ahead of the
    // walk (--jobs). Not used in charset mode, with explanations of every
    // line, or with a replaced area opener.
    // Between an area's begin and end on it, it searches that area; at
    // other times it hands the walk nothing.
    ParallelSearch* parallel = nullptr;
};

// What a walk over an area hands its results to and asks.
struct ScanEnv {
    HitSink& sink;
    MessageWindow& window;
    Reporter& reporter;
    // Looked at before each message: once a signal asked the run to stop,
    // the scan of the area ends after the message in hand (its copies
    // written, its deletion done). Null: the scan never stops early.
    StopRequest stop = nullptr;
    bool dateDump = false;  // /D: print each message's dates
    // Deletions an earlier run left half done are finished or undone before
    // the walk (never in a dry run, which changes nothing).
    bool recoverDeletions = false;
    // The matchers of the pass, shared by the areas that search the same
    // strings. Null: the area's plan compiles its own.
    SearchPlanCache* plans = nullptr;
};

// Sizes the work buffer to `size` bytes (at most WORK_BUFFER_CAP); throws
// std::bad_alloc when it cannot be had.
void allocateWorkBuffer(ScanContext& scan, uint32_t size);
// Gives the work buffer's memory back.
void releaseWorkBuffer(ScanContext& scan);

// Opens `area` (its type and base as the pass decided them). False,
// silently, when the area cannot be opened.
// A base that is there but damaged leaves the reason in scan.areaDamage.
bool openCurrentArea(ScanContext& scan, const PassArea& area);

// Walks the open area: minimum and maximum rules, spinner, header read,
// date dump, window, matching, deletion. The sink hears the area begin and
// finish and every decision. False when the area was skipped for holding
// fewer messages than its minimum. A stop request ends the walk between two
// messages; the caller looks at it again.
bool scanCurrentArea(ScanContext& scan, const ScanEnv& env);

// Closes the area (and a message left open by a fatal exit).
void closeCurrentArea(ScanContext& scan);

// Tests the current message (header read) against every topic line of the
// current area and hands the hits to `sink`.
void matchMessage(ScanContext& scan, HitSink& sink, Reporter& reporter);

// The topic lines that hit the current message (header read, its text in
// the work buffer when the area needs it), in order, each with where its
// deciding term matched, as matchMessage decides them, without acting on
// any: every line is decided (a flag X or a copy that cannot be made, which
// end the tests early, are the walk's to apply). Needs the area's plan.
void decideLines(ScanContext& scan, std::vector<LineDecision>& decisions);

// How reading a message's text into the work buffer ended.
enum class TextRead : uint8_t { Loaded, TooLong, Failed };

// Reads the text of `message` into the work buffer, NUL-terminated, and
// sets the current message's text length and textLoaded; reports nothing.
TextRead readMessageText(ScanContext& scan, vellum::MessageHandle& message);

// Reads the current message's text into the work buffer, NUL-terminated.
// False when it does not fit ("!Not enough memory to read message #%d!") or
// cannot be read; the message must then not be copied or deleted.
bool loadMessageText(ScanContext& scan, Reporter& reporter);

// True when the attribute word passes the line's four masks.
bool attributesPass(const TopicLine& line, uint32_t attribute);

// The date window on a message's date arrived, relative to the start time.
bool inDateWindow(DateWindow window, const vellum::DosStamp& arrived, const std::tm& start);

}  // namespace sorvan
