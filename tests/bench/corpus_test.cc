// The benchmark corpus: the same bytes for the same seed, the parts of a
// FidoNet message, and the three forms written alike.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "../common/files.h"
#include "bench/corpus.h"
#include "vellum/vellum.h"

namespace sorvan::corpus {
namespace {

namespace fs = std::filesystem;

// The text depends on both the seed and the message number: repeating the pair repeats the bytes,
// and another seed with the same number changes them.
TEST(CorpusTest, SameSeedSameBytes) {
    for (uint32_t i : {0u, 1u, 977u}) {
        const auto a = generateMessage(7, i);
        const auto b = generateMessage(7, i);
        EXPECT_EQ(a.text, b.text);
        EXPECT_EQ(a.subject, b.subject);
        EXPECT_NE(a.text, generateMessage(8, i).text);
    }
    EXPECT_EQ(keywords(7, 10), keywords(7, 10));
    EXPECT_EQ(patterns(7, 5).size(), 5u);
}

TEST(CorpusTest, MessagesLookLikeFidoNet) {
    size_t eightBit = 0, quoted = 0, bytes = 0;
    for (uint32_t i = 0; i < 400; ++i) {
        const std::string t = generateMessage(3, i).text;
        // rfind from position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(t.rfind("\x01MSGID: 2:", 0), 0u);
        EXPECT_NE(t.find("\r--- "), std::string::npos);
        EXPECT_NE(t.find("\r * Origin: "), std::string::npos);
        EXPECT_NE(t.find("\rSEEN-BY: "), std::string::npos);
        EXPECT_EQ(t.find('\n'), std::string::npos);
        EXPECT_EQ(t.find('\0'), std::string::npos);
        // Plain char may be signed, and then no byte would compare as 0x80 or more without the
        // cast.
        eightBit += std::any_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        quoted += t.find("> ") != std::string::npos;
        bytes += t.size();
    }
    // Of 400 messages, more than 5% must hold eight-bit characters and more than a quarter a quote
    // mark. The average size is a whole-number division.
    EXPECT_GT(eightBit, 20u);
    EXPECT_GT(quoted, 100u);
    EXPECT_GT(bytes / 400, 800u);
    EXPECT_LT(bytes / 400, 2500u);
}

TEST(CorpusTest, WritesJamMsgAndFlatAlike) {
    // mkdtemp replaces the X's in place, so the path is taken from the string after the call.
    std::string pattern = (fs::path(testing::TempDir()) / "sorvan_corpus_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    fs::create_directories(dir / "jam");
    std::string error;
    ASSERT_TRUE(writeCorpus(5, 12, (dir / "jam/b").string(), (dir / "msg").string(), (dir / "flat").string(), error))
        << error;
    const std::string flat = testing_common::readFile(dir / "flat");
    // A NUL ends each message in the flat file, so the count relies on texts that hold none
    // themselves.
    EXPECT_EQ(std::count(flat.begin(), flat.end(), '\0'), 12);
    EXPECT_EQ(flat.substr(0, flat.find('\0')), generateMessage(5, 0).text);
    auto jam = vellum::openArea((dir / "jam/b").string(), vellum::TYPE_JAM);
    auto msg = vellum::openArea((dir / "msg").string(), vellum::TYPE_MSG);
    ASSERT_TRUE(jam && msg);
    EXPECT_EQ(jam->messageCount(), 12u);
    EXPECT_EQ(msg->messageCount(), 12u);
    for (auto* area : {jam.get(), msg.get()}) {
        // Areas number their messages from 1 and the generator from 0, so message 12 is compared
        // with number 11.
        auto m = area->openMessage(12);
        ASSERT_TRUE(m);
        std::string text(m->textLength(), '\0');
        m->readMessage(nullptr, 0, m->textLength(), text.data());
        text.resize(std::strlen(text.c_str()));  // a *.MSG text ends with a NUL
        const std::string expected = generateMessage(5, 11).text;
        // This finds the first differing byte for the failure text; the four-iterator form stops
        // at the end of the shorter string.
        const auto diff = std::mismatch(text.begin(), text.end(), expected.begin(), expected.end());
        EXPECT_EQ(text, expected) << (area == jam.get() ? "JAM" : "*.MSG") << " differs at "
                                  << (diff.first - text.begin()) << " of " << text.size() << "/" << expected.size();
        m->closeMessage();
        area->closeArea();
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace sorvan::corpus
