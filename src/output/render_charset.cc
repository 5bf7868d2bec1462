// The copy of a message in charset mode: the byte layout of render.cc
// (header, text re-wrapped to 79 columns, trailer, divider) over code
// points. Tested by tests/output/render_charset_test.cc.
#include "output/render_charset.h"

#include <cstring>
#include <string_view>

#include "charset/unicode.h"

namespace sorvan {

namespace {

constexpr char32_t CR = 0x0D;
constexpr char32_t LF = 0x0A;
constexpr char32_t SOFT_CR = 0x8D;
constexpr char32_t TAB = 0x09;
constexpr char32_t CONTROL = 0x01;

constexpr size_t LINE_WIDTH = 79;
constexpr size_t MAX_PENDING = 119;

bool isLineBreak(char32_t c) { return c == CR || c == LF || c == SOFT_CR; }

// The columns a copied character takes: a tab and a character the system
// does not know take one.
size_t columns(char32_t c) {
    if (c == TAB) return 1;
    const int width = charset::displayWidth(c);
    return width < 0 ? 1 : static_cast<size_t>(width);
}

size_t columns(std::u32string_view text) {
    size_t n = 0;
    for (char32_t c : text) n += columns(c);
    return n;
}

// Copied as text: every character but the C0 and C1 controls (a tab is text).
bool isText(char32_t c) { return c == TAB || (c >= 0x20 && !(c >= 0x80 && c <= 0x9F)); }

void appendAscii(std::u32string& out, std::string_view text) {
    for (char c : text) out += static_cast<char32_t>(static_cast<unsigned char>(c));
}

// Pads the line part that starts at `start` to `width` columns.
void padTo(std::u32string& out, size_t start, size_t width) {
    const size_t used = columns(std::u32string_view(out).substr(start));
    if (used < width) out.append(width - used, U' ');
}

// Cuts the text from `start` on to at most `width` columns.
void cutTo(std::u32string& out, size_t start, size_t width) {
    size_t used = 0;
    for (size_t i = start; i < out.size(); ++i) {
        used += columns(out[i]);
        if (used > width) {
            out.resize(i);
            return;
        }
    }
}

void endLine(std::u32string& out, size_t start, size_t width = std::string::npos) {
    cutTo(out, start, width);
    out += U'\n';
}

void appendName(std::u32string& out, const std::u32string& name, const vellum::NetAddress& address,
                const AreaEntry& area) {
    out += name;
    if (area.kind == KIND_NETAREA) {
        appendAscii(out, " (");
        appendAscii(out, formatNetAddress(address));
        out += U')';
    }
}

// The three header lines and the empty line, as appendHeader lays them out.
void appendHeader(std::u32string& out, const MessageCopy& message, const std::u32string& description) {
    const DecodedMessage& m = *message.decoded;
    const vellum::MessageHeader& header = message.header;
    const std::string date = formatMessageDate(header.dateWritten);
    const std::string attributes = formatAttributeNames(header.attribute);
    const bool described = !message.area.description.empty();

    size_t line = out.size();
    appendAscii(out, "From:    ");
    size_t name = out.size();
    appendName(out, m.from, header.origin, message.area);
    padTo(out, name, 38);
    if (described) {
        appendAscii(out, " Area: ");
        out += description;
        appendAscii(out, " - (" + std::to_string(message.number) + ")");
    } else {
        appendAscii(out, " " + attributes);
    }
    endLine(out, line, LINE_WIDTH);

    appendAscii(out, "To:      ");
    name = out.size();
    appendName(out, m.to, header.destination, message.area);
    padTo(out, name, 38);
    appendAscii(out, " " + (described ? date.substr(0, 20) : date));
    out += U'\n';

    line = out.size();
    appendAscii(out, "Subject: ");
    const size_t start = out.size();
    out += m.subject;
    if (described) {
        padTo(out, start, 39);
        appendAscii(out, attributes);
        endLine(out, line, LINE_WIDTH);
    } else {
        endLine(out, start, 72);
    }
    out += U'\n';
}

// The text, word by word, wrapped before column 80 (counted by display
// width); the rules of the byte copy otherwise.
class WideTextCopy {
public:
    WideTextCopy(std::u32string_view text, const RenderOptions& options, std::u32string& out)
        : text_(text), skipBlank_(options.skipBlank), originNoPrint_(options.originNoPrint), out_(out),
          pending_(out.size()) {}

    void run() {
        const size_t body = skipAreaLine();
        const size_t stop = copyBody(body);
        if (at(stop, -2) != CR) out_ += U'\n';
        if (at(stop, -4) != CR) out_ += U'\n';
    }

private:
    char32_t at(size_t pos, int offset) const {
        if (offset < 0) {
            const size_t back = static_cast<size_t>(-offset);
            return pos >= back && pos - back < text_.size() ? text_[pos - back] : 0;
        }
        const size_t index = pos + static_cast<size_t>(offset);
        return index < text_.size() ? text_[index] : 0;
    }

    bool startsWith(size_t pos, const char* word) const {
        const size_t n = std::strlen(word);
        if (pos > text_.size() || text_.size() - pos < n) return false;
        for (size_t i = 0; i < n; ++i)
            if (text_[pos + i] != static_cast<char32_t>(static_cast<unsigned char>(word[i]))) return false;
        return true;
    }

    size_t skipAreaLine() const {
        if (!startsWith(0, "AREA:")) return 0;
        size_t pos = 0;
        while (pos < text_.size() && !isLineBreak(text_[pos])) ++pos;
        while (pos < text_.size() && isLineBreak(text_[pos])) ++pos;
        return pos;
    }

    bool tearLineBeforeOrigin(size_t pos) const {
        if (!isLineBreak(at(pos, -1)) || at(pos, 1) != '-' || at(pos, 2) != '-') return false;
        const char32_t after = at(pos, 3);
        if (after != ' ' && after != CR && after != LF) return false;
        size_t next = pos + 3;
        while (next < text_.size() && !isLineBreak(text_[next])) ++next;
        while (next < text_.size() && isLineBreak(text_[next])) ++next;
        if (next >= text_.size()) return false;
        return text_[next] == ' ' && at(next, 2) == ' ' && startsWith(next + 3, "Origin:");
    }

    size_t copyBody(size_t body) {
        for (size_t pos = body; pos < text_.size(); ++pos) {
            const char32_t c = text_[pos];
            if (c == 'S' && pos > 0 && text_[pos - 1] == LF && startsWith(pos, "SEEN-BY: ")) return pos;
            if (c == '-' && originNoPrint_ && tearLineBeforeOrigin(pos)) return pos;
            if (isText(c)) {
                addCharacter(c);
            } else if (c == CR || (c == LF && at(pos, -1) != CR)) {
                lineEnd(pos, body);
            } else if (c == CONTROL) {
                while (pos < text_.size() && !isLineBreak(text_[pos])) ++pos;
            }
            // An LF after a CR, U+008D and the other controls are dropped.
        }
        return text_.size();
    }

    void addCharacter(char32_t c) {
        if (out_.size() - pending_ >= MAX_PENDING) pending_ = out_.size();
        out_ += c;
        const size_t width = columns(c);
        if (used_ + width > LINE_WIDTH) {
            // The line end goes before the pending word, which loses its
            // leading blanks on the new line.
            size_t word = pending_;
            while (word < out_.size() && out_[word] == ' ') ++word;
            const std::u32string kept = out_.substr(word);
            out_.resize(pending_);
            out_ += U'\n';
            pending_ = out_.size();
            out_ += kept;
            used_ = columns(kept);
        } else {
            used_ += width;
        }
        if (c == ' ' || c == TAB) pending_ = out_.size();
    }

    void lineEnd(size_t pos, size_t body) {
        if (skipBlank_) {
            const bool endsEmptyLine =
                pos - body < 2 || at(pos, -1) == CR || at(pos, -1) == LF || at(pos, -2) == CR || at(pos, -2) == LF;
            const bool beforeDash = originNoPrint_ && (at(pos, 1) == '-' || at(pos, 2) == '-');
            if (endsEmptyLine && !beforeDash) return;
        }
        out_ += U'\n';
        pending_ = out_.size();
        used_ = 0;
    }

    std::u32string_view text_;
    bool skipBlank_;
    bool originNoPrint_;
    std::u32string& out_;
    size_t pending_;    // the pending word starts here in out_
    size_t used_ = 0;   // columns used on the current line
};

}  // namespace

void appendCharsetTopicMessage(std::string& out, const MessageCopy& message, const RenderOptions& options) {
    const DecodedMessage& m = *message.decoded;
    charset::Transcoder& transcoder = *m.transcoder;
    // The description and the divider were typed in the configuration's set.
    std::u32string description, divider;
    transcoder.decode(m.output, message.area.description, description);
    transcoder.decode(m.output, options.divider, divider);

    std::u32string page;
    appendHeader(page, message, description);
    WideTextCopy(m.text, options, page).run();
    page += divider;
    page += U"\n\n";
    const size_t lost = transcoder.encode(page, m.output, out);
    if (m.unrepresentable) *m.unrepresentable += lost;
}

}  // namespace sorvan
