// Unicode text as charset mode handles it: UTF-8 coding, simple case
// folding, display width and title case. Code points are char32_t.
//
// Case folding comes from a table generated from the Unicode character
// database (tools/casefold, src/charset/case_fold_table.inc), so it is
// exact and the same on every system. Display width, upper and lower case
// come from glibc's C.UTF-8 locale, held as a locale object: the process
// locale is never set, and every call is thread-safe.
// Tested by tests/charset/unicode_test.cc and tests/charset/case_fold_test.cc.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sorvan::charset {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Decodes the UTF-8 character at `p` (n > 0 bytes there) into `c` and
// returns its length. An ill-formed sequence gives U+FFFD for its maximal
// subpart (at least one byte), as the Unicode standard recommends, so a
// damaged text decodes whole and nothing after the damage is lost.
size_t decodeUtf8Character(const unsigned char* p, size_t n, char32_t& c);

// Appends the UTF-8 form of `c`; a surrogate or a value above U+10FFFF is
// written as U+FFFD.
void appendUtf8(std::string& out, char32_t c);

// Decodes a UTF-8 text into code points (appended to `out`).
void decodeUtf8(std::string_view text, std::u32string& out);
std::string encodeUtf8(std::u32string_view text);

// Unicode simple case folding (the C and S entries of CaseFolding.txt):
// 'Я' to 'я', 'Σ' and 'ς' to 'σ', 'ẞ' to 'ß'; 'ß' and 'İ' stay, as they
// have only full or Turkic foldings.
char32_t foldCase(char32_t c);
void foldInPlace(std::u32string& text);

// The columns the character takes on a terminal, as wcwidth() tells in a
// UTF-8 locale: 1 for most characters, 2 for wide East Asian ones, 0 for
// combining marks, -1 for control characters.
int displayWidth(char32_t c);
// The columns of a text; control characters count 0.
size_t displayWidth(std::u32string_view text);

// Title case by Unicode case: the first letter or digit of every run of
// letters and digits in title case, every further letter of the run in
// lower case ("grüße" becomes "Grüße", "ПРОДАЮ МОДЕМ" "Продаю Модем").
void titleCaseInPlace(std::u32string& text);
// The same on a UTF-8 text (ill-formed sequences become U+FFFD).
void titleCaseUtf8InPlace(std::string& text);

}  // namespace sorvan::charset
