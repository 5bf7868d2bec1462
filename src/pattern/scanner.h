// The fast form of a compiled pattern: per element a byte table that says
// which text bytes the element accepts (case folding and the set already
// applied), so a search tests a byte with one load. It follows exactly the
// rules of the element-by-element search in match.cc, which stays the
// reference it is tested against.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pattern/factor.h"
#include "pattern/window_search.h"

namespace sorvan {

struct PatternElements;

// Whether the kind part of element `idx` (its literal, set or any byte;
// not its anchor) accepts the non-NUL text byte `c`, folded as the search
// folds it.
bool elementAccepts(const PatternElements& elements, int idx, unsigned char c);

class PatternScanner {
public:
    PatternScanner() = default;
    explicit PatternScanner(const PatternElements& elements);

    // The start of the first match in the NUL-terminated `text`, or null;
    // the same position the reference search returns.
    const char* find(const char* text) const;

    // The run of byte classes every match holds (requiredWindow), and its
    // classesKey.
    const std::vector<ByteClass>& factor() const { return factor_; }
    const std::string& factorKey() const { return factorKey_; }

private:
    struct Element {
        std::array<uint8_t, 256> accepts{};  // by text byte; never the NUL
        bool anchor = false;                  // line start or end
        uint8_t repeat = 0;                   // kNone, kStar or kPlus
    };
    static constexpr uint8_t kNone = 0, kStar = 1, kPlus = 2;

    bool test(const Element& e, const unsigned char* text, const unsigned char*& q) const;
    const unsigned char* repeat(const Element& e, const unsigned char* text, const unsigned char* q) const;

    const unsigned char* skipToFirst(const unsigned char* text, const unsigned char* pos, const unsigned char* end,
                                     size_t* next) const;

    const unsigned char* skipToAttempt(const unsigned char* text, const unsigned char* pos, const unsigned char* end,
                                       size_t* next) const;

    const unsigned char* resynchronize(const unsigned char* text, const unsigned char* pos,
                                       const unsigned char* occurrence) const;
    void planSkips(const PatternElements& elements);

    std::vector<Element> elements_;
    bool plainFirst_ = false;   // the first element: neither anchor nor repeat
    bool plainSecond_ = false;  // the second one likewise
    // A plain first element that accepts at most kFewBytes bytes (a letter in
    // both cases, say) is looked for with memchr, one search per byte.
    static constexpr int kFewBytes = 2;
    std::array<unsigned char, kFewBytes> firstBytes_{};
    int firstByteCount_ = 0;  // 0: the table decides

    // Every match holds an occurrence of the factor: a search that finds
    // none from where an attempt starts is over. With `resyncs_`, it also
    // goes on at the byte after the last one before the occurrence that no
    // element takes (`refused_`): no attempt gets past such a byte, and
    // none that ends before it holds the occurrence.
    std::vector<ByteClass> factor_;
    std::string factorKey_;
    WindowSearch window_;
    bool resyncs_ = false;
    std::array<uint8_t, 256> refused_{};  // by text byte
};

}  // namespace sorvan
