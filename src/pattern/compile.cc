// The pattern compiler. Tested by tests/pattern/compile_test.cc.
#include "pattern/pattern.h"

namespace sorvan {

namespace {

using Byte = unsigned char;
using ErrorCode = Pattern::ErrorCode;

// Compiles the set whose '[' is at `*cursor`; on success leaves the cursor
// after the closing ']' and fills element n.
ErrorCode compileSet(const Byte*& cursor, int n, PatternElements& pattern) {
    const Byte* s = cursor + 1;
    bool negated = false;
    if (*s == '^') {
        negated = true;
        ++s;
    }
    if (*s == ']') return Pattern::ErrorEmptySet;
    if (*s == '\0') return Pattern::ErrorUnterminatedSet;

    uint8_t& code = pattern.elementCode[n];
    code = PE_SET;
    auto& table = pattern.setTable[n];
    table = std::make_unique<SetTable>();  // zero-filled

    for (;;) {
        Byte c = *s;
        if (c == '\0') return Pattern::ErrorUnterminatedSet;
        // Judged on the raw text: "\]" is a member, "\\]" closes the set.
        // s is at least one past the '[', so s[-1] exists; s[-2] is only read
        // when s[-1] is a backslash, which the '[' is not.
        if (c == ']' && !(s[-1] == '\\' && s[-2] != '\\')) break;
        if (c == '^') {
            code |= PE_BOL;
            ++s;
            continue;
        }
        if (c == '$') {
            code |= PE_EOL;
            ++s;
            continue;
        }
        if (c == '\\') {
            ++s;
            c = *s;
            if (c == '\0') return Pattern::ErrorUnterminatedSet;
        }
        if (s[1] == '-') {
            Byte last = s[2];
            if (last == '\0') return Pattern::ErrorUnterminatedSet;
            for (unsigned m = c; m <= last && m < PATTERN_SET_SIZE; ++m) (*table)[m] = 1;
            s += 3;
        } else {
            if (c < PATTERN_SET_SIZE) (*table)[c] = 1;
            ++s;
        }
    }
    if (negated)
        for (auto& entry : *table) entry = entry ? 0 : 1;
    cursor = s + 1;
    return Pattern::NoError;
}

// Compiles `text` into `pattern`, whose slots are all clear. `truncated`
// tells whether the element limit was reached.
ErrorCode compileElements(const char* text, PatternElements& pattern, bool& truncated) {
    const Byte* s = reinterpret_cast<const Byte*>(text);
    int n = 0;
    while (*s != '\0' && n < PATTERN_MAX_ELEMENTS) {
        pattern.elementCode[n] = 0;
        pattern.setTable[n].reset();
        switch (*s) {
        case '$':
            pattern.elementCode[n++] = PE_EOL;
            ++s;
            break;
        case '^':
            pattern.elementCode[n++] = PE_BOL;
            ++s;
            break;
        case '.':
            pattern.elementCode[n++] = PE_ANY;
            ++s;
            break;
        case '*':
        case '+':
            if (n == 0) return Pattern::ErrorRepeatFirst;
            if (pattern.elementCode[n - 1] & (PE_STAR | PE_PLUS)) return Pattern::ErrorDoubleRepeat;
            pattern.elementCode[n - 1] |= (*s == '*') ? PE_STAR : PE_PLUS;
            ++s;
            break;
        case '\\':
            if (s[1] == '\0') return Pattern::ErrorQuoteAtEnd;
            pattern.elementCode[n] = PE_LITERAL;
            pattern.literal[n++] = s[1];
            s += 2;
            break;
        case '[': {
            const ErrorCode result = compileSet(s, n, pattern);
            if (result != Pattern::NoError) return result;
            ++n;
            break;
        }
        default:
            pattern.elementCode[n] = PE_LITERAL;
            pattern.literal[n++] = *s++;
            break;
        }
    }
    pattern.elementCount = static_cast<int16_t>(n);
    truncated = n == PATTERN_MAX_ELEMENTS;
    return Pattern::NoError;
}

}  // namespace

Pattern::Pattern(const std::string& text) {
    error_ = compileElements(text.c_str(), elements_, truncated_);
    if (error_ == NoError) scanner_ = PatternScanner(elements_);
}

Pattern::Pattern(PatternElements elements) : elements_(std::move(elements)), scanner_(elements_) {}

}  // namespace sorvan
