// The scan over real message bases built with the vellum writer: one table
// of behaviours, run over a *.MSG directory and a JAM base.
#include <gtest/gtest.h>

#include "scan_test_util.h"
#include "vellum/writer.h"

namespace sorvan::testing_scan {
namespace {

// Tests here write a small base to disk, point the fixture's area at it, add topic lines, scan it
// through the real library, then compare reports, copies or the files left behind. Settings, path
// and topics must be in place before the scan, because prepared() builds the pass model from them.
// RealAreaTest runs on both formats; the renumbering test uses a *.MSG directory alone, with a
// forwarding handle between scan and library. Messages share their names and dates, so only
// subject and body tell them apart.
vellum::WrittenMessage realMessage(const std::string& subject, const std::string& text) {
    vellum::WrittenMessage m;
    m.from = "John Smith";
    m.to = "All";
    m.subject = subject;
    m.text = text;
    m.written = vellum::wallClock(1994, 3, 5, 13, 7, 42);
    // Differs from the written time, so a dump that swapped the two dates would fail the date
    // test.
    m.arrived = vellum::wallClock(1994, 3, 5, 14, 0, 0);
    return m;
}

struct Format {
    const char* name;
    bool jam;
};

class RealAreaTest : public ScanFixture, public ::testing::WithParamInterface<Format> {
protected:
    // Writes the messages and points the area at them.
    void writeArea(const std::vector<vellum::WrittenMessage>& messages) {
        const bool jam = GetParam().jam;
        // The leading "$" marks a JAM base in the area's path; the writer and vellum::openArea get
        // the path without it.
        area.path = jam ? "$" + dir + "/base" : dir + "/msgs";
        const Status written =
            jam ? vellum::writeJamBase(dir + "/base", messages) : vellum::writeMsgArea(dir + "/msgs", messages);
        ASSERT_TRUE(written.ok()) << written.reason();
    }

    // Scans with the real library (no opener).
    void scanReal() {
        scan.areaOpener = nullptr;
        ASSERT_TRUE(openCurrentArea(scan, prepared()));
        // The window is fixed here from the settings and start day, so a test has to change those
        // before calling scanReal().
        DateWindowFilter dates(settings.dateWindow, start);
        scanCurrentArea(scan, ScanEnv{sink, dates, reporter, nullptr, settings.dateDebug});
        closeCurrentArea(scan);
    }

    // Subjects of the messages that can still be opened, in number order.
    std::vector<std::string> remainingSubjects() {
        // Opens the base afresh from the path, so the result shows what is on disk and not what
        // the scan's own handle remembered.
        const bool jam = area.path[0] == '$';
        auto handle =
            vellum::openArea(jam ? area.path.substr(1) : area.path, jam ? vellum::TYPE_JAM : vellum::TYPE_MSG);
        EXPECT_NE(handle, nullptr);
        std::vector<std::string> subjects;
        if (!handle) return subjects;
        for (uint32_t n = 1; n <= handle->messageCount(); ++n) {
            auto message = handle->openMessage(n);
            // A number within the count may no longer open after a deletion; it is skipped, not
            // treated as a failure.
            if (!message) continue;
            vellum::MessageHeader header;
            // Zero bytes and no text buffer ask for the header alone.
            EXPECT_NE(message->readMessage(&header, 0, 0, nullptr), vellum::READ_ERROR);
            subjects.emplace_back(header.subject);
            message->closeMessage();
        }
        handle->closeArea();
        return subjects;
    }

    static vellum::WrittenMessage message(const std::string& subject, const std::string& text) {
        return realMessage(subject, text);
    }
};

TEST_P(RealAreaTest, DeletesHitsAfterCopyingAndScansEveryMessage) {
    writeArea({message("keep one", "first body\r"), message("kill two", "second body\r"),
               message("kill three", "third body\r"), message("keep four", "fourth body\r")});
    addLine(FLAG_S | FLAG_D | FLAG_L, "kill", "kills.txt");
    // This line must still be tested on messages the first line marks for deletion: #2 and #3 each
    // report Kill, then Body.
    addLine(FLAG_M | FLAG_L | FLAG_N, "body");
    scanReal();
    EXPECT_EQ(reports(), (std::vector<std::string>{
                             "#Found in #1: Body",
                             "#Found in #2: Kill (Deleted)",
                             "#Found in #2: Body",
                             "#Found in #3: Kill (Deleted)",
                             "#Found in #3: Body",
                             "#Found in #4: Body",
                         }));
    const std::string copies = sink.copies[out("kills.txt")];
    EXPECT_EQ(countOf(copies, "second body"), 1u);
    EXPECT_EQ(countOf(copies, "third body"), 1u);
    // The counts are unsigned, so a sum of zero means that neither kept message was copied.
    EXPECT_EQ(countOf(copies, "first body") + countOf(copies, "fourth body"), 0u);
    EXPECT_EQ(remainingSubjects(), (std::vector<std::string>{"keep one", "keep four"}));
}

// The minimum is checked before the scan (a JAM base numbers its messages
// only as far as that asks); met, every message is then scanned from #1.
TEST_P(RealAreaTest, MinimumRuleOnRealMessages) {
    // Three messages sit exactly on the boundary: a minimum of 3 is met, 4 is not.
    for (int16_t minimum : {3, 4}) {
        console.clear();
        auto messages =
            std::vector<vellum::WrittenMessage>{message("one", "a\r"), message("two", "b\r"), message("three", "c\r")};
        writeArea(messages);
        // Both rounds share one fixture. Without clearing, the second would carry two topic lines,
        // and the console would still hold the first round's reports.
        area.topics.clear();
        area.minMessages = minimum;
        // The sender "John Smith" also contains a "t", so a hit in #1 would show that the search
        // went beyond the subject; only "two" and "three" match.
        addLine(FLAG_S | FLAG_L | FLAG_N, "t");
        scanReal();
        if (minimum == 3) {
            EXPECT_EQ(reports(), (std::vector<std::string>{"#Found in #2: T", "#Found in #3: T"})) << minimum;
        } else {
            EXPECT_EQ(reports(), (std::vector<std::string>{" Area skipped - Only 3 messages, 4 requested"})) << minimum;
        }
    }
}

TEST_P(RealAreaTest, DateDumpAndWindowOnRealHeaders) {
    writeArea({message("one", "x\r")});
    settings.dateDebug = true;
    settings.dateWindow = DateWindow::Yesterday;
    // Puts the message of 5 March on the day before the run. The fixture's clock stays on 5 March,
    // because reports() recognises lines by that stamp.
    start = localDate(1994, 3, 6);
    addLine(FLAG_F | FLAG_L | FLAG_N, "");
    scanReal();
    EXPECT_NE(console.text().find("Msg #1   : Date written: 13:07:42  03-05-1994\n"
                                  "           Date arrived: 14:00:00  03-05-1994\n"
                                  "            ASCII stamp: 05 Mar 94  13:07:42\n\n"),
              std::string::npos)
        << console.text();
    EXPECT_EQ(reports(), (std::vector<std::string>{"#Found in #1: Floobydust"}));
}

// Forwards to a real area; just before the first deletion it renumbers the
// directory as a packer does (1.msg removed, each later file moved down).
class PackedBeforeDelete : public vellum::AreaHandle {
public:
    PackedBeforeDelete(std::unique_ptr<vellum::AreaHandle> inner, std::string dir)
        : inner_(std::move(inner)), dir_(std::move(dir)) {}
    uint32_t messageCount() const override { return inner_->messageCount(); }
    std::unique_ptr<vellum::MessageHandle> openMessage(uint32_t number) override {
        std::unique_ptr<vellum::MessageHandle> message = inner_->openMessage(number);
        // Status is copied after the call, so the wrapper carries the inner area's outcome for
        // this open.
        status_ = inner_->status();
        return message;
    }
    bool deleteMessage(uint32_t number, const vellum::DeletionRecord& record) override {
        // The move happens once; a later deletion must not shift the files again.
        if (!packed_) {
            packed_ = true;
            std::filesystem::remove(dir_ + "/1.msg");
            // Ascending order matters: moving 3.msg first would overwrite the second message.
            // Afterwards 1.msg holds "kill two" and 2.msg holds "keep three".
            std::filesystem::rename(dir_ + "/2.msg", dir_ + "/1.msg");
            std::filesystem::rename(dir_ + "/3.msg", dir_ + "/2.msg");
        }
        // The number is passed on unchanged, so 2 now names "keep three", while the record still
        // comes from the scan's reading of "kill two".
        const bool deleted = inner_->deleteMessage(number, record);
        deleteStatus_ = inner_->deleteStatus();
        return deleted;
    }
    void closeArea() override { inner_->closeArea(); }

private:
    std::unique_ptr<vellum::AreaHandle> inner_;
    std::string dir_;
    bool packed_ = false;
};

using RenumberedArea = ScanFixture;

TEST_F(RenumberedArea, AMessageThatTookTheNumberIsNeverDeleted) {
    const std::string msgs = dir + "/msgs";
    ASSERT_TRUE(
        vellum::writeMsgArea(msgs, {realMessage("keep one", "first body\r"), realMessage("kill two", "second body\r"),
                                    realMessage("keep three", "third body\r")})
            .ok());
    area.path = msgs;
    addLine(FLAG_S | FLAG_D | FLAG_L, "kill", "kills.txt");
    // The opener is set and the scan spelled out here, since scanReal() would reset the opener and
    // bypass the wrapper.
    scan.areaOpener = [&](const std::string& path, int type) {
        return std::make_unique<PackedBeforeDelete>(vellum::openArea(path, type), msgs);
    };
    ASSERT_TRUE(openCurrentArea(scan, prepared()));
    DateWindowFilter dates(settings.dateWindow, start);
    scanCurrentArea(scan, ScanEnv{sink, dates, reporter, nullptr, settings.dateDebug});
    closeCurrentArea(scan);
    EXPECT_EQ(reports(), (std::vector<std::string>{
                             "#Found in #2: Kill (Not deleted)",
                             "!Error deleting message #2! (its file changed after it was read)",
                         }));
    // The copy is made before the deletion is tried, so it remains although the deletion was
    // refused.
    EXPECT_EQ(countOf(sink.copies[out("kills.txt")], "second body"), 1u);
    // Both messages the packer left are still there, under their new names.
    EXPECT_NE(readFile(msgs + "/1.msg").find("second body"), std::string::npos);
    EXPECT_NE(readFile(msgs + "/2.msg").find("third body"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(msgs + "/3.msg"));
}

// The format's name becomes the suffix of each test's name, so a failure shows which base it came
// from.
INSTANTIATE_TEST_SUITE_P(Formats, RealAreaTest, ::testing::Values(Format{"msg", false}, Format{"jam", true}),
                         [](const ::testing::TestParamInfo<Format>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorvan::testing_scan
