// A compiled search pattern: at most 64 elements, each a literal, a set, any
// character or an anchor, optionally repeated. The element codes and set
// tables are also a stored format, so their values are fixed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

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

inline constexpr int16_t PATTERN_OK = 0;
inline constexpr int16_t PATTERN_UNTERMINATED_SET = 1;
inline constexpr int16_t PATTERN_QUOTE_AT_END = 2;
inline constexpr int16_t PATTERN_REPEAT_FIRST = 3;
inline constexpr int16_t PATTERN_EMPTY_SET = 4;
inline constexpr int16_t PATTERN_DOUBLE_REPEAT = 5;
inline constexpr int16_t PATTERN_LIMIT = -1;

using SetTable = std::array<uint8_t, PATTERN_SET_SIZE>;

struct Pattern {
    std::array<uint8_t, PATTERN_MAX_ELEMENTS> elementCode{};
    std::array<uint8_t, PATTERN_MAX_ELEMENTS> literal{};
    std::array<std::unique_ptr<SetTable>, PATTERN_MAX_ELEMENTS> setTable;
    int16_t elementCount = 0;
};

}  // namespace sorvan
