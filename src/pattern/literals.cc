// The required literal of a pattern and the literal matcher (Vectorscan: a
// literal set compiled once, caseless, one report per literal and string;
// or the window filter).
// Tested by tests/pattern/literals_test.cc.
#include "pattern/literals.h"

#include <hs/hs.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "support/text.h"

namespace sorvan {

std::string requiredLiteral(const Pattern& pattern) {
    const PatternElements& e = pattern.elements();
    const int n = std::clamp<int>(e.elementCount, 0, PATTERN_MAX_ELEMENTS);
    std::string best;
    std::string run;
    for (int i = 0; i <= n; ++i) {
        // A literal element consumes exactly one byte that folds to it; a NUL
        // literal never matches, so it ends a run like any other element.
        if (i < n && e.elementCode[i] == PE_LITERAL && e.literal[i] != 0) {
            run += static_cast<char>(e.literal[i]);
            continue;
        }
        if (run.size() > best.size()) best = run;
        run.clear();
    }
    return best;
}

Needle literalNeedle(std::string_view literal) {
    Needle needle;
    for (char c : literal) needle.push_back(ByteClass().set(static_cast<unsigned char>(lowerAscii(c))));
    return needle;
}

std::vector<std::string> needleStrings(const Needle& needle) {
    std::vector<std::string> strings{std::string()};
    for (const ByteClass& bytes : needle) {
        std::vector<std::string> longer;
        for (const std::string& head : strings)
            for (unsigned c = bytes.next(1); c < 256; c = bytes.next(c + 1)) longer.push_back(head + static_cast<char>(c));
        strings = std::move(longer);
    }
    return strings;
}

struct LiteralMatcher::Engine {
    hs_database_t* database = nullptr;
    hs_scratch_t* scratch = nullptr;
    ~Engine() {
        if (scratch) hs_free_scratch(scratch);
        if (database) hs_free_database(database);
    }
};

namespace {

inline unsigned char foldByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

// The eight bytes at `p` with the first of them lowest, whatever the byte
// order of the machine.
inline uint64_t loadWindow(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

}  // namespace

// Every literal has at least `width + stride - 1` bytes, so each occurrence
// holds, whole, the window of `width` bytes that starts at the first text
// position at or after it that is a multiple of `stride`; that window is
// one of the literal's windows at offsets 0 to stride - 1. The windows of
// all literals are hashed into a table of 32 K flags (bytes: cheaper to
// test than bits, and small enough to stay in the first-level cache). The
// text is sampled every `stride` bytes: a sampled window whose hash is not
// flagged starts no occurrence's window, and one whose hash is is compared
// with the literals whose windows have that hash. Bytes are folded for the
// hash by clearing bit 5, which maps a-z onto A-Z (and a few other bytes
// onto each other: more windows to compare, none missed); the comparison
// folds exactly.
class LiteralMatcher::WindowFilter {
public:
    static constexpr size_t MIN_LITERALS = 8;
    static constexpr size_t MIN_LENGTH = 5;

    static bool suits(const std::vector<std::string>& literals) {
        if (literals.size() < MIN_LITERALS) return false;
        for (const std::string& literal : literals)
            if (literal.size() < MIN_LENGTH) return false;
        return true;
    }

    explicit WindowFilter(const std::vector<std::string>& literals) : flagged_(size_t{1} << HASH_BITS, 0) {
        size_t shortest = SIZE_MAX;
        for (const std::string& literal : literals) shortest = std::min(shortest, literal.size());
        // A window of at least MIN_LENGTH bytes, sampled up to 4 bytes apart.
        stride_ = std::min<size_t>(4, shortest - MIN_LENGTH + 1);
        width_ = std::min<size_t>(8, shortest - stride_ + 1);
        // The window's bytes, each without bit 5.
        mask_ = (width_ == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * width_)) - 1) & 0xDFDFDFDFDFDFDFDFull;
        for (size_t i = 0; i < literals.size(); ++i) {
            std::string folded = literals[i];
            for (char& c : folded) c = static_cast<char>(foldByte(static_cast<unsigned char>(c)));
            literals_.push_back(std::move(folded));
            for (size_t offset = 0; offset < stride_; ++offset) {
                unsigned char window[8] = {};
                std::memcpy(window, literals_[i].data() + offset, width_);
                const uint32_t hash = hashOf(loadWindow(window) & mask_);
                flagged_[hash] = 1;
                entries_.push_back({hash, static_cast<uint32_t>(i), static_cast<uint32_t>(offset)});
            }
        }
        std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.hash < b.hash; });
        // The entries of a flagged hash are those from firstEntry_[hash] on
        // that have it.
        firstEntry_.assign(size_t{1} << HASH_BITS, 0);
        for (size_t e = entries_.size(); e-- > 0;) firstEntry_[entries_[e].hash] = static_cast<uint32_t>(e);
    }

    // Calls found(i, start) for every occurrence of literal i in the text
    // (some more than once).
    template <typename Found>
    void find(const unsigned char* text, size_t length, Found&& found) const {
        const uint8_t* flagged = flagged_.data();
        const size_t stride = stride_;
        const uint64_t mask = mask_;
        auto hashAt = [&](const unsigned char* p) { return hashOf(loadWindow(p) & mask); };
        auto isFlagged = [&](uint32_t hash) { return flagged[hash]; };
        auto both = [&](size_t pos, uint32_t first, uint32_t second) {
            if (isFlagged(first) | isFlagged(second)) {
                if (isFlagged(first)) compare(text, length, pos, first, found);
                if (isFlagged(second)) compare(text, length, pos + stride, second, found);
            }
        };
        size_t pos = 0;
        // Two samples a step: from one load of eight bytes when both
        // windows lie in it, else from two.
        if (stride + width_ <= 8) {
            const unsigned shift = static_cast<unsigned>(8 * stride);
            for (; pos + 8 <= length; pos += 2 * stride) {
                const uint64_t bytes = loadWindow(text + pos);
                both(pos, hashOf(bytes & mask), hashOf((bytes >> shift) & mask));
            }
        } else {
            for (; pos + stride + 8 <= length; pos += 2 * stride)
                both(pos, hashAt(text + pos), hashAt(text + pos + stride));
        }
        // The last samples, from a copy padded with zeros.
        for (; pos + width_ <= length; pos += stride) {
            unsigned char window[8] = {};
            std::memcpy(window, text + pos, std::min<size_t>(8, length - pos));
            const uint32_t hash = hashAt(window);
            if (isFlagged(hash)) compare(text, length, pos, hash, found);
        }
    }

    size_t literalLength(size_t literal) const { return literals_[literal].size(); }

private:
    static constexpr int HASH_BITS = 15;

    struct Entry {
        uint32_t hash;
        uint32_t literal;
        uint32_t offset;  // of the window in the literal
    };

    static uint32_t hashOf(uint64_t window) {
        return static_cast<uint32_t>((window * 0x9E3779B97F4A7C15ull) >> (64 - HASH_BITS));
    }

    // Compares the literals with a window of hash `hash` at `offset` with
    // the text at `pos - offset`. Out of line, so that the sampling loop
    // keeps its registers.
    template <typename Found>
    [[gnu::noinline]] void compare(const unsigned char* text, size_t length, size_t pos, uint32_t hash,
                                   Found& found) const {
        for (auto it = entries_.begin() + firstEntry_[hash]; it != entries_.end() && it->hash == hash; ++it) {
            if (pos < it->offset) continue;
            const size_t start = pos - it->offset;
            const std::string& literal = literals_[it->literal];
            if (literal.size() > length - start) continue;
            size_t k = 0;
            while (k < literal.size() && foldByte(text[start + k]) == static_cast<unsigned char>(literal[k])) ++k;
            if (k == literal.size()) found(it->literal, start);
        }
    }

    size_t width_ = 0;
    size_t stride_ = 1;
    uint64_t mask_ = 0;
    std::vector<uint8_t> flagged_;       // by hash
    std::vector<uint32_t> firstEntry_;   // by hash, for the flagged ones
    std::vector<Entry> entries_;         // by hash
    std::vector<std::string> literals_;  // folded

public:
    size_t memoryBytes() const {
        size_t bytes = flagged_.size() + firstEntry_.size() * sizeof(uint32_t) + entries_.size() * sizeof(Entry);
        for (const std::string& literal : literals_) bytes += sizeof literal + literal.size();
        return bytes;
    }

};

LiteralMatcher::LiteralMatcher() = default;
LiteralMatcher::~LiteralMatcher() = default;

LiteralMatcher::Kind LiteralMatcher::kind() const {
    if (fingerprint_) return Kind::Fingerprint;
    if (filter_) return Kind::WindowFilter;
    return engine_ ? Kind::Vectorscan : Kind::None;
}

size_t LiteralMatcher::memoryBytes() const {
    size_t bytes = ids_.size() * sizeof(unsigned);
    if (filter_) bytes += filter_->memoryBytes();
    if (fingerprint_) bytes += fingerprint_->memoryBytes();
    if (engine_) {
        size_t size = 0;
        if (hs_database_size(engine_->database, &size) == HS_SUCCESS) bytes += size;
        if (hs_scratch_size(engine_->scratch, &size) == HS_SUCCESS) bytes += size;
    }
    return bytes;
}

bool LiteralMatcher::compile(const std::vector<std::string>& literals, const std::vector<unsigned>& ids,
                             bool everyMatch) {
    engine_.reset();
    filter_.reset();
    fingerprint_.reset();
    ids_ = ids;
    if (WindowFilter::suits(literals)) {
        filter_ = std::make_unique<WindowFilter>(literals);
        return true;
    }
    if (literals.empty() || hs_valid_platform() != HS_SUCCESS) return false;
    std::vector<const char*> expressions;
    std::vector<size_t> lengths;
    std::vector<unsigned> flags(literals.size(), HS_FLAG_CASELESS | (everyMatch ? 0u : HS_FLAG_SINGLEMATCH));
    std::vector<unsigned> matchIds;
    for (size_t i = 0; i < literals.size(); ++i) {
        expressions.push_back(literals[i].data());
        lengths.push_back(literals[i].size());
        matchIds.push_back(static_cast<unsigned>(i));
    }
    auto engine = std::make_unique<Engine>();
    hs_compile_error_t* error = nullptr;
    if (hs_compile_lit_multi(expressions.data(), flags.data(), matchIds.data(), lengths.data(),
                             static_cast<unsigned>(literals.size()), HS_MODE_BLOCK, nullptr, &engine->database,
                             &error) != HS_SUCCESS) {
        hs_free_compile_error(error);
        return false;
    }
    if (hs_alloc_scratch(engine->database, &engine->scratch) != HS_SUCCESS) return false;
    engine_ = std::move(engine);
    return true;
}

bool LiteralMatcher::compile(const std::vector<Needle>& needles, bool everyMatch) {
    if (FingerprintSearch::suits(needles)) {
        engine_.reset();
        filter_.reset();
        ids_.clear();
        fingerprint_ = std::make_unique<FingerprintSearch>(needles);
        return true;
    }
    std::vector<std::string> literals;
    std::vector<unsigned> ids;
    for (size_t i = 0; i < needles.size(); ++i)
        for (std::string& literal : needleStrings(needles[i])) {
            literals.push_back(std::move(literal));
            ids.push_back(static_cast<unsigned>(i));
        }
    return compile(literals, ids, everyMatch);
}

namespace {

struct FindContext {
    const std::vector<unsigned>* ids;
    std::vector<uint64_t>* found;
};

int onMatch(unsigned int index, unsigned long long, unsigned long long, unsigned int, void* context) {
    auto* find = static_cast<FindContext*>(context);
    const unsigned id = (*find->ids)[index];
    (*find->found)[id / 64] |= uint64_t{1} << (id % 64);
    return 0;
}

}  // namespace

bool LiteralMatcher::find(const char* text, size_t length, std::vector<uint64_t>& found) {
    if (fingerprint_) {
        fingerprint_->find(reinterpret_cast<const unsigned char*>(text), length, true, [&](size_t id, size_t) {
            found[id / 64] |= uint64_t{1} << (id % 64);
            return true;
        });
        return true;
    }
    if (filter_) {
        filter_->find(reinterpret_cast<const unsigned char*>(text), length, [&](size_t literal, size_t) {
            const unsigned id = ids_[literal];
            found[id / 64] |= uint64_t{1} << (id % 64);
        });
        return true;
    }
    FindContext context{&ids_, &found};
    if (engine_ && length <= 0xFFFFFFFFu &&
        hs_scan(engine_->database, text, static_cast<unsigned>(length), 0, engine_->scratch, onMatch, &context) ==
            HS_SUCCESS)
        return true;
    // No matcher, or the scan failed: every literal counts as present, so
    // every term is searched.
    for (unsigned id : ids_) found[id / 64] |= uint64_t{1} << (id % 64);
    return false;
}

namespace {

struct EachContext {
    const std::vector<unsigned>* ids;
    LiteralMatcher::Report report;
    void* context;
};

int onEachMatch(unsigned int index, unsigned long long, unsigned long long to, unsigned int, void* context) {
    auto* each = static_cast<EachContext*>(context);
    each->report(each->context, (*each->ids)[index], static_cast<size_t>(to));
    return 0;
}

}  // namespace

bool LiteralMatcher::findEach(const char* text, size_t length, Report report, void* context) {
    if (fingerprint_) {
        fingerprint_->find(reinterpret_cast<const unsigned char*>(text), length, false, [&](size_t id, size_t start) {
            report(context, static_cast<unsigned>(id), start + fingerprint_->width(id));
            return true;
        });
        return true;
    }
    if (filter_) {
        filter_->find(reinterpret_cast<const unsigned char*>(text), length, [&](size_t literal, size_t start) {
            report(context, ids_[literal], start + filter_->literalLength(literal));
        });
        return true;
    }
    EachContext each{&ids_, report, context};
    return engine_ && length <= 0xFFFFFFFFu &&
           hs_scan(engine_->database, text, static_cast<unsigned>(length), 0, engine_->scratch, onEachMatch, &each) ==
               HS_SUCCESS;
}

}  // namespace sorvan
