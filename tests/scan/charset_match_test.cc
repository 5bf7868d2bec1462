// The charset-mode matcher as the scanner wires it (preparation of the
// pass, the scan of a fake base, the hits handed to the sink) against a
// plain reference: decode the message with iconv, fold with the Unicode
// table, search with std::u32string::find. Seeded texts in every set.
#include <random>

#include "../charset/iconv_reference.h"
#include "charset/unicode.h"
#include "config/prepare.h"
#include "scan_test_util.h"

namespace sorvan::testing_scan {
namespace {

using charset::Charset;

// Records where each hit matched.
class HitRecorder : public HitSink {
public:
    void hit(const Hit& hit) override {
        hits.push_back(std::to_string(hit.visitCount) + ":" + std::to_string(hit.topicIndex) + ":" +
                       fieldName(hit.field) + ":" + std::to_string(hit.offset));
    }
    bool mayDelete(const Deletion&) override { return true; }
    std::vector<std::string> hits;
};

// The bytes of `set` that iconv reads as one character (the reference
// cannot read the others), as strings.
std::vector<std::string> charactersOf(Charset set) {
    std::vector<std::string> out;
    // A UTF-8 character may take several bytes, so the byte loop below cannot list them. The
    // picked characters take one to three bytes, and several share a fold, such as Σ, σ and ς.
    if (set == Charset::UTF8) {
        for (const char32_t c : {U'a', U'Z', U' ', U'ß', U'ẞ', U'Σ', U'σ', U'ς', U'İ', U'я', U'Я', U'ё', U'Ё', U'漢',
                                 U'€', U'K', U'\u212A', U'ǅ', U'1'})
            out.push_back(charset::encodeUtf8(std::u32string(1, c)));
        return out;
    }
    // Starting at 0x20 keeps NUL, \x01 and \r out of the random part, so it cannot form a second
    // header line or end the text early.
    for (int b = 0x20; b < 0x100; ++b) {
        const std::string byte(1, static_cast<char>(b));
        if (charset::testing::iconvDecode(charset::iconvName(set), byte)) out.push_back(byte);
    }
    return out;
}

std::u32string referenceDecode(Charset set, const std::string& bytes) {
    if (set == Charset::UTF8) {
        std::u32string out;
        charset::decodeUtf8(bytes, out);
        return out;
    }
    return charset::testing::iconvDecode(charset::iconvName(set), bytes).value_or(U"?");
}

std::u32string folded(std::u32string text) {
    charset::foldInPlace(text);
    return text;
}

// Case changed at random where the set has the other case, so the fold
// has work to do.
std::u32string recased(const std::u32string& text, std::mt19937& random) {
    std::u32string out = text;
    for (char32_t& c : out) {
        if (random() % 2) continue;
        std::u32string one(1, c);
        charset::titleCaseInPlace(one);
        c = one[0];
    }
    return out;
}

TEST(CharsetMatchDifferential, ScannerAgreesWithDecodeFoldSearch) {
    const Charset sets[] = {Charset::CP437,  Charset::CP850,  Charset::CP852,  Charset::CP866,  Charset::CP1250,
                            Charset::CP1251, Charset::CP1252, Charset::LATIN1, Charset::LATIN2, Charset::LATIN5,
                            Charset::LATIN9, Charset::KOI8R,  Charset::KOI8U,  Charset::UTF8,   Charset::ASCII};
    for (const Charset set : sets) {
        SCOPED_TRACE(charset::charsetName(set));
        std::mt19937 random(1234 + static_cast<unsigned>(set));
        const std::vector<std::string> characters = charactersOf(set);
        ASSERT_FALSE(characters.empty());
        FakeBase base;
        std::vector<std::u32string> texts;
        for (int m = 0; m < 40; ++m) {
            FakeMessage message;
            message.subject.clear();
            // The literal is split after \x01 because a hex escape takes every hex digit that
            // follows, and the C of CHRS is one. The reference decodes this header line along with
            // the rest, so offsets count from its first character.
            message.text = std::string("\x01" "CHRS: ") + charset::charsetName(set) + " 2\r";
            for (int i = 0; i < 60; ++i) message.text += characters[random() % characters.size()];
            message.text += '\r';
            base.messages.push_back(message);
            texts.push_back(referenceDecode(set, message.text));
        }
        // Keywords taken from the texts with their case changed, typed in UTF-8.
        Settings settings;
        settings.charset = Charset::UTF8;
        settings.areas.push_back(std::make_unique<AreaEntry>());
        AreaEntry& area = *settings.areas.back();
        area.path = "/fake";
        std::vector<std::u32string> keywords;
        for (int k = 0; k < 12; ++k) {
            const std::u32string& from = texts[random() % texts.size()];
            const size_t length = 1 + random() % 3;
            // The keyword starts at least 17 characters in and ends before the closing \r. Besides
            // the set's name a decoded text has 7 + 3 + 60 + 1 = 71 characters, so the unsigned
            // subtraction leaves at least 71 - 17 - 3 = 51 and cannot wrap.
            const size_t at = 17 + random() % (from.size() - 17 - length);
            std::u32string keyword = recased(from.substr(at, length), random);
            for (char32_t& c : keyword)
                if (c == U'%' || c == U'\\' || c == U'"' || c < 0x20) c = U'x';
            // Stored after the replacements, so the reference searches for the same characters as
            // the scanner, even where an x no longer matches the text it was cut from.
            keywords.push_back(keyword);
            auto line = std::make_unique<TopicLine>();
            line->flags = FLAG_M;
            TopicTerm term;
            term.text = charset::encodeUtf8(keyword);
            line->terms.push_back(term);
            area.topics.push_back(std::move(line));
        }
        StringConsole console;
        const Pass pass = preparePass(settings, localDate(1994, 3, 5), console);

        Reporter reporter(console, [] { return localDate(1994, 3, 5); });
        HitRecorder sink;
        ScanContext scan;
        scan.charset = std::make_unique<CharsetScan>(Charset::UTF8);
        // The opener ignores the path and uses the base captured by reference, which is declared
        // earlier in the loop body and so outlives the scan.
        scan.areaOpener = [&base](const std::string&, int) { return std::make_unique<FakeArea>(base); };
        allocateWorkBuffer(scan, 65000);
        ASSERT_TRUE(openCurrentArea(scan, pass.areas[0]));
        DateWindowFilter dates(DateWindow::All, localDate(1994, 3, 5));
        scanCurrentArea(scan, ScanEnv{sink, dates, reporter, nullptr, false});
        closeCurrentArea(scan);

        std::vector<std::string> expected;
        for (size_t m = 0; m < texts.size(); ++m) {
            const std::u32string text = folded(texts[m]);
            for (size_t k = 0; k < keywords.size(); ++k) {
                // A line hits at most once per message, at the first place found. The position
                // counts decoded characters, so behind an ß in UTF-8 the byte offset would be one
                // higher. Messages outside and keywords inside give the order the scanner must
                // report in.
                const size_t at = text.find(folded(keywords[k]));
                if (at != std::u32string::npos)
                    expected.push_back(std::to_string(m + 1) + ":" + std::to_string(k) + ":text:" + std::to_string(at));
            }
        }
        EXPECT_EQ(sink.hits, expected);
        // Two empty lists would compare equal, so this makes sure the keywords really hit, more
        // than once each on average.
        EXPECT_GT(expected.size(), 12u);
    }
}

}  // namespace
}  // namespace sorvan::testing_scan
