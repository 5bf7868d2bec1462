// The compiled file of a small configuration, byte for byte. The fixture
// was checked field by field against the documented layout once; a change
// of the writer that moves a single byte fails here.
#include <gtest/gtest.h>

#include "compiled_test_util.h"
#include "model_dump.h"

namespace sorvan::test {
namespace {

const char* const SMALL =
    "log sorvan.log\n"
    "archiver zip -m @archive@ @extract@\n"
    "all echoarea\n"
    "S \"shared\" /out/all.txt\n"
    "\n"
    "area /fido/net \"Net mail\" 2 50\n"
    "TL \"Sysop\" & \"Bob\" | \"Alice\" /out/net.txt\n"
    "\n"
    "echoarea $/fido/jam\n"
    "SR \"wa[rt]p\" /out/os2.txt\n";

std::string fixture() { return readFile(fs::path(SORVAN_COMPILED_FIXTURES) / "small.dat"); }

using Golden = CompiledTest;

TEST_F(Golden, SmallConfigurationIsWrittenByteForByte) {
    ASSERT_EQ(readText(SMALL), NO_EXIT) << reader_.console.text();
    ASSERT_EQ(write(1), NO_EXIT) << console_.text();
    const std::string expected = fixture();
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(readFile(dat_), expected);
    // The position is the end of the last record, before the check value.
    EXPECT_EQ(written_.position, static_cast<int64_t>(expected.size() - compiled::CHECK_SIZE));
}

TEST_F(Golden, FileEndsWithTheCrcOfEverythingBeforeIt) {
    const std::string bytes = fixture();
    ASSERT_EQ(bytes.size(), 424u);
    const size_t content = bytes.size() - 4;
    const uint32_t crc = crc32(reinterpret_cast<const uint8_t*>(bytes.data()), content);
    EXPECT_EQ(decodeFixed32(bytesOf(bytes), content), crc);
    EXPECT_EQ(crc, 0x5fbdea09u);
}

TEST_F(Golden, SmallFixtureLoadsIntoTheReadersModel) {
    ASSERT_EQ(readText(SMALL), NO_EXIT);
    writeFile(dat_, fixture());
    ASSERT_EQ(load(), NO_EXIT) << console_.text();
    EXPECT_EQ(dumpSettings(loaded_), dumpSettings(reader_.settings));
    EXPECT_EQ(dumpAreaList(loaded_), dumpAreaList(reader_.settings));
    EXPECT_EQ(loaded_.morePassesPending, 0);
    EXPECT_EQ(console_.text(), "");
}

}  // namespace
}  // namespace sorvan::test
