// Multipass runs: the writer appends pass by pass and the loader splits by
// memory, each with their own limits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "compiled/format.h"
#include "compiled_test_util.h"
#include "model_dump.h"

namespace sorvan::test {
namespace {

constexpr uint64_t PLENTY = 1ull << 30;
constexpr uint64_t SHORT = 60000;  // availableMemory gives 63036

// "multipass 64000", three All blocks (two of them for `area`) and `n` areas.
std::string multipassConfig(int n) {
    std::string text =
        "multipass 64000\nall\nT \"shared\" /out/all.txt\n\nall echoarea\nS \"echo\" /out/echo.txt\n\n"
        "all area netarea\nSR \"[a-c]+z\" /out/re.txt\n\n";
    for (int i = 0; i < n; ++i)
        text += "area /fido/a" + std::to_string(i) + "\nS \"k" + std::to_string(i) + "\" /out/a.txt\n\n";
    return text;
}

uint32_t areaCountOf(const std::string& bytes) {
    if (bytes.compare(0, 28, compiled::HEADER_V3) == 0) return static_cast<uint8_t>(bytes[28]);
    uint32_t count = 0;
    for (int i = 0; i < 4; ++i) count |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[30 + i])) << (8 * i);
    return count;
}

class Passes : public CompiledTest {
protected:
    // Reads the configuration pass by pass, with the reader's probe short
    // at the calls in `shortAt`, writing every pass; returns the areas of
    // all passes as one dump.
    std::string readAndWrite(const std::string& text, std::set<int> shortAt) {
        int calls = 0;
        reader_.memory = [&calls, shortAt] { return shortAt.count(++calls) ? SHORT : PLENTY; };
        std::string areas;
        for (int pass = 1; pass == 1 || reader_.settings.morePassesPending; ++pass) {
            passSizes_.push_back(0);
            EXPECT_EQ(readText(text), NO_EXIT) << reader_.console.text();
            EXPECT_EQ(write(pass), NO_EXIT) << console_.text();
            passSizes_.back() = reader_.settings.areas.size();
            areas += dumpAreaList(reader_.settings);
            releaseAreas(reader_.settings);
        }
        reader_.memory = nullptr;
        return areas;
    }

    // Loads pass by pass; returns the areas of all passes as one dump.
    std::string loadAll() {
        std::string areas;
        loadSizes_.clear();
        do {
            EXPECT_EQ(load(), NO_EXIT) << console_.text();
            loadSizes_.push_back(loaded_.areas.size());
            areas += dumpAreaList(loaded_);
            releaseAreas(loaded_);
        } while (loaded_.morePassesPending && loadSizes_.size() < 10);
        return areas;
    }

    uint64_t memoryFor(int call) override { return loaderMemory_ ? loaderMemory_(call) : PLENTY; }

    std::vector<size_t> passSizes_;
    std::vector<size_t> loadSizes_;
    std::function<uint64_t(int)> loaderMemory_;
};

TEST_F(Passes, ThreePassWriteAppendsAndCountsAllAreas) {
    const std::string areas = readAndWrite(multipassConfig(6), {3, 5});
    EXPECT_EQ(passSizes_, (std::vector<size_t>{2, 1, 3}));
    const std::string bytes = readFile(dat_);
    EXPECT_EQ(areaCountOf(bytes), 6u);
    EXPECT_EQ(bytes[29], 3);  // the All blocks, written once
    // The last pass ends the file with the check value of all of it.
    EXPECT_EQ(written_.position, static_cast<int64_t>(bytes.size() - compiled::CHECK_SIZE));
    EXPECT_EQ(withCheckValue(bytes), bytes);

    EXPECT_EQ(loadAll(), areas);
    EXPECT_EQ(loadSizes_, (std::vector<size_t>{6}));
    EXPECT_EQ(loaded_.morePassesPending, 0);
    EXPECT_EQ(loaded_.runSplit, 0);
    // The lines of the two matching All blocks come first in every area, once.
    EXPECT_EQ(loaded_.allBlocks.size(), 3u);
    loaded_ = Settings{};
    loading_ = CompiledProgress{};
    ASSERT_EQ(load(), NO_EXIT);
    ASSERT_EQ(loaded_.areas.size(), 6u);
    for (const auto& area : loaded_.areas) {
        ASSERT_EQ(area->topics.size(), 3u);
        EXPECT_EQ(area->topics[0]->terms[0].text, "shared");
        EXPECT_EQ(area->topics[1]->terms[0].text, "[a-c]+z");
        EXPECT_EQ(area->topics[2]->terms[0].text.substr(0, 1), "k");
    }
}

// A run killed between passes (Ctrl-C, a crash) gets no exit handler: the
// areas of the passes it wrote must never pass for the whole configuration.
TEST_F(Passes, FileOfAnUnfinishedRunIsNotCurrent) {
    const std::string missingConfig = (dir_ / "gone.cfg").string();
    int calls = 0;
    reader_.memory = [&calls] { return ++calls == 3 ? SHORT : PLENTY; };
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_EQ(readText(multipassConfig(4)), NO_EXIT) << reader_.console.text();
        ASSERT_EQ(write(pass), NO_EXIT) << console_.text();
        const bool last = pass == 2;
        ASSERT_EQ(reader_.settings.morePassesPending, last ? 0 : 1);
        EXPECT_EQ(compiledFileCurrent(dat_, missingConfig), last);
        if (!last) {
            EXPECT_EQ(load(), 2);
            EXPECT_EQ(console_.text(), "Error!  Invalid version in compiled config file " + dat_ + "!\n");
            console_.clear();
        }
    }
    const std::string bytes = readFile(dat_);
    EXPECT_EQ(bytes.substr(0, 28), std::string(compiled::HEADER_V3));
    EXPECT_EQ(areaCountOf(bytes), 4u);
    EXPECT_EQ(std::string(bytes, 30, 8), std::string(8, '\0'));
}

// What passes write loads back whole, split where the loader's memory runs
// short or a pass is full, whatever split the writing run had.
TEST_F(Passes, WrittenPassesLoadBackSplitByTheLoadersOwnLimits) {
    struct Row {
        const char* what;
        int areas;
        std::set<int> readerShortAt;  // probe calls of the reader that report little memory
        std::vector<size_t> written;  // areas per written pass
        std::set<int> loaderShortAt;
        std::vector<size_t> loaded;  // areas per loaded pass
        std::string_view header;
    };
    const Row rows[] = {
        {"loader short twice", 5, {}, {5}, {3, 5}, {2, 1, 2}, compiled::HEADER_V3},
        {"total past 127: version 4", 200, {101}, {100, 100}, {}, {200}, compiled::HEADER_V4},
        {"a loaded pass holds at most 512 areas", 600, {301}, {300, 300}, {}, {512, 88}, compiled::HEADER_V4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        reader_ = Harness{};
        written_ = CompiledProgress{};
        loading_ = CompiledProgress{};
        loaded_ = Settings{};
        passSizes_.clear();
        probes_ = 0;
        const std::string areas = readAndWrite(multipassConfig(row.areas), row.readerShortAt);
        ASSERT_EQ(passSizes_, row.written);
        const std::string bytes = readFile(dat_);
        EXPECT_EQ(bytes.substr(0, 28), std::string(row.header));
        if (row.header == compiled::HEADER_V4) {
            EXPECT_EQ(bytes[28], 0);
        }
        EXPECT_EQ(areaCountOf(bytes), static_cast<uint32_t>(row.areas));
        const std::set<int> shortAt = row.loaderShortAt;
        loaderMemory_ = [shortAt](int call) { return shortAt.count(call) ? SHORT : PLENTY; };
        EXPECT_EQ(loadAll(), areas);
        EXPECT_EQ(loadSizes_, row.loaded);
        EXPECT_EQ(loaded_.runSplit, row.loaded.size() > 1);
        EXPECT_EQ(loaded_.allBlocks.size(), 3u);
    }
}

TEST_F(Passes, LoaderKeepsAThousandBytesMoreThanTheReader) {
    readAndWrite(multipassConfig(2), {});
    struct Row {
        uint64_t probe;  // availableMemory is this minus 2500
        size_t firstPass;
    };
    for (const Row& row : {Row{67500, 1}, Row{67501, 2}}) {
        SCOPED_TRACE(row.probe);
        loaded_ = Settings{};
        loading_ = CompiledProgress{};
        loaderMemory_ = [&row](int call) { return call == 2 ? row.probe : PLENTY; };
        ASSERT_EQ(load(), NO_EXIT) << console_.text();
        EXPECT_EQ(loaded_.areas.size(), row.firstPass);
    }
}

TEST_F(Passes, FirstAreaOfAPassThatDoesNotFitEndsTheRun) {
    readAndWrite(multipassConfig(3), {});
    loaderMemory_ = [](int call) { return call == 3 ? SHORT : PLENTY; };
    ASSERT_EQ(load(), NO_EXIT);
    EXPECT_EQ(loaded_.areas.size(), 2u);
    releaseAreas(loaded_);
    loaderMemory_ = [](int) { return SHORT; };
    EXPECT_EQ(load(), 3);
    EXPECT_EQ(console_.text(),
              "Not enough memory to compile area /fido/a2 with given\n"
              "MultiPass value!  Either decrease MultiPass value, or\n"
              "reduce size of area.\n");
}

TEST_F(Passes, MissingAreaIsReportedAndStaysLoaded) {
    ASSERT_EQ(readText("area /fido/gone\nS \"x\" /o\n\narea $/fido/jam\nS \"y\" /o\n"), NO_EXIT);
    ASSERT_EQ(write(1), NO_EXIT);
    missing_ = {"1:/fido/gone", "2:/fido/gone", "2:/fido/jam"};
    ASSERT_EQ(load(), NO_EXIT);
    EXPECT_EQ(console_.text(),
              "Error!  Message area `/fido/gone' does not exist!\n"
              "Error!  Message area `$/fido/jam' does not exist!\n");
    ASSERT_EQ(loaded_.areas.size(), 2u);
    EXPECT_EQ(loaded_.areas[1]->path, "$/fido/jam");
}

TEST_F(Passes, WriteFailuresAreReportedWithTheirReason) {
    ASSERT_EQ(readText("area /a\nS \"x\" /o\n"), NO_EXIT);
    // A device where the file belongs is never written to.
    const std::string writeError = " SRVN `" + dat_ + "' is not a regular file\n";
    const std::string openError =
        " SRVN Error opening compiled config file `" + dat_ + "' for write: No such file or directory!\n";

    fs::create_symlink("/dev/full", dat_);
    EXPECT_EQ(write(1), WRITE_FAILED);
    EXPECT_NE(console_.text().find(writeError), std::string::npos) << console_.text();
    fs::remove(dat_);

    console_.clear();
    const std::string saved = dat_;
    dat_ = (dir_ / "no/such/dir/x.DAT").string();
    EXPECT_EQ(write(1), WRITE_FAILED);
    EXPECT_NE(console_.text().find(" SRVN Error opening compiled config file `" + dat_ +
                                   "' for write: No such file or directory!\n"),
              std::string::npos)
        << console_.text();
    dat_ = saved;

    // A later pass whose file went away.
    console_.clear();
    ASSERT_EQ(write(1), NO_EXIT);
    fs::remove(dat_);
    EXPECT_EQ(write(2), WRITE_FAILED);
    EXPECT_NE(console_.text().find(openError), std::string::npos) << console_.text();
    EXPECT_EQ(reporter_.errorCount(), 3u);
}

}  // namespace
}  // namespace sorvan::test
