// Network addresses as the bases write them: the one-pass parsers (of a
// text, and of a JAM subfield up to its NUL) against a plain reference (cut
// at the first blank, then number by number) on generated texts.
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "vellum/base.h"

namespace sorvan::vellum::testing {
namespace {

// The reference: cut at the first blank, then each part in turn.
bool referenceParse(std::string_view text, NetAddress& out, bool zoneOptional) {
    size_t blank = text.find_first_of(" \t\r\n");
    if (blank != std::string_view::npos) text = text.substr(0, blank);
    NetAddress a;
    uint16_t first = 0;
    if (!takeNumber16(text, first)) return false;
    if (!text.empty() && text[0] == ':') {
        a.zone = first;
        text.remove_prefix(1);
        if (!takeNumber16(text, a.net)) return false;
    } else if (zoneOptional) {
        a.net = first;
    } else {
        return false;
    }
    if (text.empty() || text[0] != '/') return false;
    text.remove_prefix(1);
    if (!takeNumber16(text, a.node)) return false;
    if (!text.empty() && text[0] == '.') {
        text.remove_prefix(1);
        if (!takeNumber16(text, a.point)) return false;
    }
    if (!text.empty() && text[0] != '@') return false;
    out = a;
    return true;
}

TEST(AddressTest, ExamplesParseAsWritten) {
    struct {
        const char* text;
        bool zoneOptional;
        bool ok;
        NetAddress expected;
    } rows[] = {
        {"2:200/1.5", false, true, {2, 200, 1, 5}},
        {"2:200/1@fidonet", false, true, {2, 200, 1, 0}},
        {"200/1", true, true, {0, 200, 1, 0}},
        {"200/1", false, false, {}},
        {"1:2/3 4:5/6", false, true, {1, 2, 3, 0}},
        {"1:2/3x", false, false, {}},
        {"1:65536/3", false, false, {}},
        {"1:2/", false, false, {}},
        {" 1:2/3", false, false, {}},
        {"", true, false, {}},
    };
    for (const auto& row : rows) {
        NetAddress a{9, 9, 9, 9};
        EXPECT_EQ(parseNetAddress(row.text, a, row.zoneOptional), row.ok) << row.text;
        const NetAddress want = row.ok ? row.expected : NetAddress{9, 9, 9, 9};
        EXPECT_EQ(a.zone, want.zone) << row.text;
        EXPECT_EQ(a.net, want.net) << row.text;
        EXPECT_EQ(a.node, want.node) << row.text;
        EXPECT_EQ(a.point, want.point) << row.text;
    }
}

TEST(AddressTest, AgreesWithTheReferenceOnGeneratedTexts) {
    std::mt19937 rng(1994);
    const std::string pieces[] = {"0",    "1",      "2", "9", "65535", "65536", "0001", "123456", ":",
                                  "/",    ".",      "@", " ", "\t",    "\r",    "\n",   "x",      std::string(1, '\0'),
                                  "\x8f", "fidonet"};
    const size_t pieceCount = sizeof pieces / sizeof pieces[0];
    int parsed = 0;
    for (int round = 0; round < 200000; ++round) {
        std::string text;
        const int parts = static_cast<int>(rng() % 9);
        for (int i = 0; i < parts; ++i) text += pieces[rng() % pieceCount];
        // Most texts shaped like an address, so that the later parts are reached.
        if (rng() % 2) text = std::to_string(rng() % 70000) + ":" + std::to_string(rng() % 70000) + "/" + text;
        const bool zoneOptional = rng() % 2;
        NetAddress got{7, 7, 7, 7};
        NetAddress want{7, 7, 7, 7};
        const bool ok = parseNetAddress(text, got, zoneOptional);
        ASSERT_EQ(ok, referenceParse(text, want, zoneOptional)) << '"' << text << '"';
        ASSERT_TRUE(got.zone == want.zone && got.net == want.net && got.node == want.node && got.point == want.point)
            << '"' << text << '"';
        parsed += ok;
        // As a JAM subfield: the bytes up to the first NUL, zone optional.
        NetAddress field{7, 7, 7, 7};
        NetAddress cut{7, 7, 7, 7};
        const bool fieldOk = parseNetAddressField(sorvan::bytesOf(text), field);
        ASSERT_EQ(fieldOk, referenceParse(std::string_view(text).substr(0, text.find('\0')), cut, true))
            << '"' << text << '"';
        ASSERT_TRUE(field.zone == cut.zone && field.net == cut.net && field.node == cut.node &&
                    field.point == cut.point)
            << '"' << text << '"';
    }
    EXPECT_GT(parsed, 10000);  // the generator reaches the successful paths
}

}  // namespace
}  // namespace sorvan::vellum::testing
