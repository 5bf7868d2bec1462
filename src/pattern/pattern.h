// A compiled search pattern: at most 64 elements, each a literal, a set, any
// character or an anchor, optionally repeated. The element codes and set
// tables are also a stored format, so their values are fixed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "pattern/scanner.h"

namespace sorvan {

inline constexpr int PATTERN_MAX_ELEMENTS = 64;
inline constexpr int PATTERN_SET_SIZE = 255;  // codes 0-254; 255 is never a member

inline constexpr uint8_t PE_LITERAL = 0x01;
inline constexpr uint8_t PE_SET = 0x02;
inline constexpr uint8_t PE_BOL = 0x04;
inline constexpr uint8_t PE_EOL = 0x08;
inline constexpr uint8_t PE_ANY = 0x10;
inline constexpr uint8_t PE_STAR = 0x20;
inline constexpr uint8_t PE_PLUS = 0x40;

using SetTable = std::array<uint8_t, PATTERN_SET_SIZE>;

// The elements of a pattern, as the compiler builds them and the compiled
// configuration stores them. Slots from elementCount on are clear.
struct PatternElements {
    std::array<uint8_t, PATTERN_MAX_ELEMENTS> elementCode{};
    std::array<uint8_t, PATTERN_MAX_ELEMENTS> literal{};
    std::array<std::unique_ptr<SetTable>, PATTERN_MAX_ELEMENTS> setTable;  // set elements only
    int16_t elementCount = 0;
};

// A pattern compiled once and never changed afterwards. Whether it compiled
// is part of it: a pattern that is not ok() finds nothing.
class Pattern {
public:
    // The error codes are those the configuration reader reports.
    enum ErrorCode : int16_t {
        NoError = 0,
        ErrorUnterminatedSet = 1,  // "[abc"
        ErrorQuoteAtEnd = 2,       // a backslash ends the text
        ErrorRepeatFirst = 3,      // '*' or '+' with nothing before it
        ErrorEmptySet = 4,         // "[]" or "[^]"
        ErrorDoubleRepeat = 5,     // "a**", "a*+", ...
    };

    // Compiles `text` (already lower-cased; read up to its first NUL).
    // Throws std::bad_alloc when a set table cannot be allocated.
    explicit Pattern(const std::string& text);
    // Restores a pattern from stored elements, as they are; it is ok.
    explicit Pattern(PatternElements elements);

    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    bool ok() const { return error_ == NoError; }
    ErrorCode errorCode() const { return error_; }
    // The text held more than PATTERN_MAX_ELEMENTS elements; the first ones
    // are kept and the rest (errors included) is ignored. Still ok().
    bool truncated() const { return truncated_; }

    const PatternElements& elements() const { return elements_; }
    int elementCount() const { return elements_.elementCount; }
    // The table-driven form of the elements (empty unless ok()).
    const PatternScanner& scanner() const { return scanner_; }

private:
    PatternElements elements_;
    PatternScanner scanner_;
    ErrorCode error_ = NoError;
    bool truncated_ = false;
};

}  // namespace sorvan
