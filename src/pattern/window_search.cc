// The search for a run of byte classes. Tested by
// tests/pattern/fingerprint_search_test.cc.
#include "pattern/window_search.h"

#include <algorithm>
#include <cstring>
#include <map>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace sorvan {

namespace {

// Nibble tables for `bytes`: byte b passes when low[b & 15] & high[b >> 4]
// is not 0. The bytes of each high nibble share a bit when their low
// nibbles are the same set; past eight such sets, the rest share the last
// bit (more bytes pass, none is missed).
void nibbleTables(const ByteClass& bytes, uint8_t* low, uint8_t* high) {
    std::map<uint16_t, uint8_t> bitOf;
    for (unsigned h = 0; h < 16; ++h) {
        uint16_t lows = 0;
        for (unsigned l = 0; l < 16; ++l)
            if (bytes[h << 4 | l]) lows = static_cast<uint16_t>(lows | 1u << l);
        if (lows == 0) continue;
        auto it = bitOf.find(lows);
        if (it == bitOf.end()) {
            const uint8_t bit = static_cast<uint8_t>(1u << std::min<size_t>(bitOf.size(), 7));
            it = bitOf.emplace(lows, bit).first;
        }
        for (unsigned lane = 0; lane < 64; lane += 16) {
            high[lane + h] = static_cast<uint8_t>(high[lane + h] | it->second);
            for (unsigned l = 0; l < 16; ++l)
                if (lows >> l & 1) low[lane + l] = static_cast<uint8_t>(low[lane + l] | it->second);
        }
    }
}

}  // namespace

WindowSearch::WindowSearch(const std::vector<ByteClass>& window, VectorUnit unit) {
    // A longer window is searched by its start, which every occurrence of
    // it holds too.
    const std::vector<ByteClass> classes(window.begin(), window.begin() + std::min(window.size(), MAX_WIDTH));
    std::vector<ByteClass> text;
    for (const ByteClass& folded : classes) {
        text.push_back(textBytesOf(folded));
        member_.push_back(text.back());
    }
    // The rarest classes are tested first.
    std::vector<int> order(classes.size());
    std::vector<double> shares;
    for (size_t k = 0; k < order.size(); ++k) {
        order[k] = static_cast<int>(k);
        shares.push_back(textShare(classes[k]));
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return shares[a] < shares[b]; });
    // A window of fewer classes tests its last one again.
    probeCount_ = std::min<int>(MAX_PROBES, static_cast<int>(order.size()));
    for (int j = 0; j < MAX_PROBES && probeCount_ > 0; ++j) {
        probe_[j] = order[std::min(j, probeCount_ - 1)];
        reach_ = std::max(reach_, probe_[j]);
        nibbleTables(text[static_cast<size_t>(probe_[j])], low_[j], high_[j]);
    }
    unit_ = probeCount_ > 0 ? unit : VectorUnit::None;
}

bool WindowSearch::holdsAt(const unsigned char* p) const {
    for (size_t k = 0; k < member_.size(); ++k)
        if (!member_[k].has(p[k])) return false;
    return true;
}

const unsigned char* WindowSearch::findScalar(const unsigned char* from, const unsigned char* end) const {
    const size_t w = width();
    const auto& first = member_[static_cast<size_t>(probe_[0])];
    for (const unsigned char* p = from; end - p >= static_cast<ptrdiff_t>(w); ++p)
        if (first.has(p[probe_[0]]) && holdsAt(p)) return p;
    return nullptr;
}

const unsigned char* WindowSearch::find(const unsigned char* from, const unsigned char* end) const {
    if (member_.empty() || end - from < static_cast<ptrdiff_t>(width())) return nullptr;
#if defined(__x86_64__)
    if (unit_ == VectorUnit::Avx512) return findWide(from, end);
    if (unit_ == VectorUnit::Avx2) return findVector(from, end);
#endif
    return findScalar(from, end);
}

#if defined(__x86_64__)

namespace {

#define SORVAN_AVX2 __attribute__((target("avx2"), always_inline)) inline

SORVAN_AVX2 __m256i tableOf(const uint8_t* bytes) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes)); }

// Per position from `p`: all ones where the probe's class has the byte.
SORVAN_AVX2 __m256i probe(const unsigned char* p, __m256i low, __m256i high) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i both = _mm256_and_si256(_mm256_shuffle_epi8(low, _mm256_and_si256(v, nibble)),
                                          _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)));
    return _mm256_xor_si256(_mm256_cmpeq_epi8(both, _mm256_setzero_si256()), _mm256_set1_epi8(-1));
}

#undef SORVAN_AVX2

}  // namespace

// 32 positions a step: each probe's class tested by two table lookups per
// byte; the positions that pass every probe are checked in full. The last
// positions are read from a copy padded with NULs, which no class holds.
__attribute__((target("avx2"))) const unsigned char* WindowSearch::findVector(const unsigned char* from,
                                                                              const unsigned char* end) const {
    static_assert(MAX_PROBES == 3);
    const __m256i low0 = tableOf(low_[0]), low1 = tableOf(low_[1]), low2 = tableOf(low_[2]);
    const __m256i high0 = tableOf(high_[0]), high1 = tableOf(high_[1]), high2 = tableOf(high_[2]);
    const ptrdiff_t w = static_cast<ptrdiff_t>(width());
    const int p0 = probe_[0], p1 = probe_[1], p2 = probe_[2];
    auto passing = [&](const unsigned char* p) __attribute__((target("avx2"))) {
        return static_cast<uint32_t>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_and_si256(probe(p + p0, low0, high0), probe(p + p1, low1, high1)),
                             probe(p + p2, low2, high2))));
    };
    const unsigned char* p = from;
    for (; end - p >= reach_ + 32; p += 32)
        for (uint32_t bits = passing(p); bits != 0; bits &= bits - 1) {
            const unsigned char* at = p + __builtin_ctz(bits);
            if (end - at >= w && holdsAt(at)) return at;
        }
    alignas(32) unsigned char tail[128] = {};  // up to 62 bytes, read up to 94
    if (end - p < w) return nullptr;
    std::memcpy(tail, p, static_cast<size_t>(end - p));
    for (ptrdiff_t at = 0; at <= end - p - w; at += 32)
        for (uint32_t bits = passing(tail + at); bits != 0; bits &= bits - 1) {
            const ptrdiff_t q = at + __builtin_ctz(bits);
            if (q <= end - p - w && holdsAt(p + q)) return p + q;
        }
    return nullptr;
}

namespace {

#define SORVAN_AVX512 __attribute__((target("avx512f,avx512bw"), always_inline)) inline

// Bit i set where the probe's class has byte i from `p`.
SORVAN_AVX512 uint64_t wideProbe(const unsigned char* p, __m512i low, __m512i high) {
    const __m512i nibble = _mm512_set1_epi8(0x0F);
    const __m512i v = _mm512_loadu_si512(p);
    const __m512i both = _mm512_and_si512(_mm512_shuffle_epi8(low, _mm512_and_si512(v, nibble)),
                                          _mm512_shuffle_epi8(high, _mm512_and_si512(_mm512_srli_epi16(v, 4), nibble)));
    return _mm512_test_epi8_mask(both, both);
}

#undef SORVAN_AVX512

}  // namespace

// findVector 64 positions a step.
__attribute__((target("avx512f,avx512bw"))) const unsigned char* WindowSearch::findWide(const unsigned char* from,
                                                                                        const unsigned char* end) const {
    const __m512i low0 = _mm512_load_si512(low_[0]), low1 = _mm512_load_si512(low_[1]);
    const __m512i low2 = _mm512_load_si512(low_[2]), high0 = _mm512_load_si512(high_[0]);
    const __m512i high1 = _mm512_load_si512(high_[1]), high2 = _mm512_load_si512(high_[2]);
    const ptrdiff_t w = static_cast<ptrdiff_t>(width());
    const int p0 = probe_[0], p1 = probe_[1], p2 = probe_[2];
    auto passing = [&](const unsigned char* p) __attribute__((target("avx512f,avx512bw"))) {
        return wideProbe(p + p0, low0, high0) & wideProbe(p + p1, low1, high1) & wideProbe(p + p2, low2, high2);
    };
    const unsigned char* p = from;
    for (; end - p >= reach_ + 64; p += 64)
        for (uint64_t bits = passing(p); bits != 0; bits &= bits - 1) {
            const unsigned char* at = p + __builtin_ctzll(bits);
            if (end - at >= w && holdsAt(at)) return at;
        }
    alignas(64) unsigned char tail[192] = {};  // up to 94 bytes, read up to 158
    if (end - p < w) return nullptr;
    std::memcpy(tail, p, static_cast<size_t>(end - p));
    for (ptrdiff_t at = 0; at <= end - p - w; at += 64)
        for (uint64_t bits = passing(tail + at); bits != 0; bits &= bits - 1) {
            const ptrdiff_t q = at + __builtin_ctzll(bits);
            if (q <= end - p - w && holdsAt(p + q)) return p + q;
        }
    return nullptr;
}

#endif

}  // namespace sorvan
