// Tested by tests/bench/corpus_test.cc.
#include "bench/corpus.h"

#include <cmath>
#include <cstdio>
#include <fstream>

namespace sorvan::corpus {

namespace {

// Words are drawn log-uniformly from a vocabulary of this many, so a word
// of rank r turns up about 1 / (r ln N) of the time (a Zipf-like spread).
constexpr uint32_t kVocabulary = 20000;

uint64_t mix(uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

class Random {
public:
    explicit Random(uint64_t seed) : state_(mix(seed)) {}
    uint64_t next() { return state_ = mix(state_); }
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
    bool chance(uint32_t percent) { return below(100) < percent; }
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }

private:
    uint64_t state_;
};

const char* const kConsonants[] = {"b", "c", "d", "f", "g", "h", "k", "l", "m", "n",
                                   "p", "r", "s", "t", "v", "z", "st", "tr", "br", "sh"};
const char* const kVowels[] = {"a", "e", "i", "o", "u", "ai", "ou"};

// Word `rank` of the vocabulary; ranks from kVocabulary up are words the
// texts never use.
std::string word(uint64_t rank) {
    uint64_t h = mix(rank * 7919 + 17);
    const int syllables = 1 + static_cast<int>(rank >= 60) + static_cast<int>(rank >= 2000) + static_cast<int>(h % 2);
    std::string w;
    for (int i = 0; i < syllables; ++i) {
        w += kConsonants[h % 20];
        h /= 20;
        w += kVowels[h % 7];
        h /= 7;
    }
    if (rank >= 400) w += kConsonants[h % 16];
    return w;
}

std::string drawWord(Random& random) {
    const double r = std::exp(random.unit() * std::log(static_cast<double>(kVocabulary)));
    return word(static_cast<uint64_t>(r) - 1);
}

const char* const kFirstNames[] = {"John",  "Mary",  "Sergey", "Anna",  "Peter", "Olga",   "Mike",  "Irina",
                                   "Frank", "Tanya", "Alex",   "Elena", "Bob",   "Natasha", "Dave", "Lena"};
const char* const kLastNames[] = {"Smith",  "Ivanov", "Brown",  "Petrov", "Miller", "Sokolov", "Wilson", "Kuznetsov",
                                  "Taylor", "Popov",  "Walker", "Lebedev", "Young", "Kozlov",  "King",   "Novikov"};

std::string personName(Random& random) {
    return std::string(kFirstNames[random.below(16)]) + " " + kLastNames[random.below(16)];
}

std::string sentence(Random& random, uint32_t words) {
    std::string s;
    for (uint32_t i = 0; i < words; ++i) {
        if (i) s += ' ';
        s += drawWord(random);
    }
    return s;
}

// A line of 8-bit text: CP866-style Cyrillic bytes, or Big5 pairs.
std::string eightBitLine(Random& random, bool big5) {
    std::string s;
    const uint32_t words = 4 + random.below(8);
    for (uint32_t i = 0; i < words; ++i) {
        if (i) s += ' ';
        const uint32_t length = 2 + random.below(6);
        for (uint32_t j = 0; j < length; ++j) {
            if (big5) {
                s += static_cast<char>(0xA4 + random.below(0x23));
                s += static_cast<char>(random.chance(50) ? 0x40 + random.below(0x3F) : 0xA1 + random.below(0x5E));
            } else {
                s += static_cast<char>(random.chance(70) ? 0x80 + random.below(0x30) : 0xE0 + random.below(0x10));
            }
        }
    }
    return s;
}

std::string node(Random& random) { return std::to_string(5000 + random.below(100)) + "/" + std::to_string(random.below(400)); }

}  // namespace

vellum::WrittenMessage generateMessage(uint64_t seed, uint32_t index) {
    Random random(seed * 1000003u + index);
    vellum::WrittenMessage m;
    m.from = personName(random);
    m.to = random.chance(60) ? "All" : personName(random);
    m.subject = (random.chance(40) ? "Re: " : "") + sentence(random, 2 + random.below(5));
    m.orig = {2, static_cast<uint16_t>(5000 + random.below(100)), static_cast<uint16_t>(random.below(400)), 0};
    m.dest = {2, static_cast<uint16_t>(5000 + random.below(100)), static_cast<uint16_t>(random.below(400)), 0};
    static constexpr uint32_t kAttributes[] = {0x0000, 0x0001, 0x0004, 0x0008, 0x0100, 0x0104, 0x0080, 0x0010};
    m.attribute = kAttributes[random.below(8)];
    m.written = vellum::wallClock(2024, 1 + static_cast<int>(random.below(12)), 1 + static_cast<int>(random.below(28)),
                                  static_cast<int>(random.below(24)), static_cast<int>(random.below(60)),
                                  static_cast<int>(random.below(30)) * 2);
    m.arrived = m.written;

    std::string t;
    char id[16];
    std::snprintf(id, sizeof id, "%08x", static_cast<unsigned>(random.next()));
    t += "\x01MSGID: 2:" + node(random) + " " + id + "\r";
    if (random.chance(30)) t += "\x01REPLY: 2:" + node(random) + " " + id + "\r";
    if (random.chance(10)) {
        t += "\x01INTL 2:" + node(random) + " 2:" + node(random) + "\r";
        t += "\x01" "FMPT " + std::to_string(1 + random.below(20)) + "\r";
    }
    t += "\x01PID: GoldED+/LNX 1.1.5\r\x01TZUTC: 0300\r";
    t += "Hello " + (m.to == "All" ? std::string("All") : m.to) + "!\r\r";
    if (random.chance(45)) {
        const std::string initials = std::string(1, m.to[0]) + m.to[m.to.find(' ') == std::string::npos ? 0 : m.to.find(' ') + 1];
        const uint32_t lines = 2 + random.below(5);
        for (uint32_t i = 0; i < lines; ++i) t += " " + initials + "> " + sentence(random, 8 + random.below(6)) + "\r";
        t += "\r";
    }
    const bool eightBit = random.chance(20);
    const bool big5 = random.chance(3);
    const uint32_t paragraphs = 1 + random.below(4);
    for (uint32_t p = 0; p < paragraphs; ++p) {
        const uint32_t lines = 2 + random.below(6);
        for (uint32_t i = 0; i < lines; ++i) {
            if ((eightBit || big5) && random.chance(40))
                t += eightBitLine(random, big5);
            else
                t += sentence(random, 9 + random.below(6));
            t += random.chance(15) ? "." : "";
            t += "\r";
        }
        t += "\r";
    }
    t += "Best regards, " + m.from.substr(0, m.from.find(' ')) + "\r\r";
    t += "--- GoldED+/LNX 1.1.5\r";
    t += " * Origin: Station " + std::to_string(index % 977) + " BBS (2:" + node(random) + ")\r";
    t += "SEEN-BY:";
    for (uint32_t i = 0, n = 6 + random.below(12); i < n; ++i) t += " " + node(random);
    t += "\r\x01PATH: " + node(random) + " " + std::to_string(random.below(400)) + "\r";
    m.text = std::move(t);
    return m;
}

std::vector<std::string> keywords(uint64_t seed, size_t count) {
    Random random(seed ^ 0x6B657977u);
    std::vector<std::string> out;
    while (out.size() < count) {
        // Half are rare words of the texts, half words they never hold.
        const uint64_t rank = out.size() % 2 == 0 ? 5000 + random.below(kVocabulary - 5000)
                                                  : kVocabulary + random.below(100000);
        std::string w = word(rank);
        bool seen = w.size() < 5;
        for (const std::string& k : out) seen = seen || k == w;
        if (!seen) out.push_back(w);
    }
    return out;
}

std::vector<std::string> patterns(uint64_t seed, size_t count) {
    const std::vector<std::string> words = keywords(seed + 1, count * 2);
    std::vector<std::string> out;
    for (size_t i = 0; i < count; ++i) {
        const std::string& a = words[2 * i];
        const std::string& b = words[2 * i + 1];
        switch (i % 5) {
            case 0: out.push_back(a + "[a-z]*"); break;
            case 1: out.push_back("^" + a); break;
            case 2: out.push_back(a + " .*" + b); break;
            case 3: out.push_back("[0-9]+ " + a); break;
            default: out.push_back(a.substr(0, 2) + "[aeiou]+" + a.substr(3)); break;
        }
    }
    return out;
}

bool writeCorpus(uint64_t seed, uint32_t count, const std::string& jamBase, const std::string& msgDir,
                 const std::string& flatPath, std::string& error) {
    std::ofstream flat;
    if (!flatPath.empty()) {
        flat.open(flatPath, std::ios::binary | std::ios::trunc);
        if (!flat) {
            error = "cannot write " + flatPath;
            return false;
        }
    }
    // Written in chunks: the whole corpus never sits in memory.
    constexpr uint32_t kChunk = 5000;
    vellum::JamWriteOptions jamOptions;
    jamOptions.kludgesToSubfields = false;  // the same text bytes in every form
    for (uint32_t first = 0; first < count || first == 0; first += kChunk) {
        std::vector<vellum::WrittenMessage> chunk;
        for (uint32_t i = first; i < count && i < first + kChunk; ++i) chunk.push_back(generateMessage(seed, i));
        if (!jamBase.empty()) {
            const sorvan::Status written = first == 0 ? vellum::writeJamBase(jamBase, chunk, jamOptions)
                                                      : vellum::appendJamBase(jamBase, chunk, jamOptions);
            if (!written.ok()) {
                error = written.reason();
                return false;
            }
        }
        if (!msgDir.empty()) {
            const sorvan::Status written = vellum::writeMsgArea(msgDir, chunk, first + 1);
            if (!written.ok()) {
                error = written.reason();
                return false;
            }
        }
        if (!flatPath.empty())
            for (const auto& m : chunk) flat.write(m.text.data(), static_cast<std::streamsize>(m.text.size())).put('\0');
        if (count == 0) break;
    }
    if (!flatPath.empty() && !flat.flush()) {
        error = "cannot write " + flatPath;
        return false;
    }
    return true;
}

}  // namespace sorvan::corpus
