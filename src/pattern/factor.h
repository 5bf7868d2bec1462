// The factor of a pattern that every match holds: a run of byte classes,
// found from the elements alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sorvan {

struct PatternElements;

// A set of bytes, by code, as four words.
class ByteClass {
public:
    bool operator[](unsigned c) const { return word_[c >> 6 & 3] >> (c & 63) & 1; }
    bool has(unsigned char c) const { return word_[c >> 6] >> (c & 63) & 1; }
    ByteClass& set(unsigned c) {
        word_[c >> 6 & 3] |= uint64_t{1} << (c & 63);
        return *this;
    }
    ByteClass& set() {
        for (uint64_t& w : word_) w = ~uint64_t{0};
        return *this;
    }
    ByteClass& reset(unsigned c) {
        word_[c >> 6 & 3] &= ~(uint64_t{1} << (c & 63));
        return *this;
    }
    size_t count() const {
        size_t n = 0;
        for (uint64_t w : word_) n += static_cast<size_t>(__builtin_popcountll(w));
        return n;
    }
    bool none() const { return (word_[0] | word_[1] | word_[2] | word_[3]) == 0; }
    // The first member from `c` on, or 256: for (c = next(0); c < 256; c = next(c + 1)).
    unsigned next(unsigned c) const {
        for (; c < 256; c = (c | 63) + 1)
            if (const uint64_t w = word_[c >> 6] >> (c & 63)) return c + static_cast<unsigned>(__builtin_ctzll(w));
        return 256;
    }
    ByteClass& operator|=(const ByteClass& other) {
        for (int i = 0; i < 4; ++i) word_[i] |= other.word_[i];
        return *this;
    }
    friend ByteClass operator|(ByteClass a, const ByteClass& b) { return a |= b; }
    bool operator==(const ByteClass& other) const = default;
    uint64_t word(int i) const { return word_[i]; }

private:
    uint64_t word_[4] = {};
};

// A rough share of the bytes of message text that are in `bytes` (folded
// bytes): tells a rare class from a common one.
double textShare(const ByteClass& bytes);

// The text bytes that stand for the folded bytes of `folded` (a-z also
// as A-Z), without the NUL.
ByteClass textBytesOf(const ByteClass& folded);

// textShare for one text byte (not folded: capitals are the rarer form).
double textByteShare(unsigned char c);

// A key that tells runs of classes apart: equal runs, equal keys (per
// class its size, then its members).
std::string classesKey(const std::vector<ByteClass>& classes);

// Classes of folded bytes (no NUL, no A-Z): every match of the elements
// holds, as consecutive bytes, one byte of each in order (A-Z in the text
// standing for a-z). The most telling such run with at most
// PATTERN_FACTOR_MAX strings (see requiredFactor); empty when there is none.
std::vector<ByteClass> requiredWindow(const PatternElements& elements);

}  // namespace sorvan
