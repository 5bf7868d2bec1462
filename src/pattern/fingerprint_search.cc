// The fingerprint search of a few needles. Tested by
// tests/pattern/fingerprint_search_test.cc.
#include "pattern/fingerprint_search.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace sorvan {

bool FingerprintSearch::suits(const std::vector<Needle>& needles) {
    if (needles.empty() || needles.size() > MAX_NEEDLES) return false;
    for (const Needle& needle : needles)
        if (needle.empty()) return false;
    return bestVectorUnit() != VectorUnit::None;
}

namespace {

// How often a text position passes a class of nibbles, roughly.
template <typename Nibbles>
double shareOf(const Nibbles& n) {
    static const std::array<double, 256> byteShares = [] {
        std::array<double, 256> shares{};
        for (unsigned c = 0; c < 256; ++c) shares[c] = textByteShare(static_cast<unsigned char>(c));
        return shares;
    }();
    double share = 0;
    for (unsigned highs = n.high; highs != 0; highs &= highs - 1)
        for (unsigned lows = n.low; lows != 0; lows &= lows - 1)
            share += byteShares[static_cast<unsigned>(__builtin_ctz(highs)) << 4 | static_cast<unsigned>(__builtin_ctz(lows))];
    return std::min(share, 1.0);
}

template <typename Fingerprint>
double shareOfAll(const Fingerprint& fingerprint) {
    double share = 1;
    for (const auto& nibbles : fingerprint) share *= shareOf(nibbles);
    return share;
}

}  // namespace

// The nibbles of the needle's classes from `shift` on; past its end,
// every byte.
std::array<FingerprintSearch::Nibbles, FingerprintSearch::WIDTH> FingerprintSearch::fingerprintOf(
    const Needle& needle, size_t shift) const {
    std::array<Nibbles, WIDTH> fingerprint;
    for (size_t j = 0; j < WIDTH; ++j) {
        Nibbles& n = fingerprint[j];
        if (shift + j >= needle.size()) {
            n = {0xFFFF, 0xFFFF};
            continue;
        }
        const ByteClass bytes = textBytesOf(needle[shift + j]);
        for (unsigned c = bytes.next(1); c < 256; c = bytes.next(c + 1)) {
            n.low = static_cast<uint16_t>(n.low | 1u << (c & 15));
            n.high = static_cast<uint16_t>(n.high | 1u << (c >> 4));
        }
    }
    return fingerprint;
}

FingerprintSearch::FingerprintSearch(const std::vector<Needle>& needles, VectorUnit unit) : unit_(unit) {
    std::vector<std::array<Nibbles, WIDTH>> fingerprints;
    for (const Needle& needle : needles) {
        Entry entry;
        for (const ByteClass& folded : needle) entry.classes.push_back(textBytesOf(folded));
        // The fingerprint: the run of classes a text passes least often.
        std::array<Nibbles, WIDTH> chosen = fingerprintOf(needle, 0);
        double best = shareOfAll(chosen);
        for (size_t shift = 1; shift + WIDTH <= needle.size(); ++shift) {
            const auto fingerprint = fingerprintOf(needle, shift);
            const double share = shareOfAll(fingerprint);
            if (share < best) best = share, entry.shift = shift, chosen = fingerprint;
        }
        fingerprints.push_back(chosen);
        needles_.push_back(std::move(entry));
    }
    assignBuckets(fingerprints);
    buildTables(fingerprints);
}

// One bucket a needle while there are buckets enough (8, or 16 in the fat
// form); past 16, the two buckets whose union lets the fewest more text
// positions through are merged, until 16 are left.
void FingerprintSearch::assignBuckets(const std::vector<std::array<Nibbles, WIDTH>>& fingerprints) {
    fat_ = fingerprints.size() > 8;
    const size_t limit = fat_ ? 16 : 8;
    std::vector<std::array<Nibbles, WIDTH>> merged = fingerprints;
    std::vector<double> passing;
    buckets_.clear();
    for (size_t n = 0; n < fingerprints.size(); ++n) {
        buckets_.push_back({static_cast<uint16_t>(n)});
        passing.push_back(shareOfAll(fingerprints[n]));
    }
    auto unite = [](const std::array<Nibbles, WIDTH>& a, const std::array<Nibbles, WIDTH>& b) {
        std::array<Nibbles, WIDTH> both;
        for (size_t j = 0; j < WIDTH; ++j)
            both[j] = {static_cast<uint16_t>(a[j].low | b[j].low), static_cast<uint16_t>(a[j].high | b[j].high)};
        return both;
    };
    while (buckets_.size() > limit) {
        size_t a = 0, b = 1;
        double least = 1e300;
        for (size_t x = 0; x < buckets_.size(); ++x)
            for (size_t y = x + 1; y < buckets_.size(); ++y) {
                const double more = shareOfAll(unite(merged[x], merged[y])) - passing[x] - passing[y];
                if (more < least) least = more, a = x, b = y;
            }
        merged[a] = unite(merged[a], merged[b]);
        passing[a] = shareOfAll(merged[a]);
        buckets_[a].insert(buckets_[a].end(), buckets_[b].begin(), buckets_[b].end());
        merged.erase(merged.begin() + static_cast<ptrdiff_t>(b));
        passing.erase(passing.begin() + static_cast<ptrdiff_t>(b));
        buckets_.erase(buckets_.begin() + static_cast<ptrdiff_t>(b));
    }
    bucketOf_.assign(fingerprints.size(), 0);
    for (size_t k = 0; k < buckets_.size(); ++k) {
        for (uint16_t n : buckets_[k]) bucketOf_[n] = static_cast<uint8_t>(k);
        bucketSize_[k] = static_cast<uint8_t>(buckets_[k].size());
    }
    // Bucket k is bit k % 8 of the lanes that hold it: all four, or in the
    // fat form the two of its half.
    for (size_t k = 0; k < 16; ++k)
        for (size_t i = 0; i < 64; ++i) {
            const bool holds = !fat_ || i / 32 == k / 8;
            const auto bit = static_cast<uint8_t>(holds ? 1u << (k % 8) : 0);
            if (k < buckets_.size()) everyBucket_[i] = static_cast<uint8_t>(everyBucket_[i] | bit);
            otherBuckets_[k][i] = static_cast<uint8_t>(~bit);
        }
}

void FingerprintSearch::buildTables(const std::vector<std::array<Nibbles, WIDTH>>& fingerprints) {
    for (size_t k = 0; k < buckets_.size(); ++k) {
        const auto bit = static_cast<uint8_t>(1u << (k % 8));
        for (uint16_t n : buckets_[k])
            for (size_t j = 0; j < WIDTH; ++j)
                for (size_t lane = 0; lane < 4; ++lane) {
                    if (fat_ && lane / 2 != k / 8) continue;
                    for (unsigned x = 0; x < 16; ++x) {
                        if (fingerprints[n][j].low >> x & 1) low_[j][lane * 16 + x] |= bit;
                        if (fingerprints[n][j].high >> x & 1) high_[j][lane * 16 + x] |= bit;
                    }
                }
    }
}

size_t FingerprintSearch::memoryBytes() const {
    size_t bytes = sizeof *this;
    for (const Entry& entry : needles_) bytes += sizeof entry + entry.classes.size() * sizeof(ByteClass);
    for (const auto& bucket : buckets_) bytes += sizeof bucket + bucket.size() * sizeof(uint16_t);
    return bytes + bucketOf_.size();
}

// One search: the candidates the vector filter lets through, checked.
struct FingerprintScan {
    const FingerprintSearch& search;
    const unsigned char* text;
    size_t length;
    bool onlyFirst;
    FingerprintSearch::Visit visit;
    void* context;
    size_t left = 0;  // with onlyFirst: needles not found yet
    uint64_t found = 0;
    // With onlyFirst, the buckets a needle of which is still looked for, as
    // a mask of the vector filter's bytes, and per bucket how many.
    alignas(64) uint8_t live[64] = {};
    bool liveChanged = false;
    uint8_t bucketLeft[16] = {};

    void start() {
        left = search.needles_.size();
        std::memcpy(live, search.everyBucket_, sizeof live);
        std::memcpy(bucketLeft, search.bucketSize_, sizeof bucketLeft);
    }

    // Needle `n` was found; false when every needle is.
    bool foundFirst(uint16_t n) {
        found |= uint64_t{1} << n;
        const size_t bucket = search.bucketOf_[n];
        if (--bucketLeft[bucket] == 0) {
            const uint8_t* others = search.otherBuckets_[bucket];
            for (size_t i = 0; i < sizeof live; ++i) live[i] &= others[i];
            liveChanged = true;
        }
        return --left > 0;
    }

    // The needles of the buckets in `buckets` whose fingerprint may start
    // at `q`; false when the search is over.
    bool candidate(size_t q, uint32_t buckets) {
        for (; buckets != 0; buckets &= buckets - 1) {
            for (uint16_t n : search.buckets_[static_cast<size_t>(__builtin_ctz(buckets))]) {
                if (onlyFirst && (found >> n & 1)) continue;
                const FingerprintSearch::Entry& e = search.needles_[n];
                if (q < e.shift || e.classes.size() > length - (q - e.shift)) continue;
                const unsigned char* start = text + (q - e.shift);
                size_t k = 0;
                while (k < e.classes.size() && e.classes[k].has(start[k])) ++k;
                if (k < e.classes.size()) continue;
                if (!visit(context, n, q - e.shift)) return false;
                if (onlyFirst && !foundFirst(n)) return false;
            }
        }
        return true;
    }

    // The candidates of a step: bit i of `bits` set for each position i
    // where a fingerprint that passes a bucket starts, `from` + i in the
    // text; `buckets` holds the buckets (the fat form: bucket 8 + k in byte
    // 16 + i). False when the search is over.
    bool candidates(const uint8_t* buckets, uint32_t bits, size_t from, bool fat) {
        for (; bits != 0; bits &= bits - 1) {
            const auto i = static_cast<unsigned>(__builtin_ctz(bits));
            const size_t q = from + i;
            if (q >= length) break;
            if (!candidate(q, fat ? buckets[i] | static_cast<uint32_t>(buckets[16 + i]) << 8 : buckets[i]))
                return false;
        }
        return true;
    }

    void run();
#if defined(__x86_64__)
    template <bool Fat>
    __attribute__((target("avx2"))) void runVector();
    template <bool Fat>
    __attribute__((target("avx512f,avx512bw"))) void runWide();
    // The candidates of a wide step: the fat form holds bucket k of
    // position i in byte i + 32 * (k / 8).
    bool wideCandidates(const uint8_t* buckets, uint64_t bits, size_t from, bool fat) {
        for (; bits != 0; bits &= bits - 1) {
            const auto i = static_cast<unsigned>(__builtin_ctzll(bits));
            const size_t q = from + i;
            if (q >= length) break;
            if (!candidate(q, fat ? buckets[i] | static_cast<uint32_t>(buckets[i + 32]) << 8 : buckets[i])) return false;
        }
        return true;
    }
#endif
};

void FingerprintSearch::scan(const unsigned char* text, size_t length, bool onlyFirst, Visit visit,
                             void* context) const {
    FingerprintScan scan{*this, text, length, onlyFirst, visit, context};
    scan.start();
    scan.run();
}

// Without the vector filter: every position is a candidate of every bucket.
void FingerprintScan::run() {
#if defined(__x86_64__)
    if (search.unit_ == VectorUnit::Avx512) return search.fat_ ? runWide<true>() : runWide<false>();
    if (search.unit_ == VectorUnit::Avx2) return search.fat_ ? runVector<true>() : runVector<false>();
#endif
    const auto all = static_cast<uint32_t>((uint64_t{1} << search.buckets_.size()) - 1);
    for (size_t q = 0; q < length; ++q)
        if (!candidate(q, all)) return;
}

#if defined(__x86_64__)

namespace {

#define SORVAN_AVX2 __attribute__((target("avx2"), always_inline)) inline

// Lanes 0 and 2 of a table of four.
SORVAN_AVX2 __m256i tableOf(const uint8_t* bytes) {
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(bytes + 32), reinterpret_cast<const __m128i*>(bytes));
}

// The fingerprint tables, in registers.
struct Tables {
    __m256i low0, low1, low2, low3, high0, high1, high2, high3;
};

// The positions a step tests: 32 bytes, or 16 twice (one copy for each
// lane's eight buckets) in the fat form.
template <bool Fat>
SORVAN_AVX2 __m256i positions(const unsigned char* p) {
    if constexpr (Fat) return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Per position from `p`: the buckets whose class passes the byte there.
template <bool Fat>
SORVAN_AVX2 __m256i classify(const unsigned char* p, __m256i low, __m256i high) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i v = positions<Fat>(p);
    return _mm256_and_si256(_mm256_shuffle_epi8(low, _mm256_and_si256(v, nibble)),
                            _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)));
}

// Per position from `p`: the buckets whose fingerprint starts there.
template <bool Fat>
SORVAN_AVX2 __m256i passing(const unsigned char* p, const Tables& t) {
    return _mm256_and_si256(_mm256_and_si256(classify<Fat>(p, t.low0, t.high0), classify<Fat>(p + 1, t.low1, t.high1)),
                            _mm256_and_si256(classify<Fat>(p + 2, t.low2, t.high2), classify<Fat>(p + 3, t.low3, t.high3)));
}

// Bit i set for each position i where some bucket's fingerprint starts.
template <bool Fat>
SORVAN_AVX2 uint32_t passingPositions(__m256i pass) {
    const auto bits = ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(pass, _mm256_setzero_si256())));
    return Fat ? (bits | bits >> 16) & 0xFFFF : bits;
}

#undef SORVAN_AVX2

}  // namespace

template <bool Fat>
__attribute__((target("avx2"))) void FingerprintScan::runVector() {
    constexpr size_t STRIDE = Fat ? 16 : 32;
    constexpr size_t AFTER = FingerprintSearch::WIDTH - 1;  // bytes a step reads past its positions
    static_assert(FingerprintSearch::WIDTH == 4);
    const Tables t{tableOf(search.low_[0]),  tableOf(search.low_[1]),  tableOf(search.low_[2]),
                   tableOf(search.low_[3]),  tableOf(search.high_[0]), tableOf(search.high_[1]),
                   tableOf(search.high_[2]), tableOf(search.high_[3])};
    __m256i alive = tableOf(live);
    alignas(32) uint8_t buckets[32];
    size_t from = 0;
    for (; from + STRIDE + AFTER <= length; from += STRIDE) {
        const __m256i pass = _mm256_and_si256(passing<Fat>(text + from, t), alive);
        if (_mm256_testz_si256(pass, pass)) continue;
        _mm256_store_si256(reinterpret_cast<__m256i*>(buckets), pass);
        if (!candidates(buckets, passingPositions<Fat>(pass), from, Fat)) return;
        if (liveChanged) alive = tableOf(live), liveChanged = false;
    }
    // The last positions, from a copy padded with NULs (which no class
    // holds, though a short needle's fingerprint may pass them: the check
    // against the text turns those down).
    alignas(32) unsigned char tail[2 * STRIDE + AFTER] = {};
    if (from < length) std::memcpy(tail, text + from, length - from);
    for (size_t at = 0; from + at < length; at += STRIDE) {
        const __m256i pass = _mm256_and_si256(passing<Fat>(tail + at, t), tableOf(live));
        _mm256_store_si256(reinterpret_cast<__m256i*>(buckets), pass);
        if (!candidates(buckets, passingPositions<Fat>(pass), from + at, Fat)) return;
    }
}

namespace {

#define SORVAN_AVX512 __attribute__((target("avx512f,avx512bw"), always_inline)) inline

SORVAN_AVX512 __m512i wideTableOf(const uint8_t* bytes) { return _mm512_load_si512(bytes); }

struct WideTables {
    __m512i low[4], high[4];
};

// 64 positions; in the fat form 32, twice (for buckets 0-7, then 8-15).
template <bool Fat>
SORVAN_AVX512 __m512i widePositions(const unsigned char* p) {
    if constexpr (Fat)
        return _mm512_maskz_broadcast_i64x4(0xFF, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    return _mm512_loadu_si512(p);
}

template <bool Fat>
SORVAN_AVX512 __m512i wideClassify(const unsigned char* p, __m512i low, __m512i high) {
    const __m512i nibble = _mm512_set1_epi8(0x0F);
    const __m512i v = widePositions<Fat>(p);
    return _mm512_and_si512(_mm512_shuffle_epi8(low, _mm512_and_si512(v, nibble)),
                            _mm512_shuffle_epi8(high, _mm512_and_si512(_mm512_srli_epi16(v, 4), nibble)));
}

template <bool Fat>
SORVAN_AVX512 __m512i widePassing(const unsigned char* p, const WideTables& t) {
    return _mm512_and_si512(
        _mm512_and_si512(wideClassify<Fat>(p, t.low[0], t.high[0]), wideClassify<Fat>(p + 1, t.low[1], t.high[1])),
        _mm512_and_si512(wideClassify<Fat>(p + 2, t.low[2], t.high[2]), wideClassify<Fat>(p + 3, t.low[3], t.high[3])));
}

// Bit i set for each position i where some bucket's fingerprint starts.
template <bool Fat>
SORVAN_AVX512 uint64_t widePassingPositions(__m512i pass) {
    const uint64_t bits = _mm512_test_epi8_mask(pass, pass);
    if constexpr (!Fat) return bits;
    return (bits | bits >> 32) & 0xFFFFFFFF;
}

#undef SORVAN_AVX512

}  // namespace

template <bool Fat>
__attribute__((target("avx512f,avx512bw"))) void FingerprintScan::runWide() {
    constexpr size_t STRIDE = Fat ? 32 : 64;
    constexpr size_t AFTER = FingerprintSearch::WIDTH - 1;
    WideTables t;
    for (int j = 0; j < 4; ++j) {
        t.low[j] = wideTableOf(search.low_[j]);
        t.high[j] = wideTableOf(search.high_[j]);
    }
    __m512i alive = wideTableOf(live);
    alignas(64) uint8_t buckets[64];
    size_t from = 0;
    for (; from + STRIDE + AFTER <= length; from += STRIDE) {
        const __m512i pass = _mm512_and_si512(widePassing<Fat>(text + from, t), alive);
        const uint64_t bits = widePassingPositions<Fat>(pass);
        if (bits == 0) continue;
        _mm512_store_si512(buckets, pass);
        if (!wideCandidates(buckets, bits, from, Fat)) return;
        if (liveChanged) alive = wideTableOf(live), liveChanged = false;
    }
    alignas(64) unsigned char tail[2 * STRIDE + AFTER + 64] = {};
    if (from < length) std::memcpy(tail, text + from, length - from);
    for (size_t at = 0; from + at < length; at += STRIDE) {
        const __m512i pass = _mm512_and_si512(widePassing<Fat>(tail + at, t), wideTableOf(live));
        _mm512_store_si512(buckets, pass);
        if (!wideCandidates(buckets, widePassingPositions<Fat>(pass), from + at, Fat)) return;
    }
}

#endif

}  // namespace sorvan
