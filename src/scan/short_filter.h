// A literal search for short strings (header fields: a few hundred bytes
// at most), where a call into Vectorscan costs more than the search itself
// and its compiler more than a whole area's scan. Every three adjacent
// bytes, A-Z folded, are hashed into a table of 16 K byte flags that marks
// the hashes of the literals' first three bytes (the literals of one or two
// bytes are looked up by their bytes, exactly), and a marked position is
// compared with the literals of that hash. Building it takes tables of a
// few KB and no compiler, so each search plan builds its own.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sorvan {

// Every byte, A-Z folded to a-z.
struct FoldTable {
    unsigned char byte[256];
    constexpr FoldTable() : byte() {
        for (int c = 0; c < 256; ++c) byte[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    constexpr unsigned char operator[](unsigned char c) const { return byte[c]; }
};
inline constexpr FoldTable FOLDED_BYTES{};

class ShortFilter {
public:
    // At most this many literals: the table stays sparse, the compared
    // literals few.
    static constexpr size_t MAX_LITERALS = 512;

    // True when the filter takes `literals`: at most MAX_LITERALS, none
    // empty or holding a NUL.
    static bool suits(const std::vector<std::string>& literals);

    // The filter of `literals`, literal i reported as i, A-Z folded to a-z.
    // REQUIRES: suits(literals).
    explicit ShortFilter(const std::vector<std::string>& literals);
    ShortFilter(const ShortFilter&) = delete;
    ShortFilter& operator=(const ShortFilter&) = delete;

    // Calls report(i, end) for every occurrence of literal i in
    // [text, text + length), A-Z folded, `end` just past it.
    template <typename Report>
    void find(const char* chars, size_t length, Report&& report) const {
        const auto* text = reinterpret_cast<const unsigned char*>(chars);
        if (hasShort_) findShort(text, length, report);
        const uint8_t* marks = marks_.data();
        size_t at = 0;
        // Six windows from each eight bytes read; a mark is rare, so the
        // six are looked up before any is acted on.
        for (; at + 8 <= length; at += 6) {
            const uint64_t word = foldedWord(text + at);
            unsigned marked = 0;
#pragma GCC unroll 6
            for (unsigned k = 0; k < 6; ++k) marked |= unsigned{marks[hashOf(static_cast<uint32_t>(word >> (8 * k)))]} << k;
            for (; marked != 0; marked &= marked - 1)
                compare(hashKey(word >> (8 * std::countr_zero(marked))), text, at + std::countr_zero(marked), length,
                        report);
        }
        for (; at + 3 <= length; ++at) {
            const uint32_t window = FOLDED[text[at]] | (uint32_t{FOLDED[text[at + 1]]} << 8) |
                                    (uint32_t{FOLDED[text[at + 2]]} << 16);
            if (marks[hashOf(window)]) compare(hashKey(window), text, at, length, report);
        }
    }

private:
    static constexpr const FoldTable& FOLDED = FOLDED_BYTES;
    static constexpr unsigned HASH_BITS = 14;
    // Keys of the buckets: a pair of bytes (below 64 K), or 64 K plus the
    // hash of three.
    static constexpr uint32_t HASHED = 0x10000;

    struct Entry {
        uint32_t offset;  // of the folded literal in bytes_
        uint32_t length;
        uint32_t literal;
    };
    // The literals of one key, entries_[start, start + count).
    struct Bucket {
        uint32_t key = NO_KEY;
        uint32_t start = 0, count = 0;
    };
    static constexpr uint32_t NO_KEY = 0xFFFFFFFF;

    // The eight bytes at `p`, the first lowest, A-Z folded: a byte below
    // 0x80 whose low seven bits lie in 'A'..'Z' gains bit 5 (the sums stay
    // within their bytes).
    static uint64_t foldedWord(const unsigned char* p) {
        uint64_t x;
        std::memcpy(&x, p, sizeof x);
        if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
        constexpr uint64_t ONES = 0x0101010101010101ull;
        const uint64_t low = x & (0x7F * ONES);
        const uint64_t fromA = low + (0x80 - 'A') * ONES;
        const uint64_t pastZ = low + (0x80 - 'Z' - 1) * ONES;
        return x | (((fromA ^ pastZ) & ~x & (0x80 * ONES)) >> 2);
    }
    // The hash of the three lowest bytes of `window`.
    static uint32_t hashOf(uint64_t window) {
        return (static_cast<uint32_t>(window & 0xFFFFFF) * 0x9E3779B1u) >> (32 - HASH_BITS);
    }
    static uint32_t hashKey(uint64_t window) { return HASHED | hashOf(window); }

    // The slot that holds `key`, or the empty one where it would go.
    size_t slotOf(uint32_t key) const {
        size_t slot = (key * 0x85EBCA6Bu >> 16) & (buckets_.size() - 1);
        while (buckets_[slot].key != key && buckets_[slot].key != NO_KEY) slot = (slot + 1) & (buckets_.size() - 1);
        return slot;
    }

    // The literals of one and two bytes, by their bytes.
    template <typename Report>
    void findShort(const unsigned char* text, size_t length, Report& report) const {
        for (size_t at = 0; at < length; ++at) {
            const unsigned char c = FOLDED[text[at]];
            for (uint32_t k = singleStart_[c]; k < singleStart_[c + 1]; ++k)
                report(static_cast<size_t>(singles_[k]), at + 1);
            if (at + 1 < length && pairFirst_[c]) compare(c | (uint32_t{FOLDED[text[at + 1]]} << 8), text, at, length, report);
        }
    }

    // Reports the literals of `key` that occur at `at`.
    template <typename Report>
    void compare(uint32_t key, const unsigned char* text, size_t at, size_t length, Report& report) const {
        const Bucket& bucket = buckets_[slotOf(key)];
        for (uint32_t k = bucket.start; k < bucket.start + bucket.count; ++k) {
            const Entry& e = entries_[k];
            if (e.length > length - at) continue;
            const auto* literal = reinterpret_cast<const unsigned char*>(bytes_.data() + e.offset);
            uint32_t j = 0;
            while (j < e.length && FOLDED[text[at + j]] == literal[j]) ++j;
            if (j == e.length) report(static_cast<size_t>(e.literal), at + e.length);
        }
    }

    std::string bytes_;            // the folded literals one after the other
    std::vector<uint8_t> marks_;   // by hash: 1 where a literal of three bytes or more has it
    std::vector<Bucket> buckets_;  // open addressing by key, a power of two in size
    std::vector<Entry> entries_;   // by bucket
    bool hasShort_ = false;        // some literal has one or two bytes
    bool pairFirst_[256] = {};     // a literal of two bytes starts with the byte
    uint32_t singleStart_[257] = {};  // the one-byte literals of byte b: singles_[start[b], start[b + 1])
    std::vector<uint32_t> singles_;
};

}  // namespace sorvan
