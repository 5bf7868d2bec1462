// The renderer against the reference layout on generated messages: every
// byte of every copy must be the same.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "output_test_util.h"
#include "reference_render.h"

namespace sorvan {
namespace {

using testing_output::dosStamp;
using testing_output::makeArea;
using testing_output::setField;
using testing_output::StringSink;

// Deterministic across standard libraries: only the raw engine output is used.
class Random {
public:
    explicit Random(uint32_t seed) : engine_(seed) {}
    // The remainder lies in 0 to n - 1, so n must not be 0. The standard fixes what mt19937 yields
    // for a seed but leaves the distributions to each library.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(engine_() % n); }
    bool chance(uint32_t percent) { return below(100) < percent; }
    template <size_t N>
    const char* pick(const char* const (&items)[N]) {
        return items[below(N)];
    }

private:
    std::mt19937 engine_;
};

std::string word(Random& random, size_t length) {
    // No blank or tab is among these, so inside a word the layout finds no blank to wrap at.
    // sizeof counts the closing NUL too, hence the minus one below.
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,:;!?'\"()-*S";
    std::string w;
    for (size_t i = 0; i < length; ++i) {
        if (random.chance(3)) w += static_cast<char>(0x80 + random.below(0x80));  // 8-bit bytes, 0x8D too
        else w += kLetters[random.below(sizeof kLetters - 1)];
    }
    return w;
}

std::string lineBreak(Random& random) {
    static const char* const kBreaks[] = {"\r", "\r", "\r", "\r\n", "\n", "\x8D", "\r\r", "\n\r"};
    return random.pick(kBreaks);
}

// A FidoNet-like text: an area line, kludges, prose with long words, blanks,
// tabs and stray control bytes, empty lines, quotes, tear and origin lines,
// SEEN-BY lines, with every kind of line break.
std::string generateText(Random& random) {
    std::string text;
    if (random.chance(30))
        text += std::string(random.chance(80) ? "AREA:" : "AREA") + word(random, 5) + lineBreak(random);
    const uint32_t lines = random.below(25);
    for (uint32_t l = 0; l < lines; ++l) {
        // Cases 0 to 4 take one line in twelve each and prose takes the other seven. Each line is
        // drawn on its own, so a tear line directly before an origin line, the pair originNoPrint
        // acts on, comes up only by chance and needs many messages.
        switch (random.below(12)) {
        case 0: text += "\x01" + word(random, random.below(20)) + lineBreak(random); break;
        case 1: text += lineBreak(random); break;
        case 2: {
            // The reference accepts "---" only before a blank, CR or LF. So "--- " and the editor
            // line qualify, the bare "---" depends on the break drawn after it, and the others are
            // near misses that must be copied.
            static const char* const kTears[] = {"--- ", "---", "----", "-- ", "--- Editor 1.0", "---\t"};
            text += random.pick(kTears) + lineBreak(random);
            break;
        }
        case 3: {
            static const char* const kOrigins[] = {" * Origin: A BBS (1:2/3)", "* Origin: x", " * Orig", "  Origin: y",
                                                   " * Origin:"};
            text += random.pick(kOrigins) + lineBreak(random);
            break;
        }
        case 4: {
            static const char* const kSeen[] = {"SEEN-BY: 1/2 3/4", "SEEN-BY:1/2", "SEEN-BY: ", "SEEN-BY"};
            text += random.pick(kSeen) + lineBreak(random);
            break;
        }
        default: {
            const uint32_t words = random.below(30);
            if (random.chance(20)) text += " > ";
            for (uint32_t w = 0; w < words; ++w) {
                const uint32_t kind = random.below(100);
                if (kind < 3) text += word(random, 60 + random.below(200));  // longer than a line, or the pending word
                else text += word(random, 1 + random.below(12));
                // From 90 up nothing is added and two words run together. A 0x01 in mid-line drops
                // what follows up to the next line break, and the stray byte may itself be a CR,
                // LF or tab.
                const uint32_t gap = random.below(100);
                if (gap < 70) text += ' ';
                else if (gap < 80) text += std::string(1 + random.below(8), ' ');
                else if (gap < 85) text += '\t';
                else if (gap < 88) text += std::string(1, static_cast<char>(random.below(0x20)));  // NUL and others
                else if (gap < 90) text += "\x01" + word(random, 4);
            }
            text += lineBreak(random);
        }
        }
    }
    // Texts that end without a line break, in one or several empty lines.
    const uint32_t end = random.below(4);
    // Removing one byte from "\r\n" still leaves a CR, while a lone "\r" is gone. The difference
    // matters because the copy chooses its closing line ends by the source bytes two and four
    // before its stop.
    if (end == 0 && !text.empty()) text.pop_back();
    if (end == 1) text += "\r\r\r";
    return text;
}

vellum::MessageHeader generateHeader(Random& random) {
    vellum::MessageHeader header;
    auto fill = [&](char* field, size_t size) {
        // One field in ten is filled to its last byte and has no NUL. The others are shorter, and
        // the memset below supplies their terminator.
        const size_t length = random.chance(10) ? size : random.below(static_cast<uint32_t>(size));
        const std::string text = word(random, length);
        std::memset(field, 0, size);
        std::memcpy(field, text.data(), text.size());
    };
    fill(header.senderName, sizeof header.senderName);
    fill(header.recipientName, sizeof header.recipientName);
    fill(header.subject, sizeof header.subject);
    // The narrow mask leaves bits 0, 7 and 8, so about half the headers get few attribute names or
    // none, while the rest often get enough to be cut.
    header.attribute = random.below(0x10000) & (random.chance(50) ? 0xFFFF : 0x0181);
    // 70000 goes past 16 bits: 65536 to 69999 wrap to 0 to 4463, and the full field range can
    // occur. A point of 0 is forced in half the headers because the address is then written
    // without it.
    header.origin = {static_cast<uint16_t>(random.below(70000)), static_cast<uint16_t>(random.below(70000)),
                     static_cast<uint16_t>(random.below(70000)),
                     static_cast<uint16_t>(random.chance(50) ? 0 : random.below(70000))};
    header.destination = {1, static_cast<uint16_t>(random.below(500)), 3, 0};
    if (random.chance(90))
        header.dateWritten =
            dosStamp(1980 + static_cast<int>(random.below(100)), 1 + static_cast<int>(random.below(12)),
                     1 + static_cast<int>(random.below(28)), static_cast<int>(random.below(24)),
                     static_cast<int>(random.below(60)), static_cast<int>(random.below(60)));
    return header;
}

TEST(RenderDifferential, SameBytesAsTheReferenceLayout) {
    Random random(1994);
    const char* const kDescriptions[] = {"", "Fido Users", "A description long enough to push the header past 79"};
    const char* const kDividers[] = {"",
                                     "=====", "-------------------------------------------------------------------"};
    const uint8_t kKinds[] = {KIND_ECHOAREA, KIND_NETAREA};
    std::string reused = "left from the last copy";
    for (int i = 0; i < 20000; ++i) {
        auto area = makeArea({"x"}, random.pick(kDescriptions), kKinds[random.below(2)]);
        RenderOptions options{random.pick(kDividers), random.chance(50), random.chance(50)};
        const vellum::MessageHeader header = generateHeader(random);
        const std::string text = generateText(random);
        const MessageCopy copy{header, text, *area, random.below(100000)};

        StringSink expected;
        reference_render::renderTopicMessage(expected, copy, options);
        StringSink got;
        renderTopicMessage(got, copy, options);
        ASSERT_EQ(got.text, expected.text) << "message " << i << ", text of " << text.size() << " bytes";

        // Laid out after what a buffer already holds, as a reused one does.
        reused.resize(random.below(static_cast<uint32_t>(reused.size()) + 1));
        // What is kept may be empty or end in mid-line. The new copy must still count from column
        // 1, take nothing from these bytes and leave them unchanged.
        const std::string before = reused;
        appendTopicMessage(reused, copy, options);
        ASSERT_EQ(reused, before + expected.text) << "message " << i;
    }
}

}  // namespace
}  // namespace sorvan
