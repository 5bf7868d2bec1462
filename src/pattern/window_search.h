// A search for a run of byte classes (a pattern's required factor) in a
// text, a vector of positions at a time where the machine has one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pattern/factor.h"
#include "pattern/vector_unit.h"

namespace sorvan {

class WindowSearch {
public:
    WindowSearch() = default;
    // `classes` are of folded bytes: a text byte A-Z stands for its a-z.
    // Only the first MAX_WIDTH are searched for.
    // `unit` must be one this machine has.
    explicit WindowSearch(const std::vector<ByteClass>& classes, VectorUnit unit = bestVectorUnit());

    static constexpr size_t MAX_WIDTH = 32;

    bool empty() const { return member_.empty(); }
    size_t width() const { return member_.size(); }

    // The first position p in [from, end - width()] where byte p + k of the
    // text is in class k for every k; null when there is none.
    const unsigned char* find(const unsigned char* from, const unsigned char* end) const;

private:
    bool holdsAt(const unsigned char* p) const;
    const unsigned char* findScalar(const unsigned char* from, const unsigned char* end) const;
#if defined(__x86_64__)
    const unsigned char* findVector(const unsigned char* from, const unsigned char* end) const;
    const unsigned char* findWide(const unsigned char* from, const unsigned char* end) const;
#endif

    static constexpr int MAX_PROBES = 3;
    std::vector<ByteClass> member_;  // by class: its text bytes
    // The offsets the vector filter tests (the rarest classes), and per
    // probe the nibble tables of its class: byte b passes when
    // low[b & 15] & high[b >> 4] is not 0 (each 16 entries four times, one
    // copy per 128-bit lane).
    int probeCount_ = 0;
    int probe_[MAX_PROBES] = {};
    int reach_ = 0;  // the largest probe offset
    alignas(64) uint8_t low_[MAX_PROBES][64] = {};
    alignas(64) uint8_t high_[MAX_PROBES][64] = {};
    VectorUnit unit_ = VectorUnit::None;
};

}  // namespace sorvan
