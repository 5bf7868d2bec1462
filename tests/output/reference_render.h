// The copy layout as it was first written, word by word through a sink:
// the reference the renderer is compared with on generated texts.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "output/output.h"
#include "output_test_util.h"

namespace sorvan::reference_render {

constexpr unsigned char CR = 0x0D;
constexpr unsigned char LF = 0x0A;
constexpr unsigned char SOFT_CR = 0x8D;
constexpr unsigned char TAB = 0x09;
constexpr unsigned char CONTROL = 0x01;

constexpr size_t LINE_WIDTH = 79;
// The pending word holds at most this many characters; a longer run
// without a blank is written out in pieces of this size.
constexpr size_t MAX_PENDING = 119;

inline bool isLineBreak(unsigned char c) { return c == CR || c == LF || c == SOFT_CR; }

// A header string, never read past its array or its first NUL.
template <size_t N>
inline std::string field(const char (&text)[N]) {
    return std::string(text, strnlen(text, N));
}

inline std::string padRight(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

inline std::string cut(const std::string& text, size_t width) { return text.substr(0, width); }

inline void writeHeader(MessageSink& sink, const vellum::MessageHeader& header, const AreaEntry& area,
                        uint32_t messageNumber) {
    std::string from = field(header.senderName);
    std::string to = field(header.recipientName);
    if (area.kind == KIND_NETAREA) {
        from += " (" + formatNetAddress(header.origin) + ")";
        to += " (" + formatNetAddress(header.destination) + ")";
    }
    std::string date = formatMessageDate(header.dateWritten);
    std::string subject = field(header.subject);
    std::string attributes = formatAttributeNames(header.attribute);

    if (!area.description.empty()) {
        sink.write(cut("From:    " + padRight(from, 38) + " Area: " + area.description + " - (" +
                           std::to_string(messageNumber) + ")",
                       LINE_WIDTH) +
                   "\n");
        sink.write("To:      " + padRight(to, 38) + " " + cut(date, 20) + "\n");
        sink.write(cut("Subject: " + padRight(subject, 39) + attributes, LINE_WIDTH) + "\n\n");
    } else {
        sink.write(cut("From:    " + padRight(from, 38) + " " + attributes, LINE_WIDTH) + "\n");
        sink.write("To:      " + padRight(to, 38) + " " + date + "\n");
        sink.write("Subject: " + cut(subject, 72) + "\n\n");
    }
}

// Copies the message text word by word, wrapping at column 80.
class TextCopy {
public:
    TextCopy(MessageSink& sink, std::string_view text, const RenderOptions& options)
        : sink_(sink),
          text_(reinterpret_cast<const unsigned char*>(text.data())),
          length_(text.size()),
          skipBlank_(options.skipBlank),
          originNoPrint_(options.originNoPrint) {}

    void run() {
        size_t body = skipAreaLine();
        size_t stop = copyBody(body);
        writePending();
        // Close the last line and leave a blank line, unless the text
        // already ended in empty lines.
        if (at(stop, -2) != CR) sink_.write("\n", 1);
        if (at(stop, -4) != CR) sink_.write("\n", 1);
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
        size_t pos = body;
        while (pos < length_) {
            unsigned char c = text_[pos];
            if (at(pos, -1) == LF && startsWith(pos, "SEEN-BY: ")) return pos;
            if (originNoPrint_ && c == '-' && tearLineBeforeOrigin(pos)) return pos;

            if ((c >= 0x20 && c != SOFT_CR) || c == TAB) {
                addCharacter(c);
            } else if (c == CR || (c == LF && at(pos, -1) != CR)) {
                lineEnd(pos, body);
            } else if (c == CONTROL) {
                // A control line: nothing of it is written, not even its end.
                // It ends at the next line break of any kind, like every
                // other line (an LF-only text would otherwise lose its body).
                while (pos < length_ && !isLineBreak(text_[pos])) ++pos;
            }
            // An LF after a CR, 0x8D and the other control bytes are dropped.
            ++pos;
        }
        return length_;
    }

    void addCharacter(unsigned char c) {
        if (pending_.size() >= MAX_PENDING) writePending();
        pending_ += static_cast<char>(c);
        if (column_ > LINE_WIDTH) {
            sink_.write("\n", 1);
            size_t blanks = pending_.find_first_not_of(' ');
            pending_.erase(0, blanks == std::string::npos ? pending_.size() : blanks);
            column_ = pending_.size();
        }
        if (c == ' ' || c == TAB) writePending();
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
        writePending();
        sink_.write("\n", 1);
        column_ = 1;
    }

    void writePending() {
        if (pending_.empty()) return;
        sink_.write(pending_);
        pending_.clear();
    }

    MessageSink& sink_;
    const unsigned char* text_;
    size_t length_;
    bool skipBlank_;
    bool originNoPrint_;
    std::string pending_;
    size_t column_ = 1;
};

inline void renderTopicMessage(MessageSink& sink, const MessageCopy& message, const RenderOptions& options) {
    writeHeader(sink, message.header, message.area, message.number);
    TextCopy(sink, message.text, options).run();
    sink.write(options.divider + "\n\n");
}

}  // namespace sorvan::reference_render
