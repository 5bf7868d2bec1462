// The search for a run of byte classes. Tested by
// tests/pattern/fingerprint_search_test.cc.
#include "pattern/window_search.h"

#include <algorithm>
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
        high[h] = high[h + 16] = static_cast<uint8_t>(high[h] | it->second);
        for (unsigned l = 0; l < 16; ++l)
            if (lows >> l & 1) low[l] = low[l + 16] = static_cast<uint8_t>(low[l] | it->second);
    }
}

}  // namespace

WindowSearch::WindowSearch(const std::vector<ByteClass>& classes) {
    std::vector<ByteClass> text;
    for (const ByteClass& folded : classes) {
        text.push_back(textBytesOf(folded));
        std::array<uint8_t, 256> member{};
        for (unsigned c = 0; c < 256; ++c) member[c] = text.back()[c];
        member_.push_back(member);
    }
    // The rarest classes are tested first.
    std::vector<int> order(classes.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int>(k);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return textShare(classes[a]) < textShare(classes[b]); });
    probeCount_ = std::min<int>(MAX_PROBES, static_cast<int>(order.size()));
    for (int j = 0; j < probeCount_; ++j) {
        probe_[j] = order[j];
        reach_ = std::max(reach_, probe_[j]);
        nibbleTables(text[order[j]], low_[j], high_[j]);
    }
#if defined(__x86_64__)
    vector_ = probeCount_ > 0 && __builtin_cpu_supports("avx2");
#endif
}

bool WindowSearch::holdsAt(const unsigned char* p) const {
    for (size_t k = 0; k < member_.size(); ++k)
        if (!member_[k][p[k]]) return false;
    return true;
}

const unsigned char* WindowSearch::findScalar(const unsigned char* from, const unsigned char* end) const {
    const size_t w = width();
    const auto& first = member_[static_cast<size_t>(probe_[0])];
    for (const unsigned char* p = from; end - p >= static_cast<ptrdiff_t>(w); ++p)
        if (first[p[probe_[0]]] && holdsAt(p)) return p;
    return nullptr;
}

const unsigned char* WindowSearch::find(const unsigned char* from, const unsigned char* end) const {
    if (member_.empty() || end - from < static_cast<ptrdiff_t>(width())) return nullptr;
#if defined(__x86_64__)
    if (vector_) return findVector(from, end);
#endif
    return findScalar(from, end);
}

#if defined(__x86_64__)
// 32 positions a step: each probe's class tested by two table lookups per
// byte; the positions that pass every probe are checked in full.
__attribute__((target("avx2"))) const unsigned char* WindowSearch::findVector(const unsigned char* from,
                                                                              const unsigned char* end) const {
    const size_t w = width();
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i zero = _mm256_setzero_si256();
    __m256i low[MAX_PROBES], high[MAX_PROBES];
    for (int j = 0; j < probeCount_; ++j) {
        low[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(low_[j]));
        high[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(high_[j]));
    }
    const unsigned char* p = from;
    for (; end - p >= reach_ + 32; p += 32) {
        __m256i pass = _mm256_set1_epi8(-1);
        for (int j = 0; j < probeCount_; ++j) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + probe_[j]));
            const __m256i lo = _mm256_shuffle_epi8(low[j], _mm256_and_si256(v, nibble));
            const __m256i hi = _mm256_shuffle_epi8(high[j], _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
            pass = _mm256_andnot_si256(_mm256_cmpeq_epi8(_mm256_and_si256(lo, hi), zero), pass);
        }
        for (auto bits = static_cast<uint32_t>(_mm256_movemask_epi8(pass)); bits != 0; bits &= bits - 1) {
            const unsigned char* at = p + __builtin_ctz(bits);
            if (end - at >= static_cast<ptrdiff_t>(w) && holdsAt(at)) return at;
        }
    }
    return findScalar(p, end);
}
#endif

}  // namespace sorvan
