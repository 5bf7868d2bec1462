// Message fingerprints and record check values. Tested by
// tests/newmail/fingerprint_test.cc.
#include <cstring>

#include "newmail/newmail.h"

namespace sorvan::newmail {

namespace {

// 64-bit FNV-1a, finished with the splitmix64 mix so that nearby inputs
// spread over all 64 bits.
class Hasher {
public:
    void add(const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) {
            state_ ^= bytes[i];
            state_ *= 0x100000001B3ull;
        }
    }
    void add16(uint16_t value) {
        const unsigned char bytes[2] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
        add(bytes, 2);
    }
    void add32(uint32_t value) {
        add16(static_cast<uint16_t>(value));
        add16(static_cast<uint16_t>(value >> 16));
    }
    // A string field up to its first NUL, within its array, with its
    // length in front so that neighbouring fields cannot trade bytes.
    template <size_t N>
    void addField(const char (&field)[N]) {
        size_t length = 0;
        while (length < N && field[length] != '\0') ++length;
        add16(static_cast<uint16_t>(length));
        add(field, length);
    }
    uint64_t value() const {
        uint64_t z = state_ + 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

private:
    uint64_t state_ = 0xCBF29CE484222325ull;
};

}  // namespace

Fingerprint fingerprintOf(const vellum::MessageHeader& header, uint32_t textLength) {
    Hasher h;
    h.addField(header.senderName);
    h.addField(header.recipientName);
    h.addField(header.subject);
    h.addField(header.asciiDate);
    h.add16(header.dateWritten.date);
    h.add16(header.dateWritten.time);
    // Zones and points are left out: they come from kludge lines of the
    // text, which a header-only read need not reach.
    h.add16(header.origin.net);
    h.add16(header.origin.node);
    h.add16(header.destination.net);
    h.add16(header.destination.node);
    h.add32(textLength);
    return h.value();
}

uint64_t checkValue(std::string_view bytes) {
    Hasher h;
    h.add(bytes.data(), bytes.size());
    return h.value();
}

}  // namespace sorvan::newmail
