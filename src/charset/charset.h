// The character sets of FidoNet mail: their identifiers as control lines
// write them, and the set a message names.
//
// How the program uses this module (charset mode, i.e. a configuration
// with a `charset` statement; without one nothing here is called and the
// program works on bytes):
//  - the configuration reader resolves `charset NAME` and `defaultcharset
//    NAME` with charsetByName(); keywords and patterns are decoded from the
//    configuration's set and folded once per pass (Transcoder,
//    foldInPlace, WidePattern in wide_search.h);
//  - the scan, per message, finds the message's set with
//    findMessageCharset() over the text (or MessageCharsetLines fed with
//    the control lines a base keeps apart from the text), falls back to
//    the area's default, reports an unknown identifier once per area with
//    unknownCharsetMessage(), and decodes the header fields and the text
//    with one Transcoder owned by the scan (descriptors opened once);
//  - the matcher searches the decoded, folded text (wide_search.h);
//  - the renderer copies the decoded text, counting columns with
//    displayWidth(), and writes it with Transcoder::encode() into the
//    configuration's set; reports title-case with titleCaseInPlace().
// Tested by tests/charset/charset_test.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorvan::charset {

// The sets Sorvan reads and writes. Every one but UTF-8 is a single-byte
// set whose bytes 0x00-0x7F are ASCII.
enum class Charset : uint8_t {
    CP437,
    CP850,
    CP852,
    CP866,
    CP1250,
    CP1251,
    CP1252,
    LATIN1,
    LATIN2,
    LATIN5,
    LATIN9,
    KOI8R,
    KOI8U,
    UTF8,
    ASCII,
};
inline constexpr size_t CHARSET_COUNT = 15;

inline constexpr size_t charsetIndex(Charset set) { return static_cast<size_t>(set); }

// The set an identifier names ("CP866", "cp866", "+7_FIDO", "IBMPC",
// "LATIN-1", "ISO-8859-1", ...), compared without regard to case; nothing
// for an identifier Sorvan does not know.
std::optional<Charset> charsetByName(std::string_view identifier);

// The identifier a control line writes for the set ("CP866", "LATIN-1").
const char* charsetName(Charset set);

// The name iconv knows the set by ("IBM866", "ISO-8859-1").
const char* iconvName(Charset set);

// The set a message names in its control lines.
struct MessageCharset {
    bool named = false;              // a CHRS, CHARSET or CODEPAGE line was found
    std::optional<Charset> charset;  // the set it names; nothing when unknown
    std::string identifier;          // the identifier as written (for the report)

    // The set to read the message in: the named one, else `fallback`.
    Charset resolve(Charset fallback) const { return charset.value_or(fallback); }
    bool unknown() const { return named && !charset; }
};

// Collects control lines (without their leading ^A): the first CHRS: or
// CHARSET: line names the set; a CODEPAGE: line counts only when neither
// comes. The level after the identifier is ignored.
class MessageCharsetLines {
public:
    void add(std::string_view controlLine);
    MessageCharset result() const;

private:
    MessageCharset named_;     // from CHRS: or CHARSET:
    MessageCharset codepage_;  // from CODEPAGE:
};

// The set named by the control lines of a message text: lines that start
// with ^A (0x01) and end at CR or LF.
MessageCharset findMessageCharset(std::string_view text);

// "!Unknown character set `X' in #n of `area'; read as CP437", the report
// of an unknown identifier (once per area), naming the set used instead.
std::string unknownCharsetMessage(std::string_view identifier, unsigned long messageNumber, std::string_view area,
                                  Charset readAs);

}  // namespace sorvan::charset
