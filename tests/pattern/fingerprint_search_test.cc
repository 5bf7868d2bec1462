// The fingerprint search and the class-window search against a plain
// search position by position, on generated needles and texts.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pattern/fingerprint_search.h"
#include "pattern/window_search.h"
#include "../common/random_text.h"

namespace sorvan {
namespace {

using testing_common::Random;

// Bytes needles and texts are made of: letters of both cases, digits, a
// blank, line breaks, 8-bit bytes (double-byte lead and trail bytes among
// them), and bytes whose nibbles pair up with those of others ('q' and
// 'A' against 'a' and 'Q').
const std::string kBytes = std::string("abqxAQX09 \r\n\x8d\x81\x40\xa4\xa1\xe1\xfe\xff/-.");

unsigned char folded(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

// A class of folded bytes: mostly one byte, sometimes a few, sometimes many.
ByteClass randomClass(Random& r) {
    ByteClass bytes;
    const size_t members = r.below(4) == 0 ? 1 + r.below(5) : r.below(10) == 0 ? 10 + r.below(100) : 1;
    for (size_t m = 0; m < members; ++m) {
        const auto c = members > 9 ? static_cast<unsigned char>(1 + r.below(255)) : static_cast<unsigned char>(kBytes[r.below(kBytes.size())]);
        bytes.set(folded(c));
    }
    return bytes;
}

Needle randomNeedle(Random& r) {
    Needle needle;
    for (size_t k = 1 + r.below(r.below(3) == 0 ? 12 : 5); k > 0; --k) needle.push_back(randomClass(r));
    return needle;
}

// One string the needle stands for, in random case.
std::string instance(Random& r, const Needle& needle) {
    std::string out;
    for (const ByteClass& bytes : needle) {
        std::vector<unsigned char> members;
        for (unsigned c = 1; c < 256; ++c)
            if (bytes[c]) members.push_back(static_cast<unsigned char>(c));
        unsigned char c = members[r.below(members.size())];
        if (c >= 'a' && c <= 'z' && r.below(2)) c = static_cast<unsigned char>(c - 32);
        out += static_cast<char>(c);
    }
    return out;
}

// A text of the bytes, with NULs, and some needles placed in it whole or
// all but their last byte.
std::string randomText(Random& r, const std::vector<Needle>& needles) {
    std::string text;
    for (size_t n = r.below(300); n > 0; --n) text += r.below(30) == 0 ? '\0' : kBytes[r.below(kBytes.size())];
    for (size_t placed = r.below(6); placed > 0; --placed) {
        std::string s = instance(r, needles[r.below(needles.size())]);
        if (r.below(4) == 0) s.pop_back();
        text.insert(r.below(text.size() + 1), s);
    }
    return text;
}

bool occursAt(const Needle& needle, const std::string& text, size_t at) {
    if (needle.size() > text.size() - at) return false;
    for (size_t k = 0; k < needle.size(); ++k)
        if (!needle[k][folded(static_cast<unsigned char>(text[at + k]))]) return false;
    return true;
}

std::set<std::pair<size_t, size_t>> occurrences(const std::vector<Needle>& needles, const std::string& text) {
    std::set<std::pair<size_t, size_t>> all;
    for (size_t n = 0; n < needles.size(); ++n)
        for (size_t at = 0; at < text.size(); ++at)
            if (occursAt(needles[n], text, at)) all.insert({n, at});
    return all;
}

// What one set has that the other has not, for the failure message.
std::string difference(const std::set<std::pair<size_t, size_t>>& got, const std::set<std::pair<size_t, size_t>>& expected) {
    std::string out;
    for (const auto& [n, at] : got)
        if (!expected.count({n, at})) out += " extra (" + std::to_string(n) + ", " + std::to_string(at) + ")";
    for (const auto& [n, at] : expected)
        if (!got.count({n, at})) out += " missing (" + std::to_string(n) + ", " + std::to_string(at) + ")";
    return out;
}

const unsigned char* bytesOf(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// The vector units this machine has, plain code first.
std::vector<VectorUnit> units() {
    std::vector<VectorUnit> all;
    for (VectorUnit unit : {VectorUnit::None, VectorUnit::Avx2, VectorUnit::Avx512})
        if (hasVectorUnit(unit)) all.push_back(unit);
    return all;
}

// Every occurrence of every needle, once; with onlyFirst, one occurrence
// of each needle present; sets of 1 to 32 needles (the slim, fat and
// merged forms), with each vector unit.
TEST(FingerprintSearchTest, FindsEveryOccurrenceAndNothingElse) {
    Random r(20240611);
    size_t reported = 0;
    for (int round = 0; round < 900; ++round) {
        std::vector<Needle> needles;
        for (size_t n = 1 + r.below(round % 3 == 0 ? 32 : round % 3 == 1 ? 16 : 8); n > 0; --n)
            needles.push_back(randomNeedle(r));
        const std::vector<VectorUnit> all = units();
        const FingerprintSearch search(needles, all[static_cast<size_t>(round) % all.size()]);
        for (int t = 0; t < 12; ++t) {
            const std::string text = randomText(r, needles);
            const auto expected = occurrences(needles, text);
            std::set<std::pair<size_t, size_t>> every, first;
            search.find(bytesOf(text), text.size(), false, [&](size_t n, size_t at) {
                EXPECT_TRUE(every.insert({n, at}).second) << "reported twice";
                return true;
            });
            ASSERT_EQ(every, expected) << "round " << round << ": " << difference(every, expected);
            std::set<size_t> present, seen;
            for (const auto& [n, at] : expected) present.insert(n);
            search.find(bytesOf(text), text.size(), true, [&](size_t n, size_t at) {
                EXPECT_TRUE(seen.insert(n).second) << "needle " << n << " reported twice";
                EXPECT_TRUE(expected.count({n, at})) << "needle " << n << " at " << at;
                return true;
            });
            EXPECT_EQ(seen, present) << "round " << round;
            reported += expected.size();
        }
    }
    EXPECT_GT(reported, 5000u);
}

// A search ends when the caller says so.
TEST(FingerprintSearchTest, StopsWhenAsked) {
    const std::vector<Needle> needles = {Needle(2, ByteClass().set('a')), Needle(1, ByteClass().set('b'))};
    const FingerprintSearch search(needles);
    const std::string text(100, 'a');
    size_t calls = 0;
    search.find(bytesOf(text + "b" + text), 201, false, [&](size_t, size_t) { return ++calls < 3; });
    EXPECT_EQ(calls, 3u);
}

// The first occurrence from a position on, against the plain search, with
// each vector unit.
TEST(WindowSearchTest, FindsTheFirstOccurrenceFromAPosition) {
    Random r(31415);
    size_t found = 0;
    for (int round = 0; round < 3000; ++round) {
        const Needle needle = randomNeedle(r);
        const std::vector<VectorUnit> all = units();
        const WindowSearch search(needle, all[static_cast<size_t>(round) % all.size()]);
        const std::string text = randomText(r, {needle});
        const size_t from = r.below(text.size() + 1);
        size_t expected = from;
        while (expected < text.size() && !occursAt(needle, text, expected)) ++expected;
        const unsigned char* got = search.find(bytesOf(text) + from, bytesOf(text) + text.size());
        if (expected >= text.size()) {
            EXPECT_EQ(got, nullptr) << "round " << round;
        } else {
            ASSERT_NE(got, nullptr) << "round " << round;
            EXPECT_EQ(static_cast<size_t>(got - bytesOf(text)), expected) << "round " << round;
            ++found;
        }
    }
    EXPECT_GT(found, 1000u);
}

}  // namespace
}  // namespace sorvan
