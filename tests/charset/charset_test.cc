// Character set identifiers and the control lines that name a message's set.
#include <gtest/gtest.h>

#include "charset/charset.h"

namespace sorvan::charset {
namespace {

// These tests follow a character set from its written name to a Charset value and on to the report
// for a name that is not known. The name lookup is checked first, in both directions. The control
// line tests then build on it, once over a whole message text with findMessageCharset and once
// line by line with MessageCharsetLines. Both ways must choose the same line when several name a
// set.
TEST(CharsetNames, IdentifiersNameTheirSets) {
    // A name must match as a whole, with case ignored: cp437 is found, but "CP866 " with its
    // trailing space and the cut-off "UTF-" are not. Several identifiers may lead to one set, and
    // charsetName gives the canonical one.
    const struct {
        const char* identifier;
        const char* set;  // nullptr: unknown
    } cases[] = {
        {"CP437", "CP437"},     {"cp437", "CP437"},       {"IBMPC", "CP437"},     {"ibmpc", "CP437"},
        {"CP850", "CP850"},     {"CP852", "CP852"},       {"CP866", "CP866"},     {"+7_FIDO", "CP866"},
        {"+7_fido", "CP866"},   {"CP1250", "CP1250"},     {"CP1251", "CP1251"},   {"Cp1252", "CP1252"},
        {"LATIN-1", "LATIN-1"}, {"latin-1", "LATIN-1"},   {"ISO-8859-1", "LATIN-1"}, {"LATIN-2", "LATIN-2"},
        {"LATIN-5", "LATIN-5"}, {"LATIN-9", "LATIN-9"},   {"KOI8-R", "KOI8-R"},   {"koi8-u", "KOI8-U"},
        {"UTF-8", "UTF-8"},     {"utf-8", "UTF-8"},       {"UTF8", "UTF-8"},      {"ASCII", "ASCII"},
        {"CP9999", nullptr},    {"LATIN-3", nullptr},     {"", nullptr},          {"CP866 ", nullptr},
        {"UTF-", nullptr},      {"KOI8", nullptr},
    };
    for (const auto& c : cases) {
        const auto set = charsetByName(c.identifier);
        if (c.set == nullptr) {
            EXPECT_FALSE(set.has_value()) << c.identifier;
        } else {
            // This has to stop the test, because the next line dereferences the optional.
            ASSERT_TRUE(set.has_value()) << c.identifier;
            EXPECT_STREQ(charsetName(*set), c.set) << c.identifier;
        }
    }
}

TEST(CharsetNames, EveryCanonicalNameReadsBack) {
    // Relies on the Charset values running from 0 to CHARSET_COUNT - 1 without gaps.
    for (size_t i = 0; i < CHARSET_COUNT; ++i) {
        const auto set = static_cast<Charset>(i);
        // An empty optional compares unequal to any set, so a name that is not found fails here
        // without a separate check.
        EXPECT_EQ(charsetByName(charsetName(set)), set) << charsetName(set);
    }
}

TEST(MessageCharsetTest, ControlLinesNameTheSet) {
    // The literals are split after \x01 because a hex escape takes in all the hex digits that
    // follow, and the C of CHRS is one. CODEPAGE ranks lowest: a later CHRS line overrides it.
    // CHRS and CHARSET rank alike, and the first of them in the text counts.
    const struct {
        const char* text;
        bool named;
        const char* set;  // nullptr: none or unknown
        const char* identifier;
    } cases[] = {
        {"\x01" "CHRS: CP866 2\rHello\r", true, "CP866", "CP866"},
        {"\x01" "chrs: utf-8 4\r", true, "UTF-8", "utf-8"},
        {"\x01" "CHRS:IBMPC 2\r", true, "CP437", "IBMPC"},
        {"\x01" "CHRS: +7_FIDO 1\r", true, "CP866", "+7_FIDO"},
        {"\x01" "CHRS: LATIN-1\r", true, "LATIN-1", "LATIN-1"},  // no level
        {"\x01" "CHARSET: KOI8-R\r", true, "KOI8-R", "KOI8-R"},
        {"\x01" "CODEPAGE: 866\r", true, "CP866", "866"},
        {"\x01" "CODEPAGE: 866\r\x01" "CHRS: LATIN-1 2\r", true, "LATIN-1", "LATIN-1"},  // CHRS wins
        {"\x01" "CHRS: CP866 2\r\x01" "CHRS: LATIN-1 2\r", true, "CP866", "CP866"},      // the first one
        {"\x01" "CHARSET: CP1251\r\x01" "CHRS: CP866 2\r", true, "CP1251", "CP1251"},
        {"\x01" "CHRS: FOO 2\r", true, nullptr, "FOO"},
        {"\x01" "CODEPAGE: 1125\r", true, nullptr, "1125"},
        {"\x01" "CODEPAGE: x866\r", true, nullptr, "x866"},
        {"Hello\n\x01" "CHRS: KOI8-R 2\n", true, "KOI8-R", "KOI8-R"},  // an LF-only text
        {"Hello\x01" "CHRS: CP866 2\r", false, nullptr, ""},           // not at the start of a line
        {"CHRS: CP866 2\r", false, nullptr, ""},                       // not a control line
        {"\x01" "CHRSX: CP866 2\r", false, nullptr, ""},
        {"\x01" "MSGID: 2:5020/1 1234abcd\r", false, nullptr, ""},
        {"", false, nullptr, ""},
        {"\x01" "CHRS: ", true, nullptr, ""},  // an identifier that is empty is unknown
    };
    for (const auto& c : cases) {
        const MessageCharset found = findMessageCharset(c.text);
        EXPECT_EQ(found.named, c.named) << c.text;
        // The identifier keeps the spelling of the message, such as utf-8, even where the set
        // found has another canonical name.
        EXPECT_EQ(found.identifier, c.identifier) << c.text;
        if (c.set == nullptr) {
            EXPECT_FALSE(found.charset.has_value()) << c.text;
            // Without a known set, resolve returns the fallback it is given.
            EXPECT_EQ(found.resolve(Charset::CP437), Charset::CP437) << c.text;
            // A message without any such line is not unknown; only a line whose identifier matches
            // no set makes it so.
            EXPECT_EQ(found.unknown(), c.named) << c.text;
        } else {
            ASSERT_TRUE(found.charset.has_value()) << c.text;
            EXPECT_STREQ(charsetName(*found.charset), c.set) << c.text;
            EXPECT_FALSE(found.unknown()) << c.text;
        }
    }
}

// The lines come without the leading \x01 and the closing CR that findMessageCharset sees in a
// text.
TEST(MessageCharsetTest, LinesFedOneByOneAsABaseKeepsThem) {
    MessageCharsetLines lines;
    lines.add("MSGID: 2:5020/1 1234abcd");
    lines.add("CODEPAGE: 866");
    // The result can be read between lines. It is CP866 while only CODEPAGE has been seen, turns
    // into LATIN-9 with the first CHRS, and the second CHRS no longer changes it.
    EXPECT_EQ(lines.result().charset, Charset::CP866);
    lines.add("CHRS: LATIN-9 2");
    lines.add("CHRS: KOI8-R 2");
    EXPECT_EQ(lines.result().charset, Charset::LATIN9);
}

TEST(MessageCharsetTest, UnknownSetReport) {
    // The set named at the end is the one the message is read in instead, not the one it asked
    // for.
    EXPECT_EQ(unknownCharsetMessage("X-MAC", 17, "RU.HARDWARE", Charset::CP437),
              "!Unknown character set `X-MAC' in #17 of `RU.HARDWARE'; read as CP437");
    EXPECT_EQ(unknownCharsetMessage("FOO", 1, "/var/mail/ru", Charset::CP866),
              "!Unknown character set `FOO' in #1 of `/var/mail/ru'; read as CP866");
}

}  // namespace
}  // namespace sorvan::charset
