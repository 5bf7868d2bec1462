// The two search operations over NUL-terminated text. Both return the
// position of a match or null; callers only test against null.
#pragma once

#include "pattern/pattern.h"

namespace sorvan {

// True when the byte at p and the byte after it form a double-byte (Big5)
// character.
bool isDoubleByte(const char* p);

// Plain keyword search, ignoring the case of A-Z. `text` may be null.
const char* findKeyword(const char* text, const char* keyword);

// Search with a compiled pattern (elementCount at least 1).
const char* matchPattern(const char* text, const Pattern& pattern);

// Both searches fit one signature, chosen per topic line.
using SearchFunction = const char* (*)(const char*, const void*);

}  // namespace sorvan
