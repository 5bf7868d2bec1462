// ASCII-only case helpers: bytes from 0x80 up are never changed.
#pragma once

#include <string>
#include <string_view>

namespace sorvan {

inline char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline bool isAlnumAscii(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

inline void upperInPlace(std::string& s) {
    for (char& c : s) c = upperAscii(c);
}
inline void lowerInPlace(std::string& s) {
    for (char& c : s) c = lowerAscii(c);
}
inline std::string upperCopy(std::string s) {
    upperInPlace(s);
    return s;
}
inline std::string lowerCopy(std::string s) {
    lowerInPlace(s);
    return s;
}
inline unsigned char lowerAscii(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}
inline bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

// Title case: the first letter or digit of every run of letters and digits
// upper-case, every further letter of the run lower-case.
inline void titleCaseInPlace(std::string& s) {
    bool afterAlnum = false;
    for (char& c : s) {
        c = afterAlnum ? lowerAscii(c) : upperAscii(c);
        afterAlnum = isAlnumAscii(c);
    }
}

}  // namespace sorvan
