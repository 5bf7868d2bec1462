// The layout of one copied message: the three-line header, the message
// text re-wrapped to 79 columns, the trailer and the divider. The copy is
// laid out in one string and handed on in one piece.
// Tested by tests/output/render_test.cc.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "output/output.h"
#include "output/render_charset.h"

namespace sorvan {

namespace {

constexpr unsigned char CR = 0x0D;
constexpr unsigned char LF = 0x0A;
constexpr unsigned char SOFT_CR = 0x8D;
constexpr unsigned char TAB = 0x09;
constexpr unsigned char CONTROL = 0x01;

constexpr size_t LINE_WIDTH = 79;
// The pending word holds at most this many characters; a longer run
// without a blank is written out in pieces of this size.
constexpr size_t MAX_PENDING = 119;

bool isLineBreak(unsigned char c) { return c == CR || c == LF || c == SOFT_CR; }

// Bytes copied as they are (PLAIN: printable, not 0x8D), and the blanks
// that end a word (BLANK); every other byte is OTHER. An 'S' or a '-' just
// after a line break may start "SEEN-BY: " or a tear line: the copy loop
// looks at those before it takes a run.
enum ByteClass : uint8_t { OTHER, PLAIN, BLANK };
constexpr auto BYTE_CLASS = [] {
    std::array<uint8_t, 256> classes{};
    for (int c = 0x21; c < 256; ++c)
        if (c != SOFT_CR) classes[static_cast<size_t>(c)] = PLAIN;
    classes[' '] = BLANK;
    classes[TAB] = BLANK;
    return classes;
}();

// A header string, never read past its array or its first NUL.
template <size_t N>
std::string_view field(const char (&text)[N]) {
    return std::string_view(text, strnlen(text, N));
}

void padTo(std::string& out, size_t start, size_t width) {
    if (out.size() - start < width) out.append(width - (out.size() - start), ' ');
}

// Ends the header line that starts at `start`, cut to `width` columns.
void endLine(std::string& out, size_t start, size_t width = std::string::npos) {
    if (out.size() - start > width) out.resize(start + width);
    out += '\n';
}

// A name as the header shows it: with its address in a netmail area.
void appendName(std::string& out, std::string_view name, const vellum::NetAddress& address, const AreaEntry& area) {
    out += name;
    if (area.kind == KIND_NETAREA) {
        out += " (";
        out += formatNetAddress(address);
        out += ')';
    }
}

void appendHeader(std::string& out, const vellum::MessageHeader& header, const AreaEntry& area,
                  uint32_t messageNumber) {
    const std::string date = formatMessageDate(header.dateWritten);
    const std::string attributes = formatAttributeNames(header.attribute);
    const std::string_view subject = field(header.subject);
    const bool described = !area.description.empty();

    size_t line = out.size();
    out += "From:    ";
    size_t name = out.size();
    appendName(out, field(header.senderName), header.origin, area);
    padTo(out, name, 38);
    if (described) {
        out += " Area: ";
        out += area.description;
        out += " - (";
        out += std::to_string(messageNumber);
        out += ')';
    } else {
        out += ' ';
        out += attributes;
    }
    endLine(out, line, LINE_WIDTH);

    out += "To:      ";
    name = out.size();
    appendName(out, field(header.recipientName), header.destination, area);
    padTo(out, name, 38);
    out += ' ';
    out += described ? std::string_view(date).substr(0, 20) : std::string_view(date);
    out += '\n';

    line = out.size();
    out += "Subject: ";
    if (described) {
        const size_t start = out.size();
        out += subject;
        padTo(out, start, 39);
        out += attributes;
        endLine(out, line, LINE_WIDTH);
    } else {
        out += subject.substr(0, 72);
        out += '\n';
    }
    out += '\n';
}

// Copies the message text word by word, wrapping at column 80. The output
// goes straight into a buffer with room for the worst case; the word not
// yet written (the pending word) is the tail of that buffer, so writing it
// out costs nothing and a wrap puts the line end in front of it.
class TextCopy {
public:
    TextCopy(char* out, std::string_view text, const RenderOptions& options)
        : text_(reinterpret_cast<const unsigned char*>(text.data())),
          length_(text.size()),
          skipBlank_(options.skipBlank),
          originNoPrint_(options.originNoPrint),
          out_(out),
          pending_(out) {}

    // The most bytes a text of `length` bytes can give: every byte may
    // bring a line end with it, and two close the text.
    static size_t room(size_t length) { return 2 * length + 2; }

    // Returns the end of the copied text in the buffer.
    char* run() {
        size_t body = skipAreaLine();
        size_t stop = copyBody(body);
        // Close the last line and leave a blank line, unless the text
        // already ended in empty lines.
        if (at(stop, -2) != CR) *out_++ = '\n';
        if (at(stop, -4) != CR) *out_++ = '\n';
        return out_;
    }

private:
    // The byte at `pos + offset`; bytes outside the text read as 0, so they
    // count as neither a line end nor any other byte looked for.
    unsigned char at(size_t pos, int offset) const {
        if (offset < 0) {
            size_t back = static_cast<size_t>(-offset);
            return pos >= back && pos - back < length_ ? text_[pos - back] : 0;
        }
        size_t index = pos + static_cast<size_t>(offset);
        return index < length_ ? text_[index] : 0;
    }

    bool startsWith(size_t pos, const char* word) const {
        size_t n = std::strlen(word);
        return pos <= length_ && length_ - pos >= n && std::memcmp(text_ + pos, word, n) == 0;
    }

    // Skips a leading "AREA:" line and the line ends after it.
    size_t skipAreaLine() const {
        size_t pos = 0;
        if (!startsWith(0, "AREA:")) return 0;
        while (pos < length_ && !isLineBreak(text_[pos])) ++pos;
        while (pos < length_ && isLineBreak(text_[pos])) ++pos;
        return pos;
    }

    // A tear line ("---" and a blank or line end at the start of a line)
    // that is followed by an origin line (" * Origin:").
    bool tearLineBeforeOrigin(size_t pos) const {
        if (!isLineBreak(at(pos, -1)) || at(pos, 1) != '-' || at(pos, 2) != '-') return false;
        unsigned char after = at(pos, 3);
        if (after != ' ' && after != CR && after != LF) return false;
        size_t next = pos + 3;
        while (next < length_ && !isLineBreak(text_[next])) ++next;
        while (next < length_ && isLineBreak(text_[next])) ++next;
        if (next >= length_) return false;
        return text_[next] == ' ' && at(next, 2) == ' ' && startsWith(next + 3, "Origin:");
    }

    // Returns the position at which the copy ended.
    size_t copyBody(size_t body) {
        for (size_t pos = body; pos < length_; ++pos) {
            const unsigned char c = text_[pos];
            const bool mayStartRule = (c == 'S' || c == '-') && pos > 0 && isLineBreak(text_[pos - 1]);
            if (BYTE_CLASS[c] != OTHER && !mayStartRule) {
                // A run of plain bytes and blanks that fits on the line and
                // in the pending word goes in as it is.
                const size_t taken = copyPlainRun(pos);
                if (taken > 0) {
                    pos += taken - 1;
                    continue;
                }
            }
            if (c == 'S' && pos > 0 && text_[pos - 1] == LF && startsWith(pos, "SEEN-BY: ")) return pos;
            if (c == '-' && originNoPrint_ && tearLineBeforeOrigin(pos)) return pos;

            if ((c >= 0x20 && c != SOFT_CR) || c == TAB) {
                addCharacter(static_cast<char>(c));
            } else if (c == CR || (c == LF && at(pos, -1) != CR)) {
                // CR LF is one line end; an LF alone (gated or hand-made
                // mail) ends a line as well.
                lineEnd(pos, body);
            } else if (c == CONTROL) {
                // A control line: nothing of it is written, not even its end.
                // It ends at the next line break of any kind, like every
                // other line (an LF-only text would otherwise lose its body).
                while (pos < length_ && !isLineBreak(text_[pos])) ++pos;
            }
            // An LF after a CR, 0x8D and the other control bytes are dropped.
        }
        return length_;
    }

    // Copies the plain bytes and blanks from `pos` on while no wrap and no
    // cut of the pending word is due: what addCharacter does then, byte for
    // byte (a blank ends the pending word). Returns how many it copied.
    size_t copyPlainRun(size_t pos) {
        const size_t pendingLength = static_cast<size_t>(out_ - pending_);
        if (column_ > LINE_WIDTH || pendingLength >= MAX_PENDING) return 0;
        // The pending word only grows by the bytes copied, so this bound
        // holds for every one of them.
        const size_t limit = std::min({length_ - pos, LINE_WIDTH + 1 - column_, MAX_PENDING - pendingLength});
        const unsigned char* from = text_ + pos;
        size_t afterBlank = 0;  // one past the last blank of the run, 0 for none
        const size_t n = copyRun(from, limit, length_ - pos, afterBlank);
        if (afterBlank > 0) pending_ = out_ + afterBlank;
        out_ += n;
        column_ += n;
        return n;
    }

    // Copies the run of PLAIN and BLANK bytes at `from`, at most `limit`
    // long, to out_ and returns its length; `afterBlank` is set one past its
    // last blank, if any. `available` (at least `limit`) bytes may be read
    // at `from`.
    size_t copyRun(const unsigned char* from, size_t limit, size_t available, size_t& afterBlank) {
        size_t n = 0;
#if defined(__SSE2__)
        // Sixteen bytes a step: a mask of the bytes that end the run and one
        // of the blanks, no branch per byte. The last step may read past
        // `limit` within `available`; the bytes beyond count as ends. Each
        // step stores all sixteen: the copy has written at most two bytes
        // per text byte before `from`, so out_ + n + 16 stays within room().
        for (; n < limit && available - n >= 16; n += 16) {
            unsigned blankBits = 0;
            unsigned endBits = runEnds(from + n, out_ + n, blankBits);
            if (limit - n < 16) endBits |= ~0u << (limit - n);
            if (endBits != 0) {
                const unsigned stop = static_cast<unsigned>(__builtin_ctz(endBits));
                blankBits &= (1u << stop) - 1;
                if (blankBits != 0) afterBlank = n + 32 - static_cast<size_t>(__builtin_clz(blankBits));
                return n + stop;
            }
            if (blankBits != 0) afterBlank = n + 32 - static_cast<size_t>(__builtin_clz(blankBits));
        }
#else
        (void)available;
#endif
        for (; n < limit; ++n) {
            const uint8_t kind = BYTE_CLASS[from[n]];
            if (kind == OTHER) break;
            out_[n] = static_cast<char>(from[n]);
            if (kind == BLANK) afterBlank = n + 1;
        }
        return n;
    }

#if defined(__SSE2__)
    // Copies the 16 bytes at `from` to `to`; returns a bit for each OTHER
    // byte among them, and in `blankBits` one for each blank.
    static unsigned runEnds(const unsigned char* from, char* to, unsigned& blankBits) {
        const __m128i space = _mm_set1_epi8(' ');
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v);
        const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, _mm_set1_epi8(TAB)));
        // Unsigned v <= 0x20: below the printable bytes, or a blank.
        const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, space), v);
        const __m128i softCr = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(SOFT_CR)));
        blankBits = static_cast<unsigned>(_mm_movemask_epi8(blank));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_andnot_si128(blank, low), softCr)));
    }
#endif

    void addCharacter(char c) {
        if (static_cast<size_t>(out_ - pending_) >= MAX_PENDING) pending_ = out_;
        *out_++ = c;
        if (column_ > LINE_WIDTH) {
            // The line end goes before the pending word, which loses its
            // leading blanks on the new line.
            const char* word = pending_;
            while (word < out_ && *word == ' ') ++word;
            const size_t kept = static_cast<size_t>(out_ - word);
            std::memmove(pending_ + 1, word, kept);
            *pending_++ = '\n';
            out_ = pending_ + kept;
            column_ = kept;
        }
        if (c == ' ' || c == TAB) pending_ = out_;
        ++column_;
    }

    void lineEnd(size_t pos, size_t body) {
        if (skipBlank_) {
            bool endsEmptyLine =
                pos - body < 2 || at(pos, -1) == CR || at(pos, -1) == LF || at(pos, -2) == CR || at(pos, -2) == LF;
            // Under originNoPrint the line end before a tear line is kept.
            bool beforeDash = originNoPrint_ && (at(pos, 1) == '-' || at(pos, 2) == '-');
            if (endsEmptyLine && !beforeDash) return;
        }
        *out_++ = '\n';
        pending_ = out_;
        column_ = 1;
    }

    const unsigned char* text_;
    size_t length_;
    bool skipBlank_;
    bool originNoPrint_;
    char* out_;      // the next byte of the copy
    char* pending_;  // the pending word: [pending_, out_)
    size_t column_ = 1;
};

}  // namespace

RenderOptions renderOptions(const Settings& settings) {
    return {settings.divider, settings.skipBlank, settings.originNoPrint};
}

void appendTopicMessage(std::string& out, const MessageCopy& message, const RenderOptions& options) {
    if (message.decoded) {
        appendCharsetTopicMessage(out, message, options);
        return;
    }
    appendHeader(out, message.header, message.area, message.number);
    const size_t start = out.size();
    out.resize(start + TextCopy::room(message.text.size()));
    char* end = TextCopy(out.data() + start, message.text, options).run();
    out.resize(static_cast<size_t>(end - out.data()));
    out += options.divider;
    out += "\n\n";
}

}  // namespace sorvan
