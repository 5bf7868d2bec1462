/*
 * Checks how a message is reduced to the key that duplicates are found by. The MSGID is taken from
 * the stored field or the text, and keyOf then combines it with the header and a length into an
 * identity and an author value. Without a MSGID the identity falls back to the fingerprint used
 * for new mail. The day numbers that date the entries are checked last.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "dupes/dupes.h"
#include "newmail/newmail.h"

namespace sorvan::dupes {
namespace {

TEST(MessageIdTest, TakenFromTheStoredFieldOrTheFirstControlLine) {
    struct Case {
        const char* name;
        std::string stored;
        std::string text;
        std::string expected;
    };
    // Blanks and tabs are trimmed at the ends, and runs of them inside become one space, so
    // spacing does not make two ids differ. Letter case is kept. A stored field of blanks counts
    // as absent, and the text is searched instead.
    const Case cases[] = {
        {"first line", "", "\x01MSGID: 2:5020/1 1a2b3c4d\rHello\r", "2:5020/1 1a2b3c4d"},
        {"after other kludges", "", "\x01PID: x\r\x01MSGID: 1:2/3 00000001\rtext", "1:2/3 00000001"},
        {"blanks trimmed", "", "\x01MSGID:   2:5020/1.4@fidonet    deadbeef  \r", "2:5020/1.4@fidonet deadbeef"},
        {"tabs trimmed", "", "\x01MSGID:\t2:5020/1\t\tdeadbeef\r", "2:5020/1 deadbeef"},
        {"LF line ends", "", "hi\n\x01MSGID: 2:1/1 00000002\nbody", "2:1/1 00000002"},
        {"last line, no end", "", "body\r\x01MSGID: 2:1/1 00000003", "2:1/1 00000003"},
        {"the first of two", "", "\x01MSGID: 2:1/1 1\r\x01MSGID: 2:1/1 2\r", "2:1/1 1"},
        {"not at a line start", "", "quoted \x01MSGID: 2:1/1 1\r", ""},
        {"case kept", "", "\x01MSGID: 2:1/1 DeadBeef\r", "2:1/1 DeadBeef"},
        {"none", "", "Hello\r", ""},
        {"empty value", "", "\x01MSGID:   \r", ""},
        {"other kludge", "", "\x01MSGIDX: 2:1/1 1\r", ""},
        {"stored wins", " 2:2/2 00000009 ", "\x01MSGID: 2:1/1 1\r", "2:2/2 00000009"},
        {"stored blank", "   ", "\x01MSGID: 2:1/1 1\r", "2:1/1 1"},
        {"after a NUL", "", std::string("x\0\x01MSGID: 2:1/1 5\r", 18), "2:1/1 5"},
    };
    // The NUL row passes its length, 18, because a string built from the bare literal would stop
    // at the NUL. The control line right after that NUL is still found, unlike one after ordinary
    // text.
    for (const Case& c : cases) EXPECT_EQ(messageIdOf(c.stored, c.text), c.expected) << c.name;
}

// The date is the same in every header, so keys built from two of them differ only through the
// name, the subject, the MSGID or the length.
vellum::MessageHeader header(const char* from, const char* subject) {
    vellum::MessageHeader h;
    std::strncpy(h.senderName, from, sizeof h.senderName - 1);
    std::strncpy(h.subject, subject, sizeof h.subject - 1);
    h.dateWritten.date = 0x2865;
    return h;
}

TEST(MessageKeyTest, MsgidDecidesTheIdentityAndTheHeaderTheAuthor) {
    const vellum::MessageHeader a = header("Ann", "Hello");
    const MessageKey base = keyOf("2:1/1 1", a, 10);
    struct Case {
        const char* name;
        MessageKey key;
        bool sameIdentity;
        bool sameAuthor;
    };
    // With a MSGID the length has no say: 10 and 99 give the same key. "Ann" with "Hello" and
    // "AnnH" with "ello" join to the same letters, so the author value must depend on where one
    // field ends. Dropping the MSGID changes the identity but not the author.
    const Case cases[] = {
        {"same message, other length", keyOf("2:1/1 1", a, 99), true, true},
        {"other MSGID", keyOf("2:1/1 2", a, 10), false, true},
        {"other sender", keyOf("2:1/1 1", header("Bob", "Hello"), 10), true, false},
        {"other subject", keyOf("2:1/1 1", header("Ann", "Re: Hello"), 10), true, false},
        {"fields do not trade bytes", keyOf("2:1/1 1", header("AnnH", "ello"), 10), true, false},
        {"no MSGID", keyOf("", a, 10), false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.key.identity == base.identity, c.sameIdentity) << c.name;
        EXPECT_EQ(c.key.author == base.author, c.sameAuthor) << c.name;
    }
}

// Here the length does count, since it is part of the fingerprint: 10 and 11 give different
// identities. The key's messageId stays empty, which shows that no MSGID was there.
TEST(MessageKeyTest, WithoutMsgidTheFingerprintOfTheNewWindow) {
    const vellum::MessageHeader a = header("Ann", "Hello");
    EXPECT_EQ(keyOf("", a, 10).identity, newmail::fingerprintOf(a, 10));
    EXPECT_NE(keyOf("", a, 10).identity, keyOf("", a, 11).identity);
    EXPECT_TRUE(keyOf("", a, 10).messageId.empty());
    EXPECT_EQ(keyOf("2:1/1 1", a, 10).messageId, "2:1/1 1");
}

TEST(DayNumberTest, CountsDaysFrom1970) {
    struct Case {
        int year, month, day;
        uint32_t expected;
    };
    // The dates sit around leap days. For 1 March 1972, two years of 365 days make 730, and 31
    // days of January plus 29 of February bring it to 790. The year 2000 has its 29 February
    // although it is a century year.
    const Case cases[] = {{1970, 1, 1, 0},       {1970, 1, 2, 1},      {1972, 3, 1, 790},
                          {2000, 2, 29, 11016}, {2000, 3, 1, 11017}, {2024, 1, 1, 19723}};
    for (const Case& c : cases)
        EXPECT_EQ(dayNumber(c.year, c.month, c.day), c.expected) << c.year << "-" << c.month << "-" << c.day;
}

}  // namespace
}  // namespace sorvan::dupes
