/*
 * Compares the rendered form of a message character by character, with the renderer writing into a
 * string sink instead of a file. Each test builds an area and settings, sends them with a header
 * and text through `render()`, and looks at the result. The header tests cut it into lines; the
 * table of copy rules strips the header and divider first and judges the text between them.
 * Trailing blanks and closing empty lines count as output, so the expected strings spell them out.
 */
#include "output_test_util.h"

namespace sorvan {
namespace {

using testing_output::dosStamp;
using testing_output::johnSmithHeader;
using testing_output::makeArea;
using testing_output::setField;
using testing_output::StringSink;

// The default number 12 appears as `(12)` in the area line of a described area, so the first
// header test depends on it.
std::string render(const std::string& text, const AreaEntry& area, const Settings& settings,
                   const vellum::MessageHeader& header = johnSmithHeader(), uint32_t number = 12) {
    StringSink sink;
    renderTopicMessage(sink, MessageCopy{header, text, area, number}, renderOptions(settings));
    return sink.text;
}

// Only text ended by a newline counts as a line: "a\n\nb" gives "a" and "", and the unfinished "b"
// is left out.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    return out;
}

// Never shortens: text wider than `width` comes back unchanged. The comparison comes first because
// the unsigned subtraction would otherwise wrap to a huge count.
std::string pad(const std::string& text, size_t width) {
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// The copied text between the header and the divider.
std::string body(const std::string& text, bool skipBlank = false, bool originNoPrint = false) {
    Settings settings;
    // A divider of its own makes the end of the message easy to tell from body text that contains
    // dashes.
    settings.divider = "=====";
    settings.skipBlank = skipBlank;
    settings.originNoPrint = originNoPrint;
    auto area = makeArea({"x"});
    std::string all = render(text, *area, settings);
    // The header closes with an empty line, so the first double newline marks its end. This relies
    // on the three header lines themselves not being empty.
    size_t headerEnd = all.find("\n\n");
    // A fatal ASSERT cannot be used here, because it returns without a value and this helper
    // returns a string.
    EXPECT_NE(headerEnd, std::string::npos);
    std::string rest = all.substr(headerEnd + 2);
    // Covers the divider, its line end and one empty line. Line ends written before the divider
    // stay in the returned body.
    const std::string divider = "=====\n\n";
    EXPECT_GE(rest.size(), divider.size());
    EXPECT_EQ(rest.substr(rest.size() - divider.size()), divider);
    return rest.substr(0, rest.size() - divider.size());
}

TEST(RenderHeader, WithDescription) {
    auto area = makeArea({"x"}, "Fido Users");
    auto out = lines(render("Hi\r", *area, Settings{}));
    ASSERT_GE(out.size(), 4u);
    // The label takes 9 columns and the name 38, so after one separating blank the right-hand part
    // starts at column 49.
    EXPECT_EQ(out[0], "From:    " + pad("John Smith", 38) + " Area: Fido Users - (12)");
    // Two blanks precede the day: the separator and the padding of a one-digit day.
    EXPECT_EQ(out[1], "To:      " + pad("All", 38) + "  5 Mar 1994 13:07:42");
    EXPECT_EQ(out[2], "Subject: " + pad("Re: OS/2 and message bases", 39) + "Pvt Kill ");
    EXPECT_EQ(out[3], "");
}

// With no description there is no area text, so the attributes move up to the From line and the
// subject line ends unpadded.
TEST(RenderHeader, WithoutDescription) {
    auto area = makeArea({"x"});
    auto out = lines(render("Hi\r", *area, Settings{}));
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out[0], "From:    " + pad("John Smith", 38) + " Pvt Kill ");
    EXPECT_EQ(out[1], "To:      " + pad("All", 38) + "  5 Mar 1994 13:07:42");
    EXPECT_EQ(out[2], "Subject: Re: OS/2 and message bases");
    EXPECT_EQ(out[3], "");
}

TEST(RenderHeader, LongLinesCutAt79) {
    auto header = johnSmithHeader();
    // Every attribute bit is set, so that the names together run past the line width.
    header.attribute = 0xFFFF;
    std::string description(60, 'D');
    auto area = makeArea({"x"}, description);
    auto out = lines(render("Hi\r", *area, Settings{}, header, 4000000000u));
    ASSERT_GE(out.size(), 3u);
    // 9 + 38 + 7 columns come before the description, which leaves room for 25 of its 60 letters.
    // The message number falls wholly beyond the cut.
    EXPECT_EQ(out[0], ("From:    " + pad("John Smith", 38) + " Area: " + description).substr(0, 79));
    EXPECT_EQ(out[2],
              ("Subject: " + pad("Re: OS/2 and message bases", 39) + "Pvt Crash Rec'd Sent w/File Frwd Orphan Kill ")
                  .substr(0, 79));

    auto plain = makeArea({"x"});
    out = lines(render("Hi\r", *plain, Settings{}, header));
    ASSERT_GE(out.size(), 1u);
    // The attributes start after 48 columns and get the remaining 31, so the last visible name is
    // cut to "Frw".
    EXPECT_EQ(out[0], ("From:    " + pad("John Smith", 38) + " Pvt Crash Rec'd Sent w/File Frwd ").substr(0, 79));
    EXPECT_EQ(out[0].size(), 79u);
}

TEST(RenderHeader, NetareaShowsAddresses) {
    auto header = johnSmithHeader();
    header.origin = {2, 250, 101, 7};
    // A last part of 0 is left out of the address: this one prints as 1:2/3, while the origin's 7
    // gives 2:250/101.7.
    header.destination = {1, 2, 3, 0};
    for (const char* description : {"Net", ""}) {
        auto area = makeArea({"x"}, description, KIND_NETAREA);
        auto out = lines(render("Hi\r", *area, Settings{}, header));
        ASSERT_GE(out.size(), 2u);
        // Only the first 47 columns are compared, since what follows depends on whether the area
        // has a description.
        EXPECT_EQ(out[0].substr(0, 47), "From:    " + pad("John Smith (2:250/101.7)", 38));
        EXPECT_EQ(out[1], "To:      " + pad("All (1:2/3)", 38) + "  5 Mar 1994 13:07:42");
    }
    // Echo areas show the names alone.
    auto echo = makeArea({"x"}, "Echo", KIND_ECHOAREA);
    // The blank straight after "All" is what proves that no address follows.
    EXPECT_EQ(lines(render("Hi\r", *echo, Settings{}, header))[1].substr(0, 13), "To:      All ");
}

TEST(RenderHeader, YearZeroGivesEmptyDate) {
    auto header = johnSmithHeader();
    // Day 5 sits in the low five bits and month 3 above them; the year bits stay 0. The time is
    // nonzero, yet it must not be printed either.
    header.dateWritten = {static_cast<uint16_t>(5 | 3 << 5), 0x1234};
    for (const char* description : {"Fido Users", ""}) {
        auto area = makeArea({"x"}, description);
        auto out = lines(render("Hi\r", *area, Settings{}, header));
        ASSERT_GE(out.size(), 2u);
        // The separating blank is still written, so the line ends in a blank rather than at the
        // padded name.
        EXPECT_EQ(out[1], "To:      " + pad("All", 38) + " ") << description;
    }
}

// Each field is filled to its last byte with no terminating nul, so the renderer has to stop at
// the field's size.
TEST(RenderHeader, NamesNeverReadPastTheirField) {
    vellum::MessageHeader header;
    std::memset(header.senderName, 'S', sizeof header.senderName);
    std::memset(header.recipientName, 'R', sizeof header.recipientName);
    std::memset(header.subject, 'U', sizeof header.subject);
    auto area = makeArea({"x"});
    auto out = lines(render("", *area, Settings{}, header));
    ASSERT_GE(out.size(), 3u);
    // 36 letters are padded to 38, and the separator makes the third blank. No attributes follow,
    // as none were set.
    EXPECT_EQ(out[0], "From:    " + std::string(36, 'S') + "   ");
    EXPECT_EQ(out[1], "To:      " + std::string(36, 'R') + "   ");
    EXPECT_EQ(out[2], "Subject: " + std::string(72, 'U'));
}

// Besides the two switches, some rules hold throughout. An AREA: line is dropped only at the very
// start and in capitals. A line starting with byte 1 is dropped up to its CR, LF or soft CR. A
// "SEEN-BY: " line ends the copy only when an LF comes just before it.
TEST(RenderText, CopyRules) {
    // The widest line that fits: 79 columns stay whole, and an 80th forces a line end.
    const std::string x79(79, 'x');
    struct Case {
        const char* name;
        // Literals are split after some hex escapes, because a following letter such as b or c
        // would be read as another hex digit. The text with an embedded nul needs its explicit
        // length, or it would end at the nul.
        std::string text;
        bool skipBlank;
        // When set, a tear line directly followed by a complete " * Origin: " line ends the copy
        // before the tear line; empty lines between the two do not matter. "----" is no tear line,
        // and one at the very start of the text does not count.
        bool originNoPrint;
        // For a word over 79 characters, a line end comes out for each character past the limit
        // before the word does: 85 letters give 85 - 79 = 6. With 130 letters the word is let out
        // at 119, after 40 line ends, and the other 11 go on the next line.
        std::string expected;
    } cases[] = {
        {"plain line", "Hello\r", false, false, "Hello\n\n\n"},
        {"empty text", "", false, false, "\n\n"},
        {"area line skipped", "AREA:TEST\r\nHello\r", false, false, "Hello\n\n\n"},
        {"area line only", "AREA:X", false, false, "\n\n"},
        {"area compared exactly", "area:x\rHi\r", false, false, "area:x\nHi\n\n"},
        {"area line not at start", "Hi\rAREA:X\r", false, false, "Hi\nAREA:X\n\n\n"},
        {"ended by empty lines", "Hi\r\r\r", false, false, "Hi\n\n\n\n"},
        {"many empty lines", "A\r\r\r\r\r", false, false, "A\n\n\n\n\n"},
        {"soft cr dropped, lf alone ends a line",
         "a\nb\x8D"
         "c\r",
         false, false, "a\nbc\n\n\n"},
        {"lf after cr dropped", "a\r\nb\r\n", false, false, "a\nb\n\n"},
        {"lf-only text keeps its lines", "Important body line\nLast line\n", false, false,
         "Important body line\nLast line\n\n\n"},
        {"lf-only empty lines under skipblank", "one\n\n\ntwo\n", true, false, "one\ntwo\n\n\n"},
        {"lf-only control line dropped whole", "a\n\x01MSGID: 1\nb\n", false, false, "a\nb\n\n\n"},
        {"tab and high bytes kept", "a\tb\xE4\xF6 c\r", false, false, "a\tb\xE4\xF6 c\n\n\n"},
        {"other control bytes dropped",
         "a\x02\x1B"
         "b\r",
         false, false, "ab\n\n\n"},
        {"embedded nul dropped", std::string("a\0b\r", 4), false, false, "ab\n\n\n"},
        {"word reaching column 80 wraps",
         "This is a test of the topic output layout, with a line that is long enough to be "
         "wrapped by the writer.\r",
         false, false,
         "This is a test of the topic output layout, with a line that is long enough to \n"
         "be wrapped by the writer.\n\n\n"},
        {"79 columns fit", x79 + "\r", false, false, x79 + "\n\n\n"},
        {"blank reaching column 80 dropped", std::string(78, 'a') + "  b\r", false, false,
         std::string(78, 'a') + " \nb\n\n\n"},
        {"word longer than 79", std::string(85, 'x') + "\r", false, false,
         std::string(6, '\n') + std::string(85, 'x') + "\n\n\n"},
        {"word longer than the pending word", std::string(130, 'x') + "\r", false, false,
         std::string(40, '\n') + std::string(119, 'x') + "\n" + std::string(11, 'x') + "\n\n\n"},
        {"wrap continues counting", "aaaa " + x79 + " b\r", false, false, "aaaa \n\n" + x79 + " \nb\n\n\n"},
        {"seen-by after lf stops", "Hi\r\nSEEN-BY: 1/2\r", false, false, "Hi\n\n"},
        {"seen-by after lf stops under noprint", "Hi\r\nSEEN-BY: 1/2\r", false, true, "Hi\n\n"},
        {"seen-by after cr alone is copied", "Hi\rSEEN-BY: 1/2\r", false, false, "Hi\nSEEN-BY: 1/2\n\n\n"},
        {"seen-by after the area line's lf", "AREA:X\r\nSEEN-BY: 1/2\r", false, false, "\n"},
        {"seen-by at the very start is copied", "SEEN-BY: 1/2\r", false, false, "SEEN-BY: 1/2\n\n\n"},
        {"seen-by needs its blank", "Hi\r\nSEEN-BY:1/2\r", false, false, "Hi\nSEEN-BY:1/2\n\n\n"},
        {"tear line and origin stop", "Text\r--- Ed\r * Origin: X (1:2/3)\rSEEN-BY: 1/2\r", false, true, "Text\n\n\n"},
        {"tear line copied without noprint", "Text\r--- Ed\r * Origin: X (1:2/3)\r", false, false,
         "Text\n--- Ed\n * Origin: X (1:2/3)\n\n\n"},
        {"bare tear line before origin stops", "A\r---\r\r * Origin: X\r", false, true, "A\n\n\n"},
        {"tear line after lf stops", "A\r\n--- x\r\n * Origin: y\r\n", false, true, "A\n\n"},
        {"mid-text dashes copied", "A\r---\rB\r", false, true, "A\n---\nB\n\n\n"},
        {"tear line at the end copied", "A\r--- ", false, true, "A\n--- \n\n"},
        {"four dashes are no tear line", "A\r----\r * Origin: y\r", false, true, "A\n----\n * Origin: y\n\n\n"},
        {"origin needs its blanks", "A\r--- x\r* Origin: y\r", false, true, "A\n--- x\n* Origin: y\n\n\n"},
        {"origin line cut short", "A\r--- x\r * Orig", false, true, "A\n--- x\n * Orig\n\n"},
        {"tear line at the very start copied", "--- x\r * Origin: y\r", false, true, "--- x\n * Origin: y\n\n\n"},
        {"skipblank drops empty lines", "Line one\r\rLine two\r", true, false, "Line one\nLine two\n\n\n"},
        {"skipblank drops a leading empty line", "\rHello\r", true, false, "Hello\n\n\n"},
        {"skipblank joins a one-character line", "Hello\rA\rWorld\r", true, false, "Hello\nAWorld\n\n\n"},
        {"skipblank keeps the line end before dashes", "Hi there\r\r--- x\r", true, true, "Hi there\n\n--- x\n\n\n"},
        {"skipblank drops it without noprint", "Hi there\r\r--- x\r", true, false, "Hi there\n--- x\n\n\n"},
        {"control lines never copied", "\x01MSGID: 1\rHello\r\x01PID: x\r", false, false, "Hello\n\n\n"},
        {"control line ended by soft cr", "\x01X\x8DHi\r", false, false, "Hi\n\n\n"},
        {"control line ended by lf", "\x01X\nHi\rThere\r", false, false, "Hi\nThere\n\n\n"},
        {"lf-only text after a control line", "\x01MSGID: 1\nHello\nWorld\n", false, false, "Hello\nWorld\n\n\n"},
        {"control line at the end", "Hi\r\x01X", false, false, "Hi\n\n\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(body(c.text, c.skipBlank, c.originNoPrint), c.expected) << c.name;
}

TEST(RenderText, DividerClosesTheMessage) {
    Settings settings;
    auto area = makeArea({"x"});
    std::string out = render("Hi\r", *area, settings);
    // 83 is two newlines, the default divider of 79 dashes, and two more newlines.
    EXPECT_EQ(out.substr(out.size() - 83), "\n\n" + std::string(79, '-') + "\n\n");
}

}  // namespace
}  // namespace sorvan
