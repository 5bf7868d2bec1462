// A search for a few needles at once by fingerprints (the Teddy method):
// four consecutive byte classes of each needle, its fingerprint, are
// tested at every text position, 16 or 32 positions at a time, by nibble
// table lookups; a position that passes for a needle's bucket is checked
// in full. Worth it only with AVX2 or AVX-512; exact with any unit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "pattern/factor.h"
#include "pattern/vector_unit.h"

namespace sorvan {

// Consecutive classes of folded bytes (no NUL, no A-Z): a text holds the
// needle where its bytes, A-Z taken as a-z, lie in the classes in order.
using Needle = std::vector<ByteClass>;

class FingerprintSearch {
public:
    static constexpr size_t MAX_NEEDLES = 32;

    // Whether a set of this many needles (none empty) is searched so on
    // this machine.
    static bool suits(const std::vector<Needle>& needles);

    // Needle i reports id i. `unit` must be one this machine has.
    explicit FingerprintSearch(const std::vector<Needle>& needles, VectorUnit unit = bestVectorUnit());

    // Calls found(id, start) for every occurrence in [text, text + length)
    // of each needle, or, with `onlyFirst`, for one occurrence of each
    // needle present. found returns false to end the search.
    template <typename Found>
    void find(const unsigned char* text, size_t length, bool onlyFirst, Found&& found) const;

    // The length of needle `id`.
    size_t width(size_t id) const { return needles_[id].classes.size(); }

    size_t memoryBytes() const;

private:
    static constexpr int WIDTH = 4;  // classes in a fingerprint

    // A class as the single-bit nibble test sees it: the low and the high
    // nibbles of its bytes.
    struct Nibbles {
        uint16_t low = 0, high = 0;
    };
    struct Entry {
        std::vector<ByteClass> classes;  // text bytes
        size_t shift = 0;  // of the fingerprint in the needle
    };

    using Visit = bool (*)(void* context, size_t needle, size_t start);
    void scan(const unsigned char* text, size_t length, bool onlyFirst, Visit visit, void* context) const;
    std::array<Nibbles, WIDTH> fingerprintOf(const Needle& needle, size_t shift) const;
    void assignBuckets(const std::vector<std::array<Nibbles, WIDTH>>& fingerprints);
    void buildTables(const std::vector<std::array<Nibbles, WIDTH>>& fingerprints);

    std::vector<Entry> needles_;
    std::vector<std::vector<uint16_t>> buckets_;  // needle indices by bucket
    std::vector<uint8_t> bucketOf_;               // by needle
    VectorUnit unit_;
    bool fat_ = false;                            // 16 buckets, else 8
    uint8_t bucketSize_[16] = {};                 // needles by bucket
    alignas(64) uint8_t everyBucket_[64] = {};    // every bucket, as a mask of the filter's bytes
    uint8_t otherBuckets_[16][64] = {};           // by bucket: every other one
    // By fingerprint class, four lanes of 16 bytes: byte b passes bucket
    // k's class when bit k % 8 is set in low[b & 15] and high[b >> 4] of
    // lanes 2 * (k / 8) and 2 * (k / 8) + 1 (the slim form: of every lane).
    // A vector of 256 bits takes lanes 0 and 2.
    alignas(64) uint8_t low_[WIDTH][64] = {};
    alignas(64) uint8_t high_[WIDTH][64] = {};

    friend struct FingerprintScan;
};

template <typename Found>
void FingerprintSearch::find(const unsigned char* text, size_t length, bool onlyFirst, Found&& found) const {
    using Function = std::remove_cvref_t<Found>;
    scan(text, length, onlyFirst,
         [](void* context, size_t needle, size_t start) { return (*static_cast<Function*>(context))(needle, start); },
         const_cast<Function*>(&found));
}

}  // namespace sorvan
