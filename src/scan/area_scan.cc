// Walking an area: size rules, spinner, header read, date dump, date
// window, deletion. Tested by tests/scan/area_scan_test.cc.
#include <algorithm>
#include <cstdint>

#include "scan/scan.h"
#include "support/fatal.h"
#include "support/paths.h"
#include "vellum/dates.h"

namespace sorvan {

namespace {

const char kSpinner[4] = {'|', '/', '-', '\\'};

void printDateDump(const ScanContext& scan, Reporter& reporter) {
    const vellum::MessageHeader& h = scan.message.header;
    Console& console = reporter.console();
    const vellum::CalendarTime w = vellum::calendarOf(h.dateWritten);
    console.print("Msg #%-4ld: Date written: %02d:%02d:%02d  %02d-%02d-%04d\n", static_cast<long>(scan.visitCount),
                  w.hour, w.minute, w.second, w.month, w.day, w.year);
    const vellum::CalendarTime a = vellum::calendarOf(h.dateArrived);
    console.print("           Date arrived: %02d:%02d:%02d  %02d-%02d-%04d\n", a.hour, a.minute, a.second, a.month,
                  a.day, a.year);
    // The stamp is NUL-terminated within its array; bound it all the same.
    char stamp[sizeof h.asciiDate + 1] = {};
    for (size_t i = 0; i < sizeof h.asciiDate && h.asciiDate[i] != '\0'; ++i) stamp[i] = h.asciiDate[i];
    console.print("            ASCII stamp: %s\n\n", stamp);
}

// Deletes the current message once the sink lets it go (every copy is then
// on the disk). Returns true when the library removed it.
bool deleteCurrentMessage(ScanContext& scan, HitSink& sink, Reporter& reporter) {
    const Deletion deletion{*scan.area, scan.messageNumber, scan.visitCount, scan.message.header,
                            scan.message.copyWritten};
    bool may = false;
    try {
        may = sink.mayDelete(deletion);
    } catch (const FatalExit&) {
        // The run ends (its copies could not be pushed to the disk): the
        // log still tells what became of the message.
        releaseHeldReports(scan, reporter, false);
        throw;
    }
    if (!may) {
        releaseHeldReports(scan, reporter, false);
        return false;
    }
    // What the log holds so far reaches it before the message goes; the
    // deleting lines' own reports follow once the deletion is decided.
    reporter.flushLog();
    // The copies are on the disk now: their sizes go into the deletion's
    // journal. A copy that went to anything but a regular file (a pipe, a
    // device) cannot be looked at again and is left out.
    vellum::DeletionRecord& record = scan.message.deletionRecord;
    std::erase_if(record.copies, [](vellum::CopyRecord& copy) {
        const int64_t size = fileSize(copy.path);
        copy.size = static_cast<uint64_t>(std::max<int64_t>(size, 0));
        return size < 0;
    });
    if (scan.areaHandle->deleteMessage(scan.messageNumber, record)) {
        releaseHeldReports(scan, reporter, true);
        sink.deleted(deletion);
        return true;
    }
    releaseHeldReports(scan, reporter, false);
    const std::string& why = scan.areaHandle->deleteStatus().reason();
    if (why.empty())
        reporter.reportMessage("!Error deleting message #%lu!", static_cast<unsigned long>(scan.messageNumber));
    else
        reporter.reportMessage("!Error deleting message #%lu! (%s)", static_cast<unsigned long>(scan.messageNumber),
                               why.c_str());
    return false;
}

// True when a hit of some topic line of `area` deletes the message.
bool areaDeletes(const PassArea& area) {
    for (const auto& line : area.parsed.topics)
        if (line && (line->flags & FLAG_D)) return true;
    return false;
}

// Reports a message the base holds damaged: its number stays, nothing of
// it can be read.
void reportDamagedMessage(const ScanContext& scan, const Status& status, Reporter& reporter) {
    if (status.isCorruption())
        reporter.reportMessage("!Error reading msghdr#%ld (%s)", static_cast<long>(scan.messageNumber),
                               status.reason().c_str());
    else reporter.reportMessage("!Error reading msghdr#%ld", static_cast<long>(scan.messageNumber));
}

}  // namespace

bool DateWindowFilter::consider(const vellum::MessageHeader& header, vellum::MessageHandle&) {
    return inDateWindow(window_, header.dateArrived, start_);
}

bool DateWindowFilter::mayConsider(const vellum::MessageHeader& header, vellum::MessageHandle&) const {
    return inDateWindow(window_, header.dateArrived, start_);
}

bool inDateWindow(DateWindow window, const vellum::DosStamp& arrived, const std::tm& start) {
    // The new window is decided by the new-mail state, not by the date.
    if (window == DateWindow::All || window == DateWindow::New) return true;
    vellum::CalendarTime today;
    today.year = start.tm_year + 1900;
    today.month = start.tm_mon + 1;
    today.day = start.tm_mday;
    const vellum::CalendarTime wanted = window == DateWindow::Today ? today : vellum::dayBefore(today);
    const vellum::CalendarTime got = vellum::calendarOf(arrived);
    return got.day == wanted.day && got.month == wanted.month && got.year == wanted.year;
}

void allocateWorkBuffer(ScanContext& scan, uint32_t size) {
    scan.workBuffer.assign(size < WORK_BUFFER_CAP ? size : WORK_BUFFER_CAP, '\0');
}

void releaseWorkBuffer(ScanContext& scan) {
    scan.workBuffer.clear();
    scan.workBuffer.shrink_to_fit();
}

bool openCurrentArea(ScanContext& scan, const PassArea& area) {
    scan.area = &area;
    scan.messageHandle.reset();
    scan.areaType = libraryType(area.type);
    scan.areaDamage = Status();
    scan.areaHandle = scan.areaOpener ? scan.areaOpener(area.base, scan.areaType)
                                      : vellum::openArea(area.base, scan.areaType, {}, &scan.areaDamage);
    return scan.areaHandle != nullptr;
}

void closeCurrentArea(ScanContext& scan) {
    scan.plan.reset();
    if (scan.messageHandle) {
        scan.messageHandle->closeMessage();
        scan.messageHandle.reset();
    }
    if (scan.areaHandle) {
        scan.areaHandle->closeArea();
        scan.areaHandle.reset();
    }
}

namespace {

void closeMessage(ScanContext& scan) {
    scan.messageHandle->closeMessage();
    scan.messageHandle.reset();
}

// Visits message scan.messageNumber, which the base holds: reads it, asks
// the window, tests it and deletes it when a hit asked for that.
void visitMessage(ScanContext& scan, const ScanEnv& env) {
    vellum::AreaHandle& handle = *scan.areaHandle;
    // The message's lines reach the log together, when it is done.
    const LogBatch lines(env.reporter);
    // Opened by the thread that searched it ahead, or here.
    if (scan.parallel) scan.messageHandle = scan.parallel->takeMessage(scan.messageNumber);
    if (!scan.messageHandle) scan.messageHandle = handle.openMessage(scan.messageNumber);
    if (!scan.messageHandle) {
        // A gap in the numbers is normal; a number the base holds damaged
        // is reported.
        if (handle.status().isCorruption()) reportDamagedMessage(scan, handle.status(), env.reporter);
        return;
    }
    if (scan.visitCount % 5 == 1) {
        const char spin[3] = {kSpinner[(scan.visitCount / 5) % 4], '\b', '\0'};
        env.reporter.progress(spin);
    }

    scan.message = MessageState{};
    if (scan.messageHandle->readMessage(&scan.message.header, 0, 0, nullptr) == vellum::READ_ERROR) {
        reportDamagedMessage(scan, scan.messageHandle->status(), env.reporter);
        closeMessage(scan);
        return;
    }
    if (env.dateDump) printDateDump(scan, env.reporter);

    if (!env.window.consider(scan.message.header, *scan.messageHandle)) {
        env.sink.passedOver(PassedOver{*scan.area, PassOver::DateWindow, scan.visitCount, &scan.message.header, 0});
        closeMessage(scan);
        return;
    }
    try {
        matchMessage(scan, env.sink, env.reporter);
    } catch (const FatalExit&) {
        // A copy that could not be made ends the run; the message stays.
        releaseHeldReports(scan, env.reporter, false);
        throw;
    }
    closeMessage(scan);

    // In a JAM base the later messages move down by one after a deletion:
    // the same number is scanned again. A failed deletion moved nothing, so
    // the scan goes on to the next number.
    const bool deleted = scan.message.deleteAfter && deleteCurrentMessage(scan, env.sink, env.reporter);
    // A hit asked for the deletion, but a later line kept the message.
    if (!scan.message.deleteAfter) releaseHeldReports(scan, env.reporter, false);
    if (deleted && scan.areaType == vellum::TYPE_JAM) {
        --scan.messageNumber;
        if (scan.parallel) scan.parallel->deleted();
    }
    // A message whose text could not be read was not copied: a window that
    // remembers messages tries it again.
    env.window.handled(!deleted && !scan.message.textFailed);
}

// The walk over the messages of the open area, up to its maximum.
void walkMessages(ScanContext& scan, const ScanEnv& env) {
    const PassArea& area = *scan.area;
    vellum::AreaHandle& handle = *scan.areaHandle;
    // A negative maximum is no limit.
    const bool limited = area.parsed.maxMessages >= 0;
    const uint32_t visitLimit = limited ? static_cast<uint32_t>(area.parsed.maxMessages) + 1 : 0;
    for (scan.messageNumber = 1, scan.visitCount = 1;; ++scan.messageNumber, ++scan.visitCount) {
        // The message before is finished: copied, deleted or kept.
        if (stopSignal(env.stop) != 0) return;
        // Asked afresh: deleting from a JAM base lowers the count.
        if (!handle.hasMessage(scan.messageNumber)) {
            env.window.walkedWhole();
            return;
        }
        if (limited && scan.visitCount == visitLimit) {
            env.sink.passedOver(PassedOver{area, PassOver::Maximum, scan.visitCount, nullptr, 0});
            return;
        }
        visitMessage(scan, env);
    }
}

// While alive, the messages of the open area are searched ahead on the
// worker threads, when the run has them and the area is worth it.
class SearchAhead {
public:
    SearchAhead(ScanContext& scan, const MessageWindow& window) : parallel_(scan.parallel) {
        // Not in charset mode (the scan decodes per message), not with
        // every line explained, not with a replaced opener (the workers
        // open the base through the library); only where texts are
        // searched (a header is searched in less time than a thread takes
        // to hand it over), and not for an area of a chunk or two, which
        // the walk is done with before a thread is.
        if (!parallel_ || scan.charset || scan.explanations || scan.areaOpener || !scan.plan || !scan.needsText ||
            !scan.areaHandle->hasMessage(2 * ParallelSearch::CHUNK_MESSAGES + 1)) {
            parallel_ = nullptr;
            return;
        }
        // A *.MSG message the walk does not delete depends on nothing but
        // its file: the walk may read it through the worker's handle. A
        // deletion compares the file with the one the walk opened.
        parallel_->beginArea(*scan.area, window, scan.needsText,
                             scan.areaType == vellum::TYPE_MSG && !areaDeletes(*scan.area));
    }
    ~SearchAhead() {
        if (parallel_) parallel_->endArea();
    }
    SearchAhead(const SearchAhead&) = delete;
    SearchAhead& operator=(const SearchAhead&) = delete;

private:
    ParallelSearch* parallel_;  // null: the area is not searched ahead
};

}  // namespace

bool scanCurrentArea(ScanContext& scan, const ScanEnv& env) {
    if (!scan.area || !scan.areaHandle) return false;
    const PassArea& area = *scan.area;
    const int16_t minimum = area.parsed.minMessages;
    vellum::AreaHandle& handle = *scan.areaHandle;

    if (env.recoverDeletions)
        for (const vellum::RestoredMessage& r : handle.recoverDeletions())
            env.reporter.reportMessage("!Restored `%s' that an interrupted deletion left as `%s'", r.restored.c_str(),
                                       r.taken.c_str());
    // Built here, after the pass prepared the keywords. In charset mode
    // the charset scan has a plan of its own over the decoded text, and a
    // *.MSG text is read for its CHRS line whatever the lines search.
    scan.plan = scan.planSearch && !scan.charset ? std::make_unique<SearchPlan>(area, env.plans) : nullptr;
    scan.needsText = area.needsText || (scan.charset && scan.areaType == vellum::TYPE_MSG);
    if (scan.charset) scan.charset->beginArea(area);
    handle.expectTexts(scan.needsText);
    handle.expectDeletions(areaDeletes(area));
    env.sink.beginArea(area);

    // Only a minimum needs the area to be counted, and only when it is not met.
    bool walked = true;
    if (minimum > 0 && !handle.hasMessage(static_cast<uint32_t>(minimum))) {
        const uint32_t count = handle.messageCount();
        env.reporter.reportMessage(" Area skipped - Only %lu messages, %u requested",
                                   static_cast<unsigned long>(count), static_cast<unsigned>(minimum));
        env.sink.passedOver(PassedOver{area, PassOver::TooFewMessages, 0, nullptr, count});
        walked = false;
    } else {
        const SearchAhead ahead(scan, env.window);
        walkMessages(scan, env);
    }
    env.sink.finishArea(area);
    return walked;
}

}  // namespace sorvan
