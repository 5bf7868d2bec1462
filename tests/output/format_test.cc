#include "output_test_util.h"

namespace sorvan {
namespace {

using testing_output::dosStamp;

TEST(FormatNetAddress, PointShownOnlyWhenSet) {
    struct Case {
        vellum::NetAddress address;
        const char* expected;
    } cases[] = {
        {{2, 250, 101, 7}, "2:250/101.7"},
        {{2, 250, 101, 0}, "2:250/101"},
        {{0, 0, 0, 0}, "0:0/0"},
        {{65535, 65535, 65535, 65535}, "65535:65535/65535.65535"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatNetAddress(c.address), c.expected) << c.expected;
}

TEST(FormatMessageDate, Fields) {
    struct Case {
        vellum::DosStamp stamp;
        const char* expected;
    } cases[] = {
        {dosStamp(1994, 3, 5, 13, 7, 42), " 5 Mar 1994 13:07:42"},
        {dosStamp(2001, 12, 31, 0, 0, 0), "31 Dec 2001 00:00:00"},
        {dosStamp(1981, 1, 1, 23, 59, 58), " 1 Jan 1981 23:59:58"},
        // Year field 0: no date at all, whatever the other fields hold.
        {{static_cast<uint16_t>(5 | 3 << 5), 0x1234}, ""},
        // Months outside 1 to 12 come from damaged headers.
        {{static_cast<uint16_t>(5 | 0 << 5 | 14 << 9), 0}, " 5 ??? 1994 00:00:00"},
        {{static_cast<uint16_t>(5 | 13 << 5 | 14 << 9), 0}, " 5 ??? 1994 00:00:00"},
        // Day field 0, and a time of one minute.
        {{static_cast<uint16_t>(0 | 1 << 5 | 14 << 9), 1 << 5}, " 0 Jan 1994 00:01:00"},
        // Every bit set: the widest text the fields can give, still the 20
        // characters the To line has room for.
        {{0xFFFF, 0xFFFF}, "31 ??? 2107 31:63:62"},
        {dosStamp(2026, 12, 16, 21, 4, 0), "16 Dec 2026 21:04:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatMessageDate(c.stamp), c.expected) << c.expected;
    EXPECT_EQ(formatMessageDate({0xFFFF, 0xFFFF}).size(), 20u);
}

TEST(FormatAttributeNames, NamesInBitOrder) {
    struct Case {
        uint32_t attribute;
        const char* expected;
    } cases[] = {
        {0, ""},
        {0x0081, "Pvt Kill "},
        {1u << 8, ""},
        {1u << 10 | 1u << 11, "MsgXx2FReq "},
        {1u << 13 | 1u << 14, "RcptAudtReq "},
        {0xFFFF0000u, ""},
        {0xFFFF, "Pvt Crash Rec'd Sent w/File Frwd Orphan Kill Hold MsgXx2FReq RcptReq RcptAudtReq UpdReq "},
    };
    for (const auto& c : cases) EXPECT_EQ(formatAttributeNames(c.attribute), c.expected) << c.attribute;
}

}  // namespace
}  // namespace sorvan
