// Conversion between the character sets of mail and code points.
//
// A single-byte set is read through a table of its 256 bytes that iconv
// fills the first time the set is used, so reading a text costs one look-up
// a byte, ASCII included, and iconv's own tables stay the only source of
// every mapping. A byte the set leaves undefined reads as U+FFFD, except an
// undefined 0x8D, which reads as U+008D and so stays the soft CR of FidoNet
// texts. UTF-8 is read by decodeUtf8Character(): iconv stops at the first
// ill-formed byte and does not tell how long the damage is, while here
// every ill-formed sequence becomes one U+FFFD and the text goes on.
//
// Positions: decoding keeps one code point per character and folding maps
// one code point to one, so an index into the folded text is an index into
// the decoded text too; byteOffset() takes it back to the message's bytes.
//
// One Transcoder serves a whole run (it is not for use by two threads at
// once): it keeps the tables and the iconv descriptors of the sets it has
// used until it is destroyed.
// Tested by tests/charset/transcoder_test.cc.
#pragma once

#include <iconv.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "charset/charset.h"

namespace sorvan::charset {

class Transcoder {
public:
    Transcoder();
    ~Transcoder();
    Transcoder(const Transcoder&) = delete;
    Transcoder& operator=(const Transcoder&) = delete;

    // False when the system's iconv does not have the set: its bytes from
    // 0x80 up then read as U+FFFD, and it writes ASCII only.
    bool available(Charset set);

    // Appends the code points of `bytes` read in `set`.
    void decode(Charset set, std::string_view bytes, std::u32string& out);
    // The same, case-folded: the text a keyword or a pattern is searched in.
    void decodeFolded(Charset set, std::string_view bytes, std::u32string& out);
    // The folded text in UTF-8, for byte-wise literal search of folded
    // UTF-8 keywords (UTF-8 never matches across a character boundary).
    void decodeFoldedUtf8(Charset set, std::string_view bytes, std::string& out);

    // Appends `text` written in `set`. A character the set cannot hold is
    // written as '?'; returns how many were.
    size_t encode(std::u32string_view text, Charset set, std::string& out);
    // Reads `bytes` in `from` and writes them in `to`; returns the count of
    // characters written as '?'.
    size_t transcode(Charset from, std::string_view bytes, Charset to, std::string& out);

    // The offset in `bytes`, read in `set`, of the character at `index` of
    // its decoded text (bytes.size() for an index at or past its end).
    static size_t byteOffset(Charset set, std::string_view bytes, size_t index);

private:
    struct ByteTable;
    const ByteTable& table(Charset set);
    iconv_t encoder(Charset set);

    std::array<std::unique_ptr<ByteTable>, CHARSET_COUNT> tables_;
    std::array<iconv_t, CHARSET_COUNT> encoders_;
};

}  // namespace sorvan::charset
