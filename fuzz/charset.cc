// libFuzzer target: the character-set code on arbitrary bytes. Byte 0
// picks the set the rest is read in, byte 1 the set it is written in.
// Read in any set, every character is a Unicode scalar value; its UTF-8
// form is well-formed and reads back the same, and the folded forms and
// byte offsets agree with it. Written in a single-byte set, every
// character is one byte that reads back as it, or '?', counted. The rest
// is also searched for the control lines that name a set, as a text and
// as lines a base keeps apart from it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "charset/charset.h"
#include "charset/transcoder.h"
#include "charset/unicode.h"
#include "charset/wide_search.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace sorvan::charset;

using sorvan::fuzz::check;

bool scalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Strict UTF-8: shortest forms of scalar values only.
bool wellFormedUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        size_t length;
        char32_t c;
        if (b < 0x80) length = 1, c = b;
        else if (b >= 0xC2 && b <= 0xDF) length = 2, c = b & 0x1F;
        else if (b >= 0xE0 && b <= 0xEF) length = 3, c = b & 0x0F;
        else if (b >= 0xF0 && b <= 0xF4) length = 4, c = b & 0x07;
        else return false;
        if (n - i < length) return false;
        for (size_t k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            c = c << 6 | (p[i + k] & 0x3F);
        }
        if (!scalar(c) || (length == 3 && c < 0x800) || (length == 4 && c < 0x10000)) return false;
        i += length;
    }
    return true;
}

Transcoder& transcoder() {
    static Transcoder* one = new Transcoder;  // kept: iconv descriptors for every run
    return *one;
}

void readAndWrite(Charset from, Charset to, std::string_view bytes) {
    Transcoder& t = transcoder();
    std::u32string text;
    t.decode(from, bytes, text);
    for (char32_t c : text) check(scalar(c));
    if (from != Charset::UTF8) {
        check(text.size() == bytes.size());
        for (size_t i = 0; i < bytes.size(); ++i)
            if (static_cast<unsigned char>(bytes[i]) < 0x80) check(text[i] == static_cast<unsigned char>(bytes[i]));
    }
    const std::string utf8 = encodeUtf8(text);
    check(wellFormedUtf8(utf8));
    std::u32string again;
    decodeUtf8(utf8, again);
    check(again == text);
    if (from == Charset::UTF8 && wellFormedUtf8(bytes)) check(utf8 == bytes);

    std::u32string folded;
    t.decodeFolded(from, bytes, folded);
    check(folded.size() == text.size());
    for (size_t i = 0; i < text.size(); ++i) check(folded[i] == foldCase(text[i]));
    std::string foldedUtf8;
    t.decodeFoldedUtf8(from, bytes, foldedUtf8);
    check(foldedUtf8 == encodeUtf8(folded));

    // Offsets of characters, at a few indexes: ascending, each the start
    // of the rest of the text, and the same index back from folded UTF-8.
    const size_t n = text.size();
    size_t last = 0;
    for (size_t i : {size_t{0}, size_t{1}, n / 3, n / 2, n > 0 ? n - 1 : 0, n, n + 5}) {
        if (i > n + 5 || i < last) continue;
        const size_t at = Transcoder::byteOffset(from, bytes, i);
        check(at >= Transcoder::byteOffset(from, bytes, last) && at <= bytes.size() && (i > 0 || at == 0));
        check((i >= n) == (at == bytes.size()));
        std::u32string rest;
        t.decode(from, bytes.substr(at), rest);
        check(rest == std::u32string_view(text).substr(std::min(i, n)));
        const size_t folded8 = encodeUtf8(std::u32string_view(folded).substr(0, std::min(i, n))).size();
        check(utf8CharacterIndex(foldedUtf8, folded8) == std::min(i, n));
        last = i;
    }

    std::string written;
    const size_t unwritable = t.transcode(from, bytes, to, written);
    if (to == Charset::UTF8) {
        check(unwritable == 0 && written == utf8);
    } else {
        check(written.size() == text.size() && unwritable <= text.size());
        std::u32string back;
        t.decode(to, written, back);
        size_t marks = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if (written[i] == '?' && text[i] != U'?') ++marks;
            else check(back[i] == text[i]);
        }
        check(marks == unwritable);
    }

    std::string title = utf8;
    titleCaseUtf8InPlace(title);
    check(wellFormedUtf8(title));
    (void)displayWidth(text);
}

void checkNamed(const MessageCharset& found) {
    if (!found.named) {
        check(!found.charset && found.identifier.empty());
        return;
    }
    if (!found.charset) return;
    check(charsetByName(found.identifier) == found.charset || charsetByName("CP" + found.identifier) == found.charset);
    (void)unknownCharsetMessage(found.identifier, 1, "area", found.resolve(Charset::CP437));
}

void controlLines(std::string_view bytes) {
    checkNamed(findMessageCharset(bytes));
    MessageCharsetLines lines;
    for (size_t start = 0; start <= bytes.size();) {
        size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        lines.add(bytes.substr(start, end - start));
        start = end + 1;
    }
    checkNamed(lines.result());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const auto from = static_cast<Charset>(data[0] % CHARSET_COUNT);
    const auto to = static_cast<Charset>(data[1] % CHARSET_COUNT);
    const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    readAndWrite(from, to, bytes);
    controlLines(bytes);
    return 0;
}
