// The factor of a pattern that every match holds: a run of byte classes,
// found from the elements alone.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

namespace sorvan {

struct PatternElements;

// A set of bytes, by code.
using ByteClass = std::bitset<256>;

// A set of bytes as four words, for a quick test of one byte.
struct ByteBits {
    uint64_t word[4] = {};
    ByteBits() = default;
    explicit ByteBits(const ByteClass& bytes) {
        for (unsigned c = 0; c < 256; ++c)
            if (bytes[c]) word[c >> 6] |= uint64_t{1} << (c & 63);
    }
    bool has(unsigned char c) const { return word[c >> 6] >> (c & 63) & 1; }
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
