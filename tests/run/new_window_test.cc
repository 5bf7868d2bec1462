// The run's new window through the scanner's window seam, over the scan
// tests' fake base.
#include <gtest/gtest.h>

#include "../scan/scan_test_util.h"
#include "run/new_window.h"

namespace sorvan::testing_scan {
namespace {

using Numbers = std::vector<uint32_t>;
using NewWindowScan = ScanFixture;

// The new window: known messages are passed over; what stays in the base
// after its handling is kept, what was deleted or could not be read is not.
TEST_F(NewWindowScan, ConsidersTheUnknownAndKeepsWhatStays) {
    area.path = "$/areas/jam";
    base.shifting = true;
    for (int i = 0; i < 7; ++i) {
        FakeMessage m;
        m.subject = "message " + std::to_string(i + 1);
        base.messages.push_back(m);
    }
    base.messages[2].headerFails = true;
    base.messages[3].textFails = true;
    base.messages[4].subject = "doomed";
    base.messages[5].openable = false;
    for (size_t i = 0; i < 7; ++i) base.messages[i].text = "message " + std::to_string(i + 1) + "\r";
    addLine(FLAG_M, "message", "copies.txt");
    addLine(FLAG_S | FLAG_D, "doomed", "doomed.txt");
    std::vector<newmail::Fingerprint> print;  // message n is print[n - 1]; 0 when it does not read
    {
        FakeArea fake(base);
        for (uint32_t n = 1; n <= 7; ++n) {
            auto message = fake.openMessage(n);
            vellum::MessageHeader header;
            if (message && message->readMessage(&header, 0, 0, nullptr) != vellum::READ_ERROR)
                print.push_back(newmail::fingerprintOf(header, message->textLength()));
            else print.push_back(0);
            if (message) message->closeMessage();
        }
    }
    const std::vector<newmail::Fingerprint> known = {print[0]};
    struct Case {
        int16_t maximum;
        std::vector<newmail::Fingerprint> result;
    } cases[] = {
        // 1 known, 2 and 7 copied, 3 and 6 unread, 4 failed its text, 5 deleted.
        {-1, {print[0], print[1], print[6]}},
        // Stopped after two visits: what was known of the rest stays.
        {2, {print[0], print[1]}},
    };
    for (const auto& c : cases) {
        base.deleted.clear();
        area.maxMessages = c.maximum;
        newmail::AreaTally tally(&known, 0);
        NewMailWindow window(tally);
        scanAreaInto(sink, &window);
        std::vector<newmail::Fingerprint> expected = c.result;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(tally.result(), expected) << c.maximum;
    }
    const std::string copies = sink.copies[out("copies.txt")];
    EXPECT_EQ(copies.find("message 1\r"), std::string::npos) << copies;
    EXPECT_NE(copies.find("message 7"), std::string::npos) << copies;
    EXPECT_EQ(base.deleted, (Numbers{}));  // the second scan stopped before it
}


}  // namespace
}  // namespace sorvan::testing_scan
