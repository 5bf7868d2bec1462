// The keyword search through the folded text finds what findKeyword finds
// over each NUL-separated piece of the text, at the same place, on seeded
// texts of 8-bit bytes, double-byte pairs, NULs and line breaks, with
// keywords cut from them.
#include <gtest/gtest.h>

#include <cstring>

#include "../common/random_text.h"
#include "pattern/search.h"
#include "scan/keyword_text.h"

namespace sorvan {
namespace {

using testing_common::Random;
using testing_common::randomString;

// findKeyword over each piece, as the message search makes it.
size_t plainSearch(const std::string& text, const char* keyword) {
    for (size_t start = 0; start <= text.size();) {
        const char* piece = text.c_str() + start;
        const char* found = findKeyword(piece, keyword);
        if (found) return start + static_cast<size_t>(found - piece);
        start += std::strlen(piece) + 1;
    }
    return KEYWORD_NOT_FOUND;
}

// A prepared keyword: A-Z lowered.
std::string prepared(std::string keyword) {
    for (char& c : keyword)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return keyword;
}

TEST(KeywordText, FindsWhatFindKeywordFindsOverEachPiece) {
    // Lead bytes, trail bytes of both ranges, letters of both cases, blanks
    // and line breaks, a NUL.
    const std::string bytes = std::string("aAbBzZ @\x7e\x81\xa1\xa4\xfe\xff\r\n\x8d") + '\0';
    Random random(2027);
    size_t found = 0;
    for (int round = 0; round < 40000; ++round) {
        const std::string text = randomString(random, bytes, 40, true);
        std::string keyword;
        if (!text.empty() && random.below(4) != 0) {
            // Cut from the text, so that it occurs, maybe out of step with
            // its double-byte characters.
            const size_t at = random.below(text.size());
            keyword = text.substr(at, 1 + random.below(6));
        } else {
            keyword = randomString(random, bytes, 5, false);
        }
        keyword = prepared(keyword.substr(0, keyword.find('\0')));
        if (keyword.empty()) continue;
        FoldedText folded;
        const size_t fast = findKeywordInText(text.data(), text.size(), folded.of(text.data(), text.size()),
                                              keyword.c_str());
        const size_t plain = plainSearch(text, keyword.c_str());
        ASSERT_EQ(fast, plain) << "round " << round << " text " << testing::PrintToString(text) << " keyword "
                               << testing::PrintToString(keyword);
        if (plain != KEYWORD_NOT_FOUND) ++found;
    }
    // Most rounds found something, and many did not.
    EXPECT_GT(found, 10000u);
    EXPECT_LT(found, 38000u);
}

TEST(KeywordText, FoldsAToZAndNoOtherByte) {
    // Every byte at every place of an 8-byte step and of the tail.
    for (size_t length : {size_t{1}, size_t{8}, size_t{13}}) {
        for (int byte = 0; byte < 256; ++byte) {
            std::string text(length, '@');
            text[static_cast<size_t>(byte) % length] = static_cast<char>(byte);
            std::string expected = text;
            for (char& c : expected)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            FoldedText folded;
            ASSERT_EQ(folded.of(text.data(), text.size()), expected) << byte;
        }
    }
}

TEST(KeywordText, TheFoldedTextIsMadeOncePerMessage) {
    FoldedText folded;
    EXPECT_EQ(folded.of("Hello\xC0", 6), "hello\xC0");
    // Until reset, the text of the message before stands.
    EXPECT_EQ(folded.of("Other", 5), "hello\xC0");
    folded.reset();
    EXPECT_EQ(folded.of("Other", 5), "other");
}

}  // namespace
}  // namespace sorvan
