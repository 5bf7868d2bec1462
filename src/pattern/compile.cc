// Tested by tests/config/pattern_compile_test.cc.
#include "pattern/compile.h"

namespace sorvan {

namespace {

using Byte = unsigned char;

// Compiles the set whose '[' is at `*cursor`; on success leaves the cursor
// after the closing ']' and fills element n.
int16_t compileSet(const Byte*& cursor, int n, Pattern& pattern) {
    const Byte* s = cursor + 1;
    bool negated = false;
    if (*s == '^') {
        negated = true;
        ++s;
    }
    if (*s == ']') return PATTERN_EMPTY_SET;
    if (*s == '\0') return PATTERN_UNTERMINATED_SET;

    uint8_t& code = pattern.elementCode[n];
    code = PE_SET;
    auto& table = pattern.setTable[n];
    table = std::make_unique<SetTable>();  // zero-filled

    for (;;) {
        Byte c = *s;
        if (c == '\0') return PATTERN_UNTERMINATED_SET;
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
            if (c == '\0') return PATTERN_UNTERMINATED_SET;
        }
        if (s[1] == '-') {
            Byte last = s[2];
            if (last == '\0') return PATTERN_UNTERMINATED_SET;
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
    return PATTERN_OK;
}

}  // namespace

int16_t compilePattern(const char* text, Pattern& pattern) {
    // Every slot starts clear, so a record that is stored or compared later
    // holds no leftovers behind elementCount.
    for (int i = 0; i < PATTERN_MAX_ELEMENTS; ++i) {
        pattern.elementCode[i] = 0;
        pattern.literal[i] = 0;
        pattern.setTable[i].reset();
    }
    pattern.elementCount = 0;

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
            if (n == 0) return PATTERN_REPEAT_FIRST;
            if (pattern.elementCode[n - 1] & (PE_STAR | PE_PLUS)) return PATTERN_DOUBLE_REPEAT;
            pattern.elementCode[n - 1] |= (*s == '*') ? PE_STAR : PE_PLUS;
            ++s;
            break;
        case '\\':
            if (s[1] == '\0') return PATTERN_QUOTE_AT_END;
            pattern.elementCode[n] = PE_LITERAL;
            pattern.literal[n++] = s[1];
            s += 2;
            break;
        case '[': {
            int16_t result = compileSet(s, n, pattern);
            if (result != PATTERN_OK) return result;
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
    return n == PATTERN_MAX_ELEMENTS ? PATTERN_LIMIT : PATTERN_OK;
}

}  // namespace sorvan
