// Damaged and hostile compiled files are found out before anything of them
// is used: the loader names the damage and prints nothing, never reads past
// the end or past a field, and leaves the file on disk. Its check value
// catches changed bytes; its field checks catch what the reader could not
// have produced.
#include <gtest/gtest.h>

#include "compiled_test_util.h"

namespace sorvan::test {
namespace {

// Offsets in fixtures/small.dat (see golden_test.cc for its configuration).
constexpr size_t AREA_COUNT = 28;
constexpr size_t ALL_COUNT = 29;
constexpr size_t LOG_TEXT = 38;       // "sorvan.log"
constexpr size_t DIVIDER_END = 0x8F;  // the divider's 0x00
constexpr size_t ALL_TOPIC_COUNT = 0xA2;
constexpr size_t ALL_LAST_TERM = 0xA7;
constexpr size_t ALL_TERM_MARKER = 0xC3;
constexpr size_t DESCRIPTION_END = 0xDD;  // after "Net mail"
constexpr size_t ELEMENT_COUNT = 0x176;
constexpr size_t SET_MARKER = 0x182;
constexpr size_t FILE_SIZE = 424;

std::string small() { return readFile(fs::path(SORVAN_COMPILED_FIXTURES) / "small.dat"); }

// Offset of the flags word of the line whose output path is `output`: the
// path's 0x00, an empty archive path and two reserved strings come first.
size_t flagsOf(const std::string& bytes, const std::string& output) {
    return bytes.find(output + '\0') + output.size() + 4;
}

class Damage : public CompiledTest {
protected:
    // Loads `bytes` as the compiled file and returns what load() returns.
    int loadBytes(const std::string& bytes) {
        writeFile(dat_, bytes);
        loaded_ = Settings{};
        loading_ = CompiledProgress{};
        console_.clear();
        return load();
    }
};

TEST_F(Damage, EveryTruncationIsDamage) {
    const std::string bytes = small();
    ASSERT_EQ(bytes.size(), FILE_SIZE);
    for (size_t length = 0; length < bytes.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_EQ(loadBytes(bytes.substr(0, length)), DAMAGED);
        EXPECT_EQ(damage_, length < 42 ? "cut short" : "its check value does not match its content");
        EXPECT_EQ(console_.text(), "");
    }
    EXPECT_EQ(loadBytes(bytes), NO_EXIT);
}

TEST_F(Damage, EveryChangedByteIsFoundOut) {
    const std::string bytes = small();
    for (size_t offset = 0; offset < bytes.size(); ++offset) {
        for (uint8_t flip : {0x01, 0x10, 0x80}) {
            SCOPED_TRACE(std::to_string(offset) + "^" + std::to_string(flip));
            std::string changed = bytes;
            changed[offset] = static_cast<char>(changed[offset] ^ flip);
            const int result = loadBytes(changed);
            // A changed header is another version; anything else is damage.
            EXPECT_EQ(result, offset < 28 ? 2 : DAMAGED);
        }
    }
}

TEST_F(Damage, FieldsTheReaderCannotProduceAreDamage) {
    struct Patch {
        const char* what;
        size_t offset;
        size_t erase;
        std::string insert;
        const char* reason;
    };
    const std::string base = small();
    const size_t netFlags = flagsOf(base, "/out/net.txt");
    const size_t allFlags = flagsOf(base, "/out/all.txt");
    auto flags = [](uint16_t value) { return std::string{static_cast<char>(value), static_cast<char>(value >> 8)}; };
    const Patch patches[] = {
        {"log name of 120 characters", LOG_TEXT, 10, std::string(120, 'x'), "a text longer than its field"},
        {"divider of 80 characters", DIVIDER_END, 0, "-", "a text longer than its field"},
        {"description of 256 characters", DESCRIPTION_END, 0, std::string(248, 'd'), "a text longer than its field"},
        {"area count beyond the records", AREA_COUNT, 1, "\x03", "cut short"},
        {"area count short of the records", AREA_COUNT, 1, "\x01", "bytes after the last area"},
        {"eleven All blocks", ALL_COUNT, 1, "\x0B", "too many All blocks"},
        {"101 topic lines", ALL_TOPIC_COUNT, 1, "\x65", "too many topic lines"},
        {"21 terms", ALL_LAST_TERM, 1, "\x14", "too many terms"},
        {"term marker 2", ALL_TERM_MARKER, 1, "\x02", "a bad term marker"},
        {"65 pattern elements", ELEMENT_COUNT, 1, "\x41", "a pattern of no or too many elements"},
        {"set marker 255", SET_MARKER, 1, "\xFF", "a bad set marker"},
        // S L turned into S L N D: a copy line must never become a delete.
        {"N with an output path", netFlags, 2, flags(FLAG_T | FLAG_L | FLAG_N | FLAG_D),
         "a topic line with N and an output path"},
        {"A without an archive path", allFlags, 2, flags(FLAG_S | FLAG_A), "a topic line with A and no archive path"},
        {"F with a keyword", allFlags, 2, flags(FLAG_F), "an F line with keywords"},
        {"no search flag", allFlags, 2, flags(FLAG_L), "a topic line that searches nothing"},
        {"an unknown flag", allFlags, 2, flags(FLAG_S | 0x400), "unknown topic line flags"},
        {"R without a pattern", allFlags, 2, flags(FLAG_S | FLAG_R), "an R line term without its pattern"},
        {"a pattern that is not its text's", 0x17A, 1, "\x79", "a pattern that does not fit its text"},
        {"a reserved string", DESCRIPTION_END + 1, 0, "x", "a reserved field is not empty"},
    };
    for (const Patch& p : patches) {
        SCOPED_TRACE(p.what);
        std::string bytes = base;
        bytes.replace(p.offset, p.erase, p.insert);
        bytes = withCheckValue(bytes);
        EXPECT_EQ(loadBytes(bytes), DAMAGED);
        EXPECT_EQ(damage_, p.reason);
        EXPECT_EQ(console_.text(), "");
        EXPECT_EQ(readFile(dat_), bytes);
    }
}

TEST_F(Damage, LongestFieldsStillLoad) {
    std::string bytes = small();
    bytes.replace(DESCRIPTION_END, 0, std::string(247, 'd'));  // 255 characters
    bytes.replace(LOG_TEXT, 10, std::string(119, 'x'));
    EXPECT_EQ(loadBytes(withCheckValue(bytes)), NO_EXIT) << damage_;
    EXPECT_EQ(loaded_.logPath, std::string(119, 'x'));
    EXPECT_EQ(loaded_.areas[0]->description.size(), 255u);
}

TEST_F(Damage, OtherVersionsAreNotLoaded) {
    for (const std::string& header : {std::string("Sorvan Version 2 Data File\x1A", 27) + '\0',
                                      std::string("Sorvan Version 3 Data File\x1A", 27) + 'x', std::string(28, '\0')}) {
        std::string bytes = small();
        bytes.replace(0, 28, header);
        EXPECT_EQ(loadBytes(withCheckValue(bytes)), 2);
        EXPECT_EQ(console_.text(), "Error!  Invalid version in compiled config file " + dat_ + "!\n");
        EXPECT_TRUE(fs::exists(dat_));
    }
}

TEST_F(Damage, MissingFileIsReportedForRead) {
    EXPECT_EQ(load(), 4);
    EXPECT_EQ(console_.text().front(), '!');
    EXPECT_NE(console_.text().find(" SRVN Error opening compiled config file `" + dat_ +
                                   "' for read: No such file or directory!\n"),
              std::string::npos);
}

}  // namespace
}  // namespace sorvan::test
