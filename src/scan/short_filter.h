// A literal search for short strings (header fields: a few hundred bytes
// at most), where a call into Vectorscan costs more than the search itself
// and its compiler more than a whole area's scan. Every three adjacent
// bytes, case put aside, are hashed into a table of 16 K byte flags that
// marks the hashes of the literals' first three bytes (the literals of one
// or two bytes are looked up by their bytes, exactly), and a marked
// position is compared with the literals of that hash, A-Z folded. Building it takes tables of a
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

    // The bytes after a text that find reads.
    static constexpr size_t PADDING = 8;

    // Calls report(i, end) for every occurrence of literal i in
    // [text, text + length), A-Z folded, `end` just past it.
    // REQUIRES: the PADDING bytes after the text can be read.
    template <typename Report>
    void find(const char* chars, size_t length, Report&& report) const {
        const auto* text = reinterpret_cast<const unsigned char*>(chars);
        if (hasShort_) findShort(text, length, report);
        const uint8_t* marks = marks_.data();
        // Six windows from each eight bytes read (the last ones reach into
        // the padding, where compare finds no literal). A mark is rare: the
        // six are looked up before any is acted on.
        for (size_t at = 0; at + 3 <= length; at += 6) {
            const uint64_t word = maskedWord(text + at);
            uint8_t any = 0;
#pragma GCC unroll 6
            for (unsigned k = 0; k < 6; ++k) any |= marks[hashAt(word, k)];
            if (any == 0) [[likely]]
                continue;
            for (unsigned k = 0; k < 6 && at + k + 3 <= length; ++k)
                if (marks[hashAt(word, k)]) compare(HASHED | hashAt(word, k), text, at + k, length, report);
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

    // The eight bytes at `p`, the first lowest, each without bit 5: a-z
    // fall on A-Z (and a few other bytes on each other: more positions to
    // compare, none missed; compare folds exactly).
    static uint64_t maskedWord(const unsigned char* p) {
        uint64_t x;
        std::memcpy(&x, p, sizeof x);
        if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
        return x & 0xDFDFDFDFDFDFDFDFull;
    }
    // The hash of bytes k to k + 2 of `word`, moved to its top alone (so
    // that no other byte takes part in the product).
    static uint32_t hashAt(uint64_t word, unsigned k) {
        return static_cast<uint32_t>((((word >> (8 * k)) << 40) * 0x9E3779B97F4A7C15ull) >> (64 - HASH_BITS));
    }
    // The same of the three bytes of `window`, the first lowest.
    static uint32_t hashOf(uint32_t window) { return hashAt(window & 0xDFDFDF, 0); }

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
