// What a message is known by: its MSGID, or the new-mail fingerprint.
// Tested by tests/dupes/identity_test.cc.
#include <cstring>

#include "dupes/dupes.h"
#include "newmail/newmail.h"

namespace sorvan::dupes {

namespace {

constexpr std::string_view MSGID_LINE = "\x01MSGID:";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The words of `raw` joined by one blank: the address and the serial
// without the blanks around them.
std::string trimmed(std::string_view raw) {
    std::string out;
    size_t i = 0;
    while (i < raw.size()) {
        while (i < raw.size() && isBlank(raw[i])) ++i;
        const size_t start = i;
        while (i < raw.size() && !isBlank(raw[i])) ++i;
        if (i == start) break;
        if (!out.empty()) out += ' ';
        out.append(raw.substr(start, i - start));
    }
    return out;
}

bool lineEnd(char c) { return c == '\r' || c == '\n' || c == '\0'; }

// The rest of the first line of `text` that starts with ^AMSGID:.
std::string_view msgidLine(std::string_view text) {
    for (size_t at = text.find(MSGID_LINE); at != std::string_view::npos; at = text.find(MSGID_LINE, at + 1)) {
        if (at != 0 && !lineEnd(text[at - 1])) continue;
        const size_t start = at + MSGID_LINE.size();
        size_t end = start;
        while (end < text.size() && !lineEnd(text[end])) ++end;
        return text.substr(start, end - start);
    }
    return {};
}

template <size_t N>
std::string_view field(const char (&text)[N]) {
    return std::string_view(text, strnlen(text, N));
}

}  // namespace

std::string messageIdOf(std::string_view stored, std::string_view text) {
    std::string id = trimmed(stored);
    if (!id.empty()) return id;
    return trimmed(msgidLine(text));
}

MessageKey keyOf(const std::string& messageId, const vellum::MessageHeader& header, uint32_t textLength) {
    MessageKey key;
    key.messageId = messageId;
    std::string author(field(header.senderName));
    author += '\0';
    author.append(field(header.subject));
    key.author = static_cast<uint32_t>(newmail::checkValue(author));
    // The marker keeps a MSGID's hash apart from the fingerprints.
    key.identity = messageId.empty() ? newmail::fingerprintOf(header, textLength)
                                     : newmail::checkValue(std::string("MSGID\0", 6) + messageId);
    return key;
}

uint32_t dayNumber(int year, int month, int day) {
    // Days from civil (proleptic Gregorian), counted from 1970-01-01.
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long days = static_cast<long>(era) * 146097 + doe - 719468;
    return days < 0 ? 0 : static_cast<uint32_t>(days);
}

}  // namespace sorvan::dupes
