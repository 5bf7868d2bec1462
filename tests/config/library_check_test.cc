// The reader with the message-base library's own existence check, used when
// none is injected.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "config/reader.h"
#include "support/fatal.h"

namespace sorvan {
namespace {

TEST(LibraryCheck, EmptyCheckUsesTheMessageBaseLibrary) {
    // The process id keeps runs that share the temporary directory apart.
    auto dir = std::filesystem::path(::testing::TempDir()) / ("sorvan_libcheck_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "net");
    StringConsole console;
    Settings settings;
    ParserState parser;
    // The empty third member is the point of the test: with no check injected, the reader has to
    // use the library's.
    ReaderEnv env{console, [] { return uint64_t{1} << 30; }, {}};
    const std::string base = dir.string();
    // Only /net has been created. /gone and the JAM base have nothing on disk, so each must be
    // reported.
    readConfigurationText("area " + base + "/net\n\narea " + base + "/gone\n\narea $" + base + "/jam\n", settings,
                          parser, env);
    EXPECT_EQ(console.text(), "Error!  Message area `" + base + "/gone' does not exist!\n" + "Error!  Message area `$" +
                                  base + "/jam' does not exist!\n");
    // Reported areas stay in the list, so all three are counted.
    EXPECT_EQ(settings.areas.size(), 3u);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace sorvan
