// Generated strings for tests that compare a fast search with a plain one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sorvan::testing_common {

// A small fixed generator, so every run sees the same strings.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    size_t below(size_t n) { return static_cast<size_t>(next() % n); }

private:
    uint64_t state_;
};

// A string of up to `maxLength` bytes drawn from `bytes`; its last byte, when
// it is a NUL, only `withNul`.
inline std::string randomString(Random& random, const std::string& bytes, size_t maxLength, bool withNul) {
    const size_t alphabet = withNul ? bytes.size() : bytes.size() - (bytes.back() == '\0' ? 1 : 0);
    std::string s;
    const size_t length = random.below(maxLength + 1);
    for (size_t i = 0; i < length; ++i) s += bytes[random.below(alphabet)];
    return s;
}

// `s` with A-Z folded to a-z.
inline std::string folded(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return s;
}

inline bool foldedContains(const std::string& text, const std::string& literal) {
    return folded(text).find(folded(literal)) != std::string::npos;
}

}  // namespace sorvan::testing_common
