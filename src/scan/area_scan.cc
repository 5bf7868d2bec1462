// Walking an area: size rules, spinner, header read, date dump, date
// window, deletion. Tested by tests/scan/area_scan_test.cc.
#include <algorithm>
#include <cstdint>

#include "scan/scan.h"
#include "support/paths.h"
#include "vellum/dates.h"

namespace sorvan {

namespace {

const char kSpinner[4] = {'|', '/', '-', '\\'};

struct CalendarDate {
    int day;
    int month;  // 1-12
    int year;
};

CalendarDate dosDate(const vellum::DosStamp& stamp) {
    const vellum::CalendarTime t = vellum::calendarOf(stamp);
    return {t.day, t.month, t.year};
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

CalendarDate dayBefore(const CalendarDate& d) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (d.day != 1) return {d.day - 1, d.month, d.year};
    if (d.month > 1) {
        int last = kDays[d.month - 2];
        if (d.month - 1 == 2 && isLeapYear(d.year)) last = 29;
        return {last, d.month - 1, d.year};
    }
    return {31, 12, d.year - 1};
}

void printDateDump(const ScanContext& scan, Reporter& reporter) {
    const vellum::MessageHeader& h = scan.messageHeader;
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
    const Deletion deletion{*scan.area, scan.messageNumber, scan.visitCount, scan.messageHeader, scan.copyWritten};
    if (!sink.mayDelete(deletion)) return false;
    // The copies are on the disk now: their sizes go into the deletion's
    // journal. A copy that went to anything but a regular file (a pipe, a
    // device) cannot be looked at again and is left out.
    std::erase_if(scan.deletionRecord.copies, [](vellum::CopyRecord& copy) {
        const int64_t size = fileSize(copy.path);
        copy.size = static_cast<uint64_t>(std::max<int64_t>(size, 0));
        return size < 0;
    });
    if (scan.areaHandle->deleteMessage(scan.messageNumber, scan.deletionRecord)) {
        sink.deleted(deletion);
        return true;
    }
    const std::string& why = scan.areaHandle->deleteStatus().reason();
    if (why.empty())
        reporter.reportMessage("!Error deleting message #%lu!", static_cast<unsigned long>(scan.messageNumber));
    else
        reporter.reportMessage("!Error deleting message #%lu! (%s)", static_cast<unsigned long>(scan.messageNumber),
                               why.c_str());
    return false;
}

// True when a hit of some topic line of `area` deletes the message.
bool areaDeletes(const AreaEntry& area) {
    for (const auto& line : area.topics)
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

bool inDateWindow(DateWindow window, const vellum::DosStamp& arrived, const std::tm& start) {
    // The new window is decided by the new-mail state, not by the date.
    if (window == DateWindow::All || window == DateWindow::New) return true;
    const CalendarDate today{start.tm_mday, start.tm_mon + 1, start.tm_year + 1900};
    const CalendarDate wanted = window == DateWindow::Today ? today : dayBefore(today);
    const CalendarDate got = dosDate(arrived);
    return got.day == wanted.day && got.month == wanted.month && got.year == wanted.year;
}

void allocateWorkBuffer(ScanContext& scan, uint32_t size) {
    scan.workBuffer.assign(size < WORK_BUFFER_CAP ? size : WORK_BUFFER_CAP, '\0');
}

void releaseWorkBuffer(ScanContext& scan) {
    scan.workBuffer.clear();
    scan.workBuffer.shrink_to_fit();
}

bool openCurrentArea(ScanContext& scan, const AreaEntry& area) {
    scan.area = &area;
    scan.messageHandle.reset();
    const std::string path = withoutJamMark(area.path);
    const int type = hasJamMark(area.path) ? vellum::TYPE_JAM : vellum::TYPE_MSG;
    scan.areaDamage = Status();
    scan.areaHandle =
        scan.areaOpener ? scan.areaOpener(path, type) : vellum::openArea(path, type, {}, &scan.areaDamage);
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

bool scanCurrentArea(ScanContext& scan, const Settings& settings, const std::tm& start, HitSink& sink,
                     Reporter& reporter) {
    if (!scan.area || !scan.areaHandle) return false;
    const AreaEntry& area = *scan.area;
    vellum::AreaHandle& handle = *scan.areaHandle;
    const bool jam = hasJamMark(area.path);

    // Built here, after the pass prepared the keywords.
    // Deletions an earlier run left half done are finished or undone first.
    if (!settings.dryRun)
        for (const vellum::RestoredMessage& r : handle.recoverDeletions())
            reporter.reportMessage("!Restored `%s' that an interrupted deletion left as `%s'", r.restored.c_str(),
                                   r.taken.c_str());
    scan.plan = scan.planSearch ? std::make_unique<SearchPlan>(area) : nullptr;
    handle.expectTexts(areaNeedsText(scan));
    handle.expectDeletions(areaDeletes(area));

    // Only a minimum needs the area to be counted, and only when it is not met.
    if (area.minMessages > 0 && !handle.hasMessage(static_cast<uint32_t>(area.minMessages))) {
        const uint32_t count = handle.messageCount();
        reporter.reportMessage(" Area skipped - Only %lu messages, %u requested", static_cast<unsigned long>(count),
                               static_cast<unsigned>(area.minMessages));
        sink.passedOver(PassedOver{area, PassOver::TooFewMessages, 0, nullptr, count});
        return false;
    }

    // A negative maximum is no limit.
    const bool limited = area.maxMessages >= 0;
    const uint32_t visitLimit = limited ? static_cast<uint32_t>(area.maxMessages) + 1 : 0;

    for (scan.messageNumber = 1, scan.visitCount = 1;; ++scan.messageNumber, ++scan.visitCount) {
        // The message before is finished: copied, deleted or kept.
        if (stopSignal(scan.stop) != 0) break;
        // Asked afresh: deleting from a JAM base lowers the count.
        if (!handle.hasMessage(scan.messageNumber)) {
            if (scan.newMail) scan.newMail->markComplete();
            break;
        }
        if (limited && scan.visitCount == visitLimit) {
            sink.passedOver(PassedOver{area, PassOver::Maximum, scan.visitCount, nullptr, 0});
            break;
        }

        scan.messageHandle = handle.openMessage(scan.messageNumber);
        if (!scan.messageHandle) {
            // A gap in the numbers is normal; a number the base holds damaged
            // is reported.
            if (handle.status().isCorruption()) reportDamagedMessage(scan, handle.status(), reporter);
            continue;
        }

        if (scan.visitCount % 5 == 1) {
            const char spin[3] = {kSpinner[(scan.visitCount / 5) % 4], '\b', '\0'};
            reporter.progress(spin);
        }

        scan.deleteAfter = false;
        scan.copyWritten = false;
        scan.deletionRecord.copies.clear();
        scan.textLoaded = false;
        scan.textFailed = false;
        scan.stopTopics = false;
        scan.decidingTerm = -1;
        scan.decidingField = MatchField::None;
        // The text length is asked where it is used (the fingerprint, the
        // text read): a format may have to look it up.
        scan.messageTextLength = scan.newMail ? scan.messageHandle->textLength() : 0;

        scan.messageHeader = vellum::MessageHeader{};
        if (scan.messageHandle->readMessage(&scan.messageHeader, 0, 0, nullptr) == vellum::READ_ERROR) {
            reportDamagedMessage(scan, scan.messageHandle->status(), reporter);
            scan.messageHandle->closeMessage();
            scan.messageHandle.reset();
            continue;
        }

        if (settings.dateDebug) printDateDump(scan, reporter);

        // The new window: a message an earlier --new run considered is
        // passed over, and still counts as present in the base.
        newmail::Fingerprint fingerprint = 0;
        bool inWindow;
        if (scan.newMail) {
            fingerprint = newmail::fingerprintOf(scan.messageHeader, scan.messageTextLength);
            inWindow = scan.newMail->consider(fingerprint, scan.messageHeader.dateArrived);
            if (!inWindow) scan.newMail->keep(fingerprint);
        } else {
            inWindow = inDateWindow(settings.dateWindow, scan.messageHeader.dateArrived, start);
        }
        if (!inWindow) {
            sink.passedOver(PassedOver{area, PassOver::DateWindow, scan.visitCount, &scan.messageHeader, 0});
            scan.messageHandle->closeMessage();
            scan.messageHandle.reset();
            continue;
        }

        matchMessage(scan, sink, reporter);
        scan.messageHandle->closeMessage();
        scan.messageHandle.reset();

        // In a JAM base the later messages move down by one after a
        // deletion: the same number is scanned again. A failed deletion
        // moved nothing, so the scan goes on to the next number.
        const bool deleted = scan.deleteAfter && deleteCurrentMessage(scan, sink, reporter);
        if (deleted && jam) --scan.messageNumber;
        // A message whose text could not be read was not copied: the next
        // --new run tries it again.
        if (scan.newMail && !deleted && !scan.textFailed) scan.newMail->keep(fingerprint);
    }
    return true;
}

}  // namespace sorvan
