// A plain reference decoder for the tests: iconv over the whole buffer,
// with nothing of the module's own tables or UTF-8 decoder.
#pragma once

#include <iconv.h>

#include <bit>
#include <optional>
#include <string>
#include <string_view>

namespace sorvan::charset::testing {

// The code points of `bytes` in the iconv set `from`; nothing when iconv
// rejects a byte.
inline std::optional<std::u32string> iconvDecode(const char* from, std::string_view bytes) {
    const char* native = std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE";
    const iconv_t descriptor = iconv_open(native, from);
    if (descriptor == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string in(bytes);
    std::u32string out(bytes.size() + 1, U'\0');
    char* inPointer = in.data();
    size_t inLeft = in.size();
    char* outPointer = reinterpret_cast<char*>(out.data());
    size_t outLeft = out.size() * sizeof(char32_t);
    const size_t result = iconv(descriptor, &inPointer, &inLeft, &outPointer, &outLeft);
    iconv_close(descriptor);
    if (result == static_cast<size_t>(-1) || inLeft != 0) return std::nullopt;
    out.resize(out.size() - outLeft / sizeof(char32_t));
    return out;
}

}  // namespace sorvan::charset::testing
