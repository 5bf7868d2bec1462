// UTF-8 coding, case folding, display width and title case.
#include "charset/unicode.h"

#include <locale.h>
#include <wchar.h>
#include <wctype.h>

#include <cstdint>

namespace sorvan::charset {

namespace {

#include "charset/case_fold_table.inc"

// The locale whose character classes and case maps are Unicode's; null
// when the system has none (then only ASCII has case and width 1).
locale_t openUnicodeLocale() {
    // The first locale the system has wins. Only LC_CTYPE is taken from it, as nothing here needs
    // its other categories.
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
        if (locale_t locale = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0))) return locale;
    return static_cast<locale_t>(0);
}

// Opened once, on the first call, and kept until the program ends; a failure is remembered as
// well, so the names are not tried again.
locale_t unicodeLocale() {
    static const locale_t locale = openUnicodeLocale();
    return locale;
}

// The "totitle" map of the locale, where it has one.
wctrans_t titleMap(locale_t locale) {
    // The map belongs to the locale of the first call, which is enough because callers pass the
    // single one from unicodeLocale().
    static const wctrans_t map = locale ? wctrans_l("totitle", locale) : wctrans_t{};
    return map;
}

char32_t asciiLower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
char32_t asciiUpper(char32_t c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }
bool asciiAlnum(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

char32_t lowerCase(char32_t c, locale_t locale) {
    if (c < 0x80 || !locale) return asciiLower(c);
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale));
}

char32_t titleCase(char32_t c, locale_t locale) {
    if (c < 0x80 || !locale) return asciiUpper(c);
    // Title case differs from upper case for a few letters: U+01C6 becomes U+01C5 here, while
    // towupper_l() would give U+01C4. Upper case is the fallback for a locale without the map.
    if (const wctrans_t map = titleMap(locale)) return static_cast<char32_t>(towctrans_l(static_cast<wint_t>(c), map, locale));
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), locale));
}

bool isAlnum(char32_t c, locale_t locale) {
    if (c < 0x80 || !locale) return asciiAlnum(c);
    return iswalnum_l(static_cast<wint_t>(c), locale) != 0;
}

}  // namespace

// Reads one character from `p` and returns the bytes used, at least 1. `n` must not be 0, since
// p[0] is read unchecked. E2 82 AC starts with value 2, grows to 0x82, then to 0x20AC, and returns
// 3.
size_t decodeUtf8Character(const unsigned char* p, size_t n, char32_t& c) {
    const unsigned lead = p[0];
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    size_t trail;
    char32_t value;
    // The range allowed for the next byte. Some leads narrow it for the first trailing byte only;
    // the loop widens it again after that.
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trail = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trail = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trail = 3;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        // A stray trailing byte (80-BF), C0, C1 or F5-FF cannot start a character, so it alone
        // becomes U+FFFD.
        c = REPLACEMENT_CHARACTER;
        return 1;
    }
    for (size_t i = 1; i <= trail; ++i) {
        // Text that ends too early is treated like a wrong byte. E2 82 41 fails at i = 2 and
        // returns 2, so the 41 is not swallowed and reads as 'A' next.
        if (i >= n || p[i] < low || p[i] > high) {
            c = REPLACEMENT_CHARACTER;  // the maximal subpart ends before byte i
            return i;
        }
        value = (value << 6) | (p[i] & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    c = value;
    return trail + 1;
}

void appendUtf8(std::string& out, char32_t c) {
    // Keeps the output well-formed whatever the caller passes; the replacement then takes the
    // three-byte branch.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = REPLACEMENT_CHARACTER;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void decodeUtf8(std::string_view text, std::u32string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            out += static_cast<char32_t>(p[i++]);
            continue;
        }
        char32_t c;
        i += decodeUtf8Character(p + i, n - i, c);
        out += c;
    }
}

std::string encodeUtf8(std::u32string_view text) {
    std::string out;
    // One byte per character is the least the result can need; other than ASCII text makes the
    // string grow.
    out.reserve(text.size());
    for (char32_t c : text) appendUtf8(out, c);
    return out;
}

// Looks up a signed difference in two steps: the block of `c` picks a row of deltas, the place
// within the block picks the entry. The limit is tested first, so higher code points return
// unchanged and do not index the table.
char32_t foldCase(char32_t c) {
    if (c < 0x80) return asciiLower(c);
    if (c >= kFoldLimit) return c;
    return static_cast<char32_t>(static_cast<int32_t>(c) + kFoldDelta[kFoldBlockIndex[c / kFoldBlock]][c % kFoldBlock]);
}

void foldInPlace(std::u32string& text) {
    for (char32_t& c : text) c = foldCase(c);
}

// Returns -1 for control characters and otherwise what wcwidth() says, which can be 0 for
// combining marks. Printable ASCII is answered first and so avoids switching the locale.
int displayWidth(char32_t c) {
    if (c >= 0x20 && c < 0x7F) return 1;
    if (c < 0x20 || c == 0x7F) return -1;
    const locale_t locale = unicodeLocale();
    // Without a locale only the controls U+0080-U+009F are told apart; the rest counts as one
    // column.
    if (!locale) return (c >= 0x80 && c < 0xA0) ? -1 : 1;
    // wcwidth() has no locale argument: the locale is set for this thread
    // only, and only for the call.
    const locale_t previous = uselocale(locale);
    const int width = wcwidth(static_cast<wchar_t>(c));
    uselocale(previous);
    return width;
}

size_t displayWidth(std::u32string_view text) {
    size_t columns = 0;
    for (char32_t c : text) {
        const int width = displayWidth(c);
        // A width of -1 must not reach the unsigned sum, where it would wrap; controls add
        // nothing, so "a\tb" is 2 columns.
        if (width > 0) columns += static_cast<size_t>(width);
    }
    return columns;
}

// A letter gets title case unless the character before it is a letter or digit, and lower case
// otherwise: "o'NEIL mc2X" becomes "O'Neil Mc2x".
void titleCaseInPlace(std::u32string& text) {
    const locale_t locale = unicodeLocale();
    bool afterAlnum = false;
    for (char32_t& c : text) {
        c = afterAlnum ? lowerCase(c, locale) : titleCase(c, locale);
        afterAlnum = isAlnum(c, locale);
    }
}

// Works on code points because a changed letter may take a different number of bytes, so `text`
// can change length. Ill-formed bytes come back as U+FFFD.
void titleCaseUtf8InPlace(std::string& text) {
    std::u32string wide;
    decodeUtf8(text, wide);
    titleCaseInPlace(wide);
    text = encodeUtf8(wide);
}

}  // namespace sorvan::charset
