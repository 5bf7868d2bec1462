// libFuzzer target: the plain keyword search. The input is the keyword, a
// 0x00 byte, then the text searched.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "pattern/search.h"

namespace {

unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string keyword, text;
    sorvan::fuzz::splitLowerHead(data, size, keyword, text);
    // Keywords are prepared never empty.
    if (keyword.empty()) return 0;

    const char* start = text.c_str();
    const size_t length = std::strlen(start);
    const char* hit = sorvan::findKeyword(start, keyword.c_str());
    if (!hit) return 0;
    // A hit lies inside the text and holds the keyword, case folded.
    if (hit < start || hit + keyword.size() > start + length) std::abort();
    for (size_t i = 0; i < keyword.size(); ++i)
        if (fold(static_cast<unsigned char>(hit[i])) != static_cast<unsigned char>(keyword[i])) std::abort();
    return 0;
}
