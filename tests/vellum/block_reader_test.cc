// The block reader: views within one block, and bytes this process wrote
// put into the block where it holds them.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "test_util.h"
#include "vellum/base.h"

namespace sorvan::vellum::testing {
namespace {

TEST(BlockReaderTest, UpdatedBytesAreSeenWhereTheBlockHoldsThem) {
    ScratchDir dir;
    const std::string path = dir / "file";
    // The block read at 1000 ends 3000 bytes before the end of the file.
    const size_t block = BlockReader::BLOCK_SIZE;
    std::string bytes;
    for (size_t i = 0; i < block + 4000; ++i) bytes += static_cast<char>('a' + i % 26);
    writeFile(path, bytes);
    const uint64_t end = 1000 + block;
    struct {
        const char* name;
        uint64_t at;  // where the update is written
        size_t length;
    } rows[] = {
        {"inside the block", 1500, 10}, {"across its start", 995, 10}, {"across its end", end - 5, 10},
        {"before it", 900, 10},         {"behind it", end, 2},
    };
    for (const auto& row : rows) {
        FileDescriptor fd(::open(path.c_str(), O_RDONLY));
        ASSERT_TRUE(fd.valid());
        BlockReader reader(fd.get(), bytes.size());
        ASSERT_NE(reader.view(1000, 100), nullptr) << row.name;
        std::string expected = bytes;
        const std::string written(row.length, '#');
        expected.replace(row.at, row.length, written);
        reader.update(row.at, written.data(), written.size());
        // The whole block, as it is held: no read of the file again.
        const uint8_t* held = reader.view(1000, block);
        ASSERT_NE(held, nullptr) << row.name;
        EXPECT_TRUE(std::string(reinterpret_cast<const char*>(held), block) == expected.substr(1000, block))
            << row.name;
    }
}

}  // namespace
}  // namespace sorvan::vellum::testing
