// Reading and writing the character sets of mail through iconv.
#include "charset/transcoder.h"

#include <bit>
#include <cerrno>
#include <cstring>

#include "charset/unicode.h"

namespace sorvan::charset {

namespace {

// The value iconv_open() returns on failure. It also marks an encoder slot that has not been
// opened, so one comparison covers both cases.
const iconv_t NO_DESCRIPTOR = reinterpret_cast<iconv_t>(-1);

// Code points as iconv reads and writes them: UTF-32 in this machine's order.
const char* const NATIVE_UTF32 = std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE";

constexpr unsigned char SOFT_CR = 0x8D;

// The code point of one byte through `descriptor`; nothing when the set
// leaves the byte undefined.
bool decodeByte(iconv_t descriptor, unsigned char byte, char32_t& c) {
    iconv(descriptor, nullptr, nullptr, nullptr, nullptr);  // initial state
    char in = static_cast<char>(byte);
    char* inPointer = &in;
    size_t inLeft = 1;
    // Room for two code points, so a byte that gives two shows up below as no space left (0 of 8
    // bytes) and is refused; exactly one leaves 4. `c` is set only on success.
    char32_t out[2] = {};
    char* outPointer = reinterpret_cast<char*>(out);
    size_t outLeft = sizeof out;
    if (iconv(descriptor, &inPointer, &inLeft, &outPointer, &outLeft) == static_cast<size_t>(-1)) return false;
    if (inLeft != 0 || outLeft != sizeof out - sizeof(char32_t)) return false;
    c = out[0];
    return true;
}

}  // namespace

// What one byte reads as, in the three forms the decoders need. `foldedUtf8` has a fixed four
// bytes per entry so that decodeFoldedUtf8() can copy a constant size; `foldedUtf8Length` tells
// how many of them count: 'A' is stored as 'a' with length 1.
struct Transcoder::ByteTable {
    bool available = false;
    std::array<char32_t, 256> plain{};
    std::array<char32_t, 256> folded{};
    std::array<std::array<char, 4>, 256> foldedUtf8{};  // folded[b] in UTF-8
    std::array<uint8_t, 256> foldedUtf8Length{};
};

// The slots must hold the mark from the start: encoder() opens a descriptor only where it finds
// NO_DESCRIPTOR, and the destructor closes whatever differs from it.
Transcoder::Transcoder() { encoders_.fill(NO_DESCRIPTOR); }

// Only encoders are left to close here, since table() closes its reading descriptor as soon as the
// table is filled.
Transcoder::~Transcoder() {
    for (iconv_t descriptor : encoders_)
        if (descriptor != NO_DESCRIPTOR) iconv_close(descriptor);
}

// Builds the table on first use and keeps it even when iconv lacks the set, so a failed open is
// not repeated. The reference stays good for the life of the Transcoder, because a filled slot is
// not replaced.
const Transcoder::ByteTable& Transcoder::table(Charset set) {
    std::unique_ptr<ByteTable>& slot = tables_[charsetIndex(set)];
    if (slot) return *slot;
    slot = std::make_unique<ByteTable>();
    ByteTable& t = *slot;
    const iconv_t descriptor = iconv_open(NATIVE_UTF32, iconvName(set));
    t.available = descriptor != NO_DESCRIPTOR;
    for (unsigned b = 0; b < 256; ++b) {
        // This value stands when iconv lacks the set, and then 0x8D reads as U+FFFD too. With a
        // descriptor, a failed decodeByte() replaces it, and only there does 0x8D stay the soft
        // CR.
        char32_t c = b < 0x80 ? b : REPLACEMENT_CHARACTER;
        if (t.available && !decodeByte(descriptor, static_cast<unsigned char>(b), c))
            c = b == SOFT_CR ? SOFT_CR : REPLACEMENT_CHARACTER;
        t.plain[b] = c;
        t.folded[b] = foldCase(c);
        std::string utf8;
        appendUtf8(utf8, t.folded[b]);
        t.foldedUtf8Length[b] = static_cast<uint8_t>(utf8.size());
        // appendUtf8() gives one to four bytes, so the copy fits the entry; the unused bytes stay
        // zero.
        utf8.copy(t.foldedUtf8[b].data(), utf8.size());
    }
    if (t.available) iconv_close(descriptor);
    return t;
}

bool Transcoder::available(Charset set) {
    if (set == Charset::UTF8) return true;
    return table(set).available;
}

void Transcoder::decode(Charset set, std::string_view bytes, std::u32string& out) {
    if (set == Charset::UTF8) {
        decodeUtf8(bytes, out);
        return;
    }
    const ByteTable& t = table(set);
    // Text already in `out` is kept: the new code points, one for each byte, go after it.
    const size_t start = out.size();
    out.resize(start + bytes.size());
    char32_t* to = out.data() + start;
    for (char b : bytes) *to++ = t.plain[static_cast<unsigned char>(b)];
}

void Transcoder::decodeFolded(Charset set, std::string_view bytes, std::u32string& out) {
    const size_t start = out.size();
    if (set == Charset::UTF8) {
        decodeUtf8(bytes, out);
        // Folding begins at `start`, leaving what the caller had in `out` as it was.
        for (size_t i = start; i < out.size(); ++i) out[i] = foldCase(out[i]);
        return;
    }
    const ByteTable& t = table(set);
    out.resize(start + bytes.size());
    char32_t* to = out.data() + start;
    for (char b : bytes) *to++ = t.folded[static_cast<unsigned char>(b)];
}

void Transcoder::decodeFoldedUtf8(Charset set, std::string_view bytes, std::string& out) {
    if (set == Charset::UTF8) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        const size_t n = bytes.size();
        out.reserve(out.size() + n);
        for (size_t i = 0; i < n;) {
            if (p[i] < 0x80) {
                out += static_cast<char>(foldCase(p[i++]));
                continue;
            }
            char32_t c;
            // The decoder consumes at least one byte even for ill-formed input, so the loop always
            // moves on.
            i += decodeUtf8Character(p + i, n - i, c);
            appendUtf8(out, foldCase(c));
        }
        return;
    }
    const ByteTable& t = table(set);
    size_t at = out.size();
    // No byte of a single-byte set gives more than three; each byte's four
    // table bytes are copied whole (one more of room at the end) and the
    // next one goes where its character ends: no branch per byte.
    out.resize(at + 3 * bytes.size() + 1);
    // For "AB" after an empty `out` there are 7 bytes of room: four are copied at 0, four at 1,
    // and `at` ends at 2. With n bytes the last copy starts at 3(n-1) at most and ends at 3n+1,
    // which is why the extra byte is needed.
    char* to = out.data();
    for (char b : bytes) {
        const auto byte = static_cast<unsigned char>(b);
        std::memcpy(to + at, t.foldedUtf8[byte].data(), 4);
        at += t.foldedUtf8Length[byte];
    }
    // Cuts off the spare room and the surplus bytes of the last copy.
    out.resize(at);
}

// Opens the writing descriptor on first use and keeps it for later calls. After a failed open the
// slot still holds NO_DESCRIPTOR, so the next call tries again.
iconv_t Transcoder::encoder(Charset set) {
    iconv_t& descriptor = encoders_[charsetIndex(set)];
    if (descriptor == NO_DESCRIPTOR) descriptor = iconv_open(iconvName(set), NATIVE_UTF32);
    return descriptor;
}

size_t Transcoder::encode(std::u32string_view text, Charset set, std::string& out) {
    if (set == Charset::UTF8) {
        // The count is 0 for UTF-8 because appendUtf8() writes something for every code point,
        // with U+FFFD in place of a surrogate or a value above U+10FFFF.
        for (char32_t c : text) appendUtf8(out, c);
        return 0;
    }
    size_t unwritable = 0;
    const iconv_t descriptor = encoder(set);
    for (char32_t c : text) {
        // ASCII is the same byte in every single-byte set, so it skips iconv and is written even
        // without a descriptor.
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        char in[sizeof c];
        std::memcpy(in, &c, sizeof c);
        char* inPointer = in;
        size_t inLeft = sizeof in;
        char bytes[8];
        char* outPointer = bytes;
        size_t outLeft = sizeof bytes;
        // Every output set but UTF-8 has one byte a character: a result of
        // no byte or of several (a transliteration) is no character of it.
        const bool written = descriptor != NO_DESCRIPTOR &&
                             iconv(descriptor, &inPointer, &inLeft, &outPointer, &outLeft) != static_cast<size_t>(-1) &&
                             inLeft == 0 && sizeof bytes - outLeft == 1;
        if (!written) {
            // A failed or refused conversion may leave the descriptor in a changed state; the
            // reset lets the next character start from the initial one.
            if (descriptor != NO_DESCRIPTOR) iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
            out += '?';
            ++unwritable;
            continue;
        }
        out.append(bytes, sizeof bytes - outLeft);
    }
    return unwritable;
}

// A byte that `from` leaves undefined passes through as U+FFFD. Writing UTF-8 keeps it and counts
// nothing; the count covers only what encode() wrote as '?'.
size_t Transcoder::transcode(Charset from, std::string_view bytes, Charset to, std::string& out) {
    std::u32string text;
    decode(from, bytes, text);
    return encode(text, to, out);
}

// In a single-byte set index and offset are the same. UTF-8 is walked from the start with the
// decoder that decode() relies on, so ill-formed sequences count alike in both: in 61 C3 A9 62,
// index 2 gives 1 + 2 = 3. The cost grows with `index`.
size_t Transcoder::byteOffset(Charset set, std::string_view bytes, size_t index) {
    if (set != Charset::UTF8) return index < bytes.size() ? index : bytes.size();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t offset = 0;
    for (size_t i = 0; i < index && offset < bytes.size(); ++i) {
        char32_t c;
        offset += decodeUtf8Character(p + offset, bytes.size() - offset, c);
    }
    return offset;
}

}  // namespace sorvan::charset
