// Which vector instructions a search may use: the widest this machine has,
// or a narrower one (tests run each).
#pragma once

#include <cstdint>

namespace sorvan {

enum class VectorUnit : uint8_t {
    None,    // plain code
    Avx2,    // 256 bits
    Avx512,  // 512 bits (AVX-512BW)
};

VectorUnit bestVectorUnit();

// Whether this machine can run searches with `unit`.
bool hasVectorUnit(VectorUnit unit);

}  // namespace sorvan
