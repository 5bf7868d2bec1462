// Word extraction over configuration lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sorvan {

// A set of delimiter characters; the end of the text always delimits too.
struct Delimiters {
    std::string_view chars;
    bool contains(char c) const { return chars.find(c) != std::string_view::npos; }
};

inline constexpr Delimiters BLANK_SET{" \t\n"};
inline constexpr Delimiters QUOTE_SET{"\"\t\n"};

// The n-th word (n from 1) of `text`: a maximal run of characters outside
// `delims`, leading delimiters skipped. Empty when there are fewer than n
// words or n is 0.
std::string extractWord(int n, const Delimiters& delims, std::string_view text);

// The same, except that a delimiter immediately preceded by `escape` is an
// ordinary character. The escape character stays in the word.
std::string extractWordEscaped(int n, const Delimiters& delims, std::string_view text, char escape);

// The text from the first character of the n-th word to the end, inner and
// trailing delimiters included; empty when there are fewer than n words.
std::string_view wordsFrom(int n, const Delimiters& delims, std::string_view text);

// A decimal number as the configuration writes it: optional sign, digits up
// to the first non-digit, kept modulo 65536. No digits give 0.
int16_t parseNumber16(std::string_view word);

}  // namespace sorvan
