// The pattern compiler.
#pragma once

#include <cstdint>

#include "pattern/pattern.h"

namespace sorvan {

// Compiles NUL-terminated `text` (never empty, already lower-cased) into
// `pattern`. Returns PATTERN_OK, PATTERN_LIMIT (complete, first 64 elements)
// or an error code 1-5 (pattern unusable). Throws std::bad_alloc when a set
// table cannot be allocated; the pattern is then unusable as well.
int16_t compilePattern(const char* text, Pattern& pattern);

}  // namespace sorvan
