// CRC-32 as zlib and PNG compute it: reflected polynomial edb88320,
// initial value ffffffff, final XOR ffffffff. crc32("123456789") is
// cbf43926.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sorvan {

namespace crc32_detail {
constexpr std::array<uint32_t, 256> makeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        table[i] = c;
    }
    return table;
}
inline constexpr std::array<uint32_t, 256> TABLE = makeTable();
}  // namespace crc32_detail

// Continues a CRC over more bytes: start with crc32Update(0, ...) and feed
// the result back in for each further piece.
inline uint32_t crc32Update(uint32_t crc, const uint8_t* data, size_t size) {
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = crc32_detail::TABLE[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

inline uint32_t crc32(const uint8_t* data, size_t size) { return crc32Update(0, data, size); }

}  // namespace sorvan
