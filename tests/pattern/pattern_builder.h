// Builds a Pattern from a short pattern text without the compiler, so the
// searches can be tested on their own. Knows literals, '.', '^', '$', '*',
// '+', backslash escapes and '[...]' sets with ranges, '^' negation and
// '$'/'^' anchor bits; no error handling (test inputs are well formed).
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "pattern/pattern.h"
#include "support/text.h"

namespace sorvan::testing_support {

// Text is read once from left to right, with n as the next free element. Repeats, anchor bits and
// set tables change element n - 1, so '*' and '+' must follow an element. Too many elements throw,
// as does an escape or set cut off by the end of the text, through at().
inline std::unique_ptr<Pattern> buildPattern(const std::string& text) {
    PatternElements elements;
    PatternElements* p = &elements;
    int n = 0;
    auto add = [&](uint8_t code, unsigned char literal) {
        if (n >= PATTERN_MAX_ELEMENTS) throw std::runtime_error("too many elements");
        p->elementCode[n] = code;
        p->literal[n] = literal;
        p->setTable[n].reset();
        ++n;
    };
    // Literals and set members are stored in lower case; the searches in the match tests find
    // "HELLO" with "hello" on that basis.
    auto lower = [](unsigned char c) { return lowerAscii(c); };
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '$': add(PE_EOL, 0); break;
        case '^': add(PE_BOL, 0); break;
        case '.': add(PE_ANY, 0); break;
        case '*': p->elementCode[n - 1] |= PE_STAR; break;
        case '+': p->elementCode[n - 1] |= PE_PLUS; break;
        case '\\': add(PE_LITERAL, lower(static_cast<unsigned char>(text.at(++i)))); break;
        case '[': {
            add(PE_SET, 0);
            auto table = std::make_unique<SetTable>();
            table->fill(0);
            ++i;
            bool negated = false;
            if (text.at(i) == '^') {
                negated = true;
                ++i;
            }
            for (; text.at(i) != ']'; ++i) {
                unsigned char m = static_cast<unsigned char>(text[i]);
                // Anchors become bits of the element's code, not table entries, so the negation
                // below leaves them alone.
                if (m == '$') {
                    p->elementCode[n - 1] |= PE_EOL;
                    continue;
                }
                if (m == '^') {
                    p->elementCode[n - 1] |= PE_BOL;
                    continue;
                }
                if (m == '\\') m = static_cast<unsigned char>(text.at(++i));
                m = lower(m);
                unsigned char end = m;
                // Consumes the byte after '-' as the upper end, whatever it is, and folds it like
                // the lower end.
                if (i + 2 < text.size() && text[i + 1] == '-') {
                    end = lower(static_cast<unsigned char>(text[i + 2]));
                    i += 2;
                }
                // A reversed range such as "c-a" starts at 99, above 97, and adds nothing. The
                // size check keeps a byte beyond the table from being written.
                for (unsigned v = m; v <= end && v < PATTERN_SET_SIZE; ++v) (*table)[v] = 1;
            }
            if (negated)
                for (auto& entry : *table) entry = entry ? 0 : 1;
            p->setTable[n - 1] = std::move(table);
            break;
        }
        default: add(PE_LITERAL, lower(c)); break;
        }
    }
    p->elementCount = static_cast<int16_t>(n);
    return std::make_unique<Pattern>(std::move(elements));
}

}  // namespace sorvan::testing_support
