// Damaged and hostile compiled files are rejected with the file's name and
// status 2, without reading past their end or past a field, and are left
// on disk.
#include <gtest/gtest.h>

#include "compiled_test_util.h"

namespace sorvan::test {
namespace {

// Offsets in fixtures/small.dat (see golden_test.cc for its configuration).
constexpr size_t AREA_COUNT = 28;
constexpr size_t ALL_COUNT = 29;
constexpr size_t LOG_TEXT = 38;            // "sorvan.log"
constexpr size_t DIVIDER_END = 0x8F;       // the divider's 0x00
constexpr size_t ALL_TOPIC_COUNT = 0xA2;
constexpr size_t ALL_LAST_TERM = 0xA7;
constexpr size_t ALL_TERM_MARKER = 0xC3;
constexpr size_t DESCRIPTION_END = 0xDD;   // after "Net mail"
constexpr size_t ELEMENT_COUNT = 0x176;
constexpr size_t SET_MARKER = 0x182;

std::string small() { return readFile(fs::path(SORVAN_COMPILED_FIXTURES) / "small.dat"); }

class Damage : public CompiledTest {
protected:
    // Loads `bytes` as the compiled file and returns the exit status.
    int loadBytes(const std::string& bytes) {
        writeFile(dat_, bytes);
        loaded_ = Settings{};
        loading_ = CompiledProgress{};
        console_.clear();
        return load();
    }
    std::string damagedMessage() const { return "Error in compiled config file `" + dat_ + "'!\n"; }
};

TEST_F(Damage, EveryTruncationIsRejected) {
    const std::string bytes = small();
    ASSERT_EQ(bytes.size(), 420u);
    for (size_t length = 0; length < bytes.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_EQ(loadBytes(bytes.substr(0, length)), 2);
        EXPECT_EQ(console_.text(), damagedMessage());
    }
    EXPECT_EQ(loadBytes(bytes), NO_EXIT);
}

TEST_F(Damage, HostileFieldsAreRejected) {
    struct Patch {
        const char* what;
        size_t offset;
        size_t erase;
        std::string insert;
    };
    const Patch patches[] = {
        {"log name of 120 characters", LOG_TEXT, 10, std::string(120, 'x')},
        {"divider of 80 characters", DIVIDER_END, 0, "-"},
        {"description of 256 characters", DESCRIPTION_END, 0, std::string(248, 'd')},
        {"area count beyond the records", AREA_COUNT, 1, "\x03"},
        {"eleven All blocks", ALL_COUNT, 1, "\x0B"},
        {"101 topic lines", ALL_TOPIC_COUNT, 1, "\x65"},
        {"21 terms", ALL_LAST_TERM, 1, "\x14"},
        {"term marker 2", ALL_TERM_MARKER, 1, "\x02"},
        {"65 pattern elements", ELEMENT_COUNT, 1, "\x41"},
        {"set marker 255", SET_MARKER, 1, "\xFF"},
    };
    for (const Patch& p : patches) {
        SCOPED_TRACE(p.what);
        std::string bytes = small();
        bytes.replace(p.offset, p.erase, p.insert);
        EXPECT_EQ(loadBytes(bytes), 2);
        EXPECT_EQ(console_.text(), damagedMessage());
        EXPECT_TRUE(fs::exists(dat_));
    }
}

TEST_F(Damage, LongestFieldsStillLoad) {
    std::string bytes = small();
    bytes.replace(DESCRIPTION_END, 0, std::string(247, 'd'));  // 255 characters
    bytes.replace(LOG_TEXT, 10, std::string(119, 'x'));
    EXPECT_EQ(loadBytes(bytes), NO_EXIT) << console_.text();
    EXPECT_EQ(loaded_.logPath, std::string(119, 'x'));
    EXPECT_EQ(loaded_.areas[0]->description.size(), 255u);
}

TEST_F(Damage, OtherVersionsAreNotLoaded) {
    for (const std::string& header : {std::string("Sorvan Version 2 Data File\x1A", 27) + '\0',
                                     std::string("Sorvan Version 3 Data File\x1A", 27) + 'x',
                                     std::string(28, '\0')}) {
        std::string bytes = small();
        bytes.replace(0, 28, header);
        EXPECT_EQ(loadBytes(bytes), 2);
        EXPECT_EQ(console_.text(), "Error!  Invalid version in compiled config file " + dat_ + "!\n");
        EXPECT_TRUE(fs::exists(dat_));
    }
}

TEST_F(Damage, MissingFileIsReportedForRead) {
    EXPECT_EQ(load(), 4);
    EXPECT_EQ(console_.text().front(), '!');
    EXPECT_NE(console_.text().find(" SRVN Error opening compiled config file `" + dat_ + "' for read!\n"),
              std::string::npos);
}

}  // namespace
}  // namespace sorvan::test
