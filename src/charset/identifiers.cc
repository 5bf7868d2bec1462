// Character set identifiers and the control lines that name a message's set.
#include <algorithm>
#include <array>
#include <cctype>

#include "charset/charset.h"
#include "support/text.h"

namespace sorvan::charset {

namespace {

struct SetNames {
    const char* identifier;  // as control lines write it
    const char* iconv;
};

constexpr std::array<SetNames, CHARSET_COUNT> kSets{{
    {"CP437", "IBM437"},
    {"CP850", "IBM850"},
    {"CP852", "IBM852"},
    {"CP866", "IBM866"},
    {"CP1250", "CP1250"},
    {"CP1251", "CP1251"},
    {"CP1252", "CP1252"},
    {"LATIN-1", "ISO-8859-1"},
    {"LATIN-2", "ISO-8859-2"},
    {"LATIN-5", "ISO-8859-9"},
    {"LATIN-9", "ISO-8859-15"},
    {"KOI8-R", "KOI8-R"},
    {"KOI8-U", "KOI8-U"},
    {"UTF-8", "UTF-8"},
    {"ASCII", "ANSI_X3.4-1968"},
}};

struct Alias {
    const char* identifier;
    Charset set;
};

// Other identifiers mail is seen with: the older FidoNet names and the
// ISO and IBM names some editors write.
constexpr Alias kAliases[] = {
    {"IBMPC", Charset::CP437},       {"IBM437", Charset::CP437},      {"+7_FIDO", Charset::CP866},
    {"IBM866", Charset::CP866},      {"IBM850", Charset::CP850},      {"IBM852", Charset::CP852},
    {"ISO-8859-1", Charset::LATIN1}, {"ISO-8859-2", Charset::LATIN2}, {"ISO-8859-9", Charset::LATIN5},
    {"ISO-8859-15", Charset::LATIN9}, {"UTF8", Charset::UTF8},        {"US-ASCII", Charset::ASCII},
    {"WINDOWS-1250", Charset::CP1250}, {"WINDOWS-1251", Charset::CP1251}, {"WINDOWS-1252", Charset::CP1252},
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The identifier after `keyword` ("CHRS:") at the start of `line`, up to
// the next blank; nothing when the line is not that control line.
std::optional<std::string_view> identifierAfter(std::string_view line, std::string_view keyword) {
    if (line.size() < keyword.size() || !equalsIgnoreCase(line.substr(0, keyword.size()), keyword))
        return std::nullopt;
    std::string_view rest = line.substr(keyword.size());
    while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
    size_t end = 0;
    while (end < rest.size() && !isBlank(rest[end])) ++end;
    return rest.substr(0, end);
}

MessageCharset named(std::string_view identifier, std::optional<Charset> set) {
    return MessageCharset{true, set, std::string(identifier)};
}

// Control lines end at CR or LF (0x8D is a letter in several sets).
bool isLineBreak(char c) { return c == '\r' || c == '\n'; }

}  // namespace

std::optional<Charset> charsetByName(std::string_view identifier) {
    for (size_t i = 0; i < kSets.size(); ++i)
        if (equalsIgnoreCase(identifier, kSets[i].identifier)) return static_cast<Charset>(i);
    for (const Alias& alias : kAliases)
        if (equalsIgnoreCase(identifier, alias.identifier)) return alias.set;
    return std::nullopt;
}

const char* charsetName(Charset set) { return kSets[charsetIndex(set)].identifier; }

const char* iconvName(Charset set) { return kSets[charsetIndex(set)].iconv; }

void MessageCharsetLines::add(std::string_view line) {
    if (named_.named) return;
    for (std::string_view keyword : {"CHRS:", "CHARSET:"}) {
        if (const auto identifier = identifierAfter(line, keyword)) {
            named_ = named(*identifier, charsetByName(*identifier));
            return;
        }
    }
    if (codepage_.named) return;
    if (const auto number = identifierAfter(line, "CODEPAGE:")) {
        // "CODEPAGE: 866" names CP866; a number Sorvan has no set for is
        // reported as written.
        const bool digits = !number->empty() && std::all_of(number->begin(), number->end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) != 0;
        });
        const auto set = digits ? charsetByName("CP" + std::string(*number)) : std::nullopt;
        codepage_ = named(*number, set);
    }
}

MessageCharset MessageCharsetLines::result() const { return named_.named ? named_ : codepage_; }

MessageCharset findMessageCharset(std::string_view text) {
    MessageCharsetLines lines;
    for (size_t pos = text.find('\x01'); pos != std::string_view::npos; pos = text.find('\x01', pos + 1)) {
        if (pos > 0 && !isLineBreak(text[pos - 1])) continue;  // not at the start of a line
        size_t end = pos + 1;
        while (end < text.size() && !isLineBreak(text[end])) ++end;
        lines.add(text.substr(pos + 1, end - pos - 1));
    }
    return lines.result();
}

std::string unknownCharsetMessage(std::string_view identifier, unsigned long messageNumber, std::string_view area,
                                  Charset readAs) {
    std::string message = "!Unknown character set `";
    message += identifier;
    message += "' in #" + std::to_string(messageNumber) + " of `";
    message += area;
    message += "'; read as ";
    message += charsetName(readAs);
    return message;
}

}  // namespace sorvan::charset
