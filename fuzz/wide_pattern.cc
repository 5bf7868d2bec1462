// libFuzzer target: the pattern compiler and search over code points,
// against the byte compiler and search. Byte 0 picks the characters the
// bytes stand for and their case forms; the rest is a pattern in bytes, a
// 0x00 byte, then the text searched (up to its next 0x00).
//
// Each byte becomes one character, in an order-keeping map, so a range
// takes the same characters in both forms: bytes below 0x5F (controls,
// ASCII punctuation, digits and the pattern syntax) stand for themselves;
// 0x5F-0xFE stand for case-folded characters upwards from a base byte 0
// picks (0x8D, the soft CR of the byte search, and 0xFF, no member of a
// byte set, are dropped). A-Z stand for a character whose folding is what
// a-z stand for, as a user may type it; the byte forms have them
// lower-cased, as patterns and texts reach the byte search. Both compilers
// must agree on every element, and both searches on where they match.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "charset/unicode.h"
#include "charset/wide_search.h"
#include "fuzz/fuzz_support.h"
#include "pattern/pattern.h"
#include "pattern/search.h"

namespace {

using sorvan::charset::WidePattern;

using sorvan::fuzz::check;

constexpr char32_t BASES[] = {0x5F, 0xE0, 0x3B1, 0x430, 0x561, 0x4E00, 0x10428, 0x1E900};
constexpr size_t BASE_COUNT = sizeof BASES / sizeof BASES[0];

// What each byte stands for, and the case forms that fold to it.
struct CharacterMap {
    char32_t of[256] = {};
    std::vector<char32_t> unfolded[256];
};

CharacterMap build(char32_t base) {
    CharacterMap map;
    for (unsigned b = 0; b < 0x5F; ++b) map.of[b] = b;
    char32_t next = base;
    for (unsigned b = 0x5F; b < 0xFF; ++b) {
        if (b == 0x8D) continue;
        while (next == 0x8D || (next >= 0xD800 && next <= 0xDFFF) || sorvan::charset::foldCase(next) != next) ++next;
        map.of[b] = next++;
    }
    // Every character whose folding is one of a-z's.
    for (char32_t c = 0; c < 0x20000; ++c) {
        const char32_t f = sorvan::charset::foldCase(c);
        if (f == c) continue;
        for (unsigned b = 'a'; b <= 'z'; ++b)
            if (map.of[b] == f) map.unfolded[b].push_back(c);
    }
    return map;
}

const CharacterMap& mapFor(size_t which) {
    static std::vector<CharacterMap>* maps = [] {
        auto* all = new std::vector<CharacterMap>;
        for (char32_t base : BASES) all->push_back(build(base));
        return all;
    }();
    return (*maps)[which];
}

bool isUpper(unsigned char b) { return b >= 'A' && b <= 'Z'; }

// The two forms of `bytes`: lower-cased bytes, and characters. `pick`
// chooses among the case forms of an upper-case letter.
void forms(const uint8_t* bytes, size_t size, const CharacterMap& map, uint8_t pick, std::string& narrow,
           std::u32string& wide) {
    for (size_t i = 0; i < size; ++i) {
        const unsigned char b = bytes[i];
        if (b == 0x8D || b == 0xFF) continue;
        if (isUpper(b)) {
            const unsigned char lower = static_cast<unsigned char>(b + ('a' - 'A'));
            const std::vector<char32_t>& cases = map.unfolded[lower];
            narrow += static_cast<char>(lower);
            wide += cases.empty() ? map.of[lower] : cases[(pick + i) % cases.size()];
            continue;
        }
        narrow += static_cast<char>(b);
        wide += map.of[b];
    }
}

void compareCompiled(const sorvan::Pattern& bytes, const WidePattern& wide, const CharacterMap& map) {
    check(static_cast<int>(wide.errorCode()) == static_cast<int>(bytes.errorCode()));
    if (!bytes.ok()) {
        check(wide.elementCount() == 0);
        return;
    }
    check(wide.truncated() == bytes.truncated() && wide.elementCount() == bytes.elementCount());
    const sorvan::PatternElements& e = bytes.elements();
    for (int i = 0; i < bytes.elementCount(); ++i) {
        const WidePattern::Element& w = wide.elements()[static_cast<size_t>(i)];
        check(w.code == e.elementCode[i]);
        if (w.code & sorvan::PE_LITERAL) check(w.literal == map.of[e.literal[i]]);
        if (!(w.code & sorvan::PE_SET)) continue;
        check(w.set >= 0 && static_cast<size_t>(w.set) < wide.sets().size());
        const WidePattern::Set& set = wide.sets()[static_cast<size_t>(w.set)];
        for (int c = 0; c < sorvan::PATTERN_SET_SIZE; ++c)
            if (c != 0x8D && !isUpper(static_cast<unsigned char>(c)))
                check(set.contains(map.of[c]) == ((*e.setTable[i])[c] == 1));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const CharacterMap& map = mapFor(data[0] % BASE_COUNT);
    const uint8_t pick = static_cast<uint8_t>(data[0] / BASE_COUNT);
    ++data;
    --size;
    const auto* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t patternSize = split ? static_cast<size_t>(split - data) : size;
    const uint8_t* text = split ? split + 1 : data + size;
    const auto* textEnd = static_cast<const uint8_t*>(std::memchr(text, 0, static_cast<size_t>(data + size - text)));
    const size_t textSize = static_cast<size_t>((textEnd ? textEnd : data + size) - text);

    std::string narrowPattern, narrowText;
    std::u32string widePattern, wideText;
    forms(data, patternSize, map, pick, narrowPattern, widePattern);
    forms(text, textSize, map, pick, narrowText, wideText);
    if (narrowPattern.empty()) return 0;  // patterns reach the compilers never empty

    const sorvan::Pattern bytes(narrowPattern);
    const WidePattern wide(widePattern);
    compareCompiled(bytes, wide, map);

    sorvan::charset::foldInPlace(wideText);
    const char* hit = sorvan::matchPattern(narrowText.c_str(), bytes);
    const size_t expected = hit ? static_cast<size_t>(hit - narrowText.c_str()) : sorvan::charset::NOT_FOUND;
    const size_t found = sorvan::charset::matchWidePattern(wideText, wide);
    check(found == expected);
    check(found == sorvan::charset::NOT_FOUND || found <= wideText.size());
    // The whole rest, U+0000 and all, searched piece by piece.
    std::u32string pieces;
    for (const uint8_t* p = text; p < data + size; ++p) pieces += *p == 0 ? U'\0' : map.of[*p];
    const size_t inPieces = sorvan::charset::matchWidePatternInPieces(pieces, wide);
    check(inPieces == sorvan::charset::NOT_FOUND || inPieces <= pieces.size());
    return 0;
}
