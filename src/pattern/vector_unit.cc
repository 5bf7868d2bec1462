// The vector units of this machine.
#include "pattern/vector_unit.h"

namespace sorvan {

// Asks the processor at run time which units it supports and picks the widest; other than on
// x86-64, only plain code remains.
bool hasVectorUnit(VectorUnit unit) {
    switch (unit) {
    case VectorUnit::None: return true;
#if defined(__x86_64__)
    case VectorUnit::Avx2: return __builtin_cpu_supports("avx2");
    // Needs both features, so a machine that has Avx512 here also has Avx2.
    case VectorUnit::Avx512: return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx2");
#else
    case VectorUnit::Avx2:
    case VectorUnit::Avx512: return false;
#endif
    }
    return false;
}

VectorUnit bestVectorUnit() {
    // Widest first: such a machine passes the Avx2 test too.
    if (hasVectorUnit(VectorUnit::Avx512)) return VectorUnit::Avx512;
    return hasVectorUnit(VectorUnit::Avx2) ? VectorUnit::Avx2 : VectorUnit::None;
}

}  // namespace sorvan
