// libFuzzer target: the pattern compiler and the pattern search. The input
// is the pattern text, a 0x00 byte, then the text searched. The table
// search finds what the element-by-element search finds, and a text it
// matches holds an alternative of the pattern's required factor.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "pattern/literals.h"
#include "pattern/pattern.h"
#include "pattern/search.h"
#include "support/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string patternText, text;
    sorvan::fuzz::splitLowerHead(data, size, patternText, text);
    // Patterns reach the compiler never empty.
    if (patternText.empty()) return 0;

    const sorvan::Pattern pattern(patternText);
    if (!pattern.ok()) return 0;
    if (pattern.elementCount() < 1 || pattern.elementCount() > sorvan::PATTERN_MAX_ELEMENTS) std::abort();

    const char* start = text.c_str();
    const char* hit = sorvan::matchPattern(start, pattern);
    if (hit && (hit < start || hit > start + std::strlen(start))) std::abort();
    sorvan::fuzz::check(hit == sorvan::matchPattern(start, pattern, nullptr));
    if (hit) {
        const std::vector<std::string> factor = sorvan::requiredFactor(pattern);
        std::string folded(start);
        for (char& c : folded) c = sorvan::lowerAscii(c);
        bool holds = factor.empty();
        for (const std::string& alternative : factor) holds = holds || folded.find(alternative) != std::string::npos;
        sorvan::fuzz::check(holds);
    }
    return 0;
}
