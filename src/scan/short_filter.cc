// Tested by tests/scan/short_filter_test.cc.
#include "scan/short_filter.h"

#include <algorithm>
#include <utility>

namespace sorvan {

bool ShortFilter::suits(const std::vector<std::string>& literals) {
    // The constructor counts on these checks: it reads the first byte of each literal, so none may
    // be empty.
    if (literals.empty() || literals.size() > MAX_LITERALS) return false;
    for (const std::string& literal : literals)
        if (literal.empty() || literal.find('\0') != std::string::npos) return false;
    return true;
}

ShortFilter::ShortFilter(const std::vector<std::string>& literals) : marks_(size_t{1} << HASH_BITS, 0) {
    // The one-byte literals by their byte, the others by their key.
    std::vector<uint32_t> offsets;
    std::vector<std::pair<uint32_t, uint32_t>> byKey, byByte;
    for (size_t i = 0; i < literals.size(); ++i) {
        // Offsets, not pointers, as bytes_ may move while it grows.
        offsets.push_back(static_cast<uint32_t>(bytes_.size()));
        for (char c : literals[i]) bytes_ += static_cast<char>(FOLDED[static_cast<unsigned char>(c)]);
        const auto* f = reinterpret_cast<const unsigned char*>(bytes_.data() + offsets.back());
        const auto id = static_cast<uint32_t>(i);
        const size_t size = literals[i].size();
        // Two folded bytes 0x61 0x62 give the key 0x6261. Longer literals are keyed by a hash of
        // their first three bytes with HASHED set, so those with the same start share a key.
        if (size == 1) byByte.emplace_back(f[0], id);
        else if (size == 2) byKey.emplace_back(f[0] | (uint32_t{f[1]} << 8), id);
        else byKey.emplace_back(HASHED | hashOf(f[0] | (uint32_t{f[1]} << 8) | (uint32_t{f[2]} << 16)), id);
    }
    std::sort(byByte.begin(), byByte.end());
    hasShort_ = !byByte.empty();
    // Counts go one place up, so that the sums below turn them into starts. With two literals of
    // byte 97, singleStart_[97] becomes 0 and singleStart_[98] becomes 2: they are singles_[0] and
    // singles_[1].
    for (const auto& [byte, literal] : byByte) {
        ++singleStart_[byte + 1];
        singles_.push_back(literal);
    }
    for (size_t b = 1; b < 257; ++b) singleStart_[b] += singleStart_[b - 1];

    // Twice as many slots as keys, at least 16: a probe ends soon.
    std::sort(byKey.begin(), byKey.end());
    // For 20 keys, 16 and 32 are below 40, so 64 slots are made.
    size_t slots = 16;
    while (slots < 2 * byKey.size()) slots *= 2;
    buckets_.assign(slots, Bucket{});
    // Sorting put equal keys side by side, so a bucket needs just the first entry and a count.
    for (const auto& [key, literal] : byKey) {
        Bucket& bucket = buckets_[slotOf(key)];
        if (bucket.key == NO_KEY) bucket = Bucket{key, static_cast<uint32_t>(entries_.size()), 0};
        if (key < HASHED) {
            hasShort_ = true;
            pairFirst_[key & 0xFF] = true;
        } else {
            marks_[key - HASHED] = 1;
        }
        // Added after the bucket took entries_.size() as its first index, which is this entry's
        // place.
        entries_.push_back(Entry{offsets[literal], static_cast<uint32_t>(literals[literal].size()), literal});
        ++bucket.count;
    }
}

}  // namespace sorvan
