// Little-endian coding of the integers stored in message bases. Every
// decode names the byte span it reads from and checks the bounds; nothing
// is ever cast onto file bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace sorvan {

using Bytes = std::span<const uint8_t>;

// Reads a 16/32-bit little-endian value at `offset` of `data`. Returns
// false (and leaves `value` alone) when the value does not lie wholly
// inside `data`.
inline bool getFixed16(Bytes data, size_t offset, uint16_t& value) {
    if (offset > data.size() || data.size() - offset < 2) return false;
    value = static_cast<uint16_t>(data[offset] | (data[offset + 1] << 8));
    return true;
}

inline bool getFixed32(Bytes data, size_t offset, uint32_t& value) {
    if (offset > data.size() || data.size() - offset < 4) return false;
    value = static_cast<uint32_t>(data[offset]) | (static_cast<uint32_t>(data[offset + 1]) << 8) |
            (static_cast<uint32_t>(data[offset + 2]) << 16) | (static_cast<uint32_t>(data[offset + 3]) << 24);
    return true;
}

// Unchecked forms for spans whose size the caller has already checked.
// REQUIRES: offset + 2 (or 4) <= data.size().
inline uint16_t decodeFixed16(Bytes data, size_t offset) {
    uint16_t value = 0;
    getFixed16(data, offset, value);
    return value;
}

inline uint32_t decodeFixed32(Bytes data, size_t offset) {
    uint32_t value = 0;
    getFixed32(data, offset, value);
    return value;
}

// Writes a 16/32-bit value little-endian at `offset`. Returns false when
// it would not fit inside `data`.
inline bool putFixed32(std::span<uint8_t> data, size_t offset, uint32_t value) {
    if (offset > data.size() || data.size() - offset < 4) return false;
    for (int i = 0; i < 4; ++i) data[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    return true;
}

// Appends a 16/32-bit value little-endian to `out`.
inline void appendFixed16(std::string& out, uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

inline void appendFixed32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The bytes of a string as a span.
inline Bytes bytesOf(const std::string& s) { return Bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

}  // namespace sorvan
