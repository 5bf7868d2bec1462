// The case folding table: its generator, and the table against the Unicode
// character database it was made from (Debian unicode-data).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "casefold/case_fold_table.h"
#include "charset/unicode.h"

namespace sorvan::charset {
namespace {

// Two kinds of check work together here. The table tests load the system's Unicode data through
// loadDatabase and skip when that fails; one compares the generated source with the checked-in
// table byte for byte, the other compares foldCase with the data for each code point. The
// generator tests feed small texts to readCaseFolding and need no installed data.
constexpr const char* CASE_FOLDING = "/usr/share/unicode/CaseFolding.txt";

// Binary mode keeps the bytes exact for the comparison. A file that cannot be opened gives an
// empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// False means either that the file did not open or that the reader rejected it; callers skip their
// test in both cases.
bool loadDatabase(tools::CaseFoldingData& data) {
    std::ifstream in(CASE_FOLDING);
    std::string error;
    return in && tools::readCaseFolding(in, data, error);
}

TEST(CaseFoldTable, IsTheGeneratorsOutputForTheDatabase) {
    tools::CaseFoldingData data;
    if (!loadDatabase(data)) GTEST_SKIP() << CASE_FOLDING << " not found: install unicode-data";
    // Another Unicode version may add entries, so an exact comparison of the output makes sense
    // only for this one.
    if (data.version != "CaseFolding-15.0.0.txt")
        GTEST_SKIP() << "the table is made from CaseFolding-15.0.0.txt, this system has " << data.version;
    EXPECT_EQ(tools::caseFoldTableSource(data), readFile(SORVAN_SOURCE_DIR "/src/charset/case_fold_table.inc"));
}

// Every code point: its C or S entry, or itself.
TEST(CaseFoldTable, FoldsEveryCodePointAsTheDatabaseSays) {
    tools::CaseFoldingData data;
    if (!loadDatabase(data)) GTEST_SKIP() << CASE_FOLDING << " not found: install unicode-data";
    size_t checked = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const auto entry = data.folding.find(c);
        // The data lists only the characters that change, so a missing entry means that the
        // character folds to itself.
        const char32_t expected = entry == data.folding.end() ? c : entry->second;
        if (foldCase(c) != expected) {
            ADD_FAILURE() << std::hex << "U+" << static_cast<uint32_t>(c) << " folds to U+"
                          << static_cast<uint32_t>(foldCase(c)) << ", not U+" << static_cast<uint32_t>(expected);
            // Counts the mismatches, not the code points tried, and stops after the 21st to keep
            // the output short.
            if (++checked > 20) break;
        }
    }
    // Nearly empty data would make the loop expect almost no folding, so the number of entries is
    // checked too.
    EXPECT_GT(data.folding.size(), 1400u);
}

TEST(CaseFoldGenerator, ReadsOnlySimpleEntries) {
    std::istringstream in(
        "# CaseFolding-15.0.0.txt\n"
        "# a comment\n"
        "0041; C; 0061; # LATIN CAPITAL LETTER A\n"
        "00DF; F; 0073 0073; # LATIN SMALL LETTER SHARP S\n"
        "0130; T; 0069; # LATIN CAPITAL LETTER I WITH DOT ABOVE\n"
        "1E9E; S; 00DF; # LATIN CAPITAL LETTER SHARP S\n"
        "\n");
    tools::CaseFoldingData data;
    std::string error;
    ASSERT_TRUE(tools::readCaseFolding(in, data, error)) << error;
    EXPECT_EQ(data.version, "CaseFolding-15.0.0.txt");
    // Only the C and S lines are kept: the F line maps to two characters and the T line is for
    // Turkic languages.
    const std::map<char32_t, char32_t> expected{{0x41, 0x61}, {0x1E9E, 0xDF}};
    EXPECT_EQ(data.folding, expected);
    const std::string source = tools::caseFoldTableSource(data);
    // The limit is the next multiple of 0x100 above the highest key, 0x1E9E.
    EXPECT_NE(source.find("constexpr char32_t kFoldLimit = 0x1F00;"), std::string::npos) << source;
    // The table holds signed differences: 0x61 - 0x41 is 32, with 0 for the neighbours that do not
    // fold, and 0xDF - 0x1E9E is -7615.
    EXPECT_NE(source.find(" 0, 32, 0,"), std::string::npos) << source;
    EXPECT_NE(source.find(" -7615,"), std::string::npos) << source;
}

TEST(CaseFoldGenerator, RejectsMalformedData) {
    // In order: a missing target, two targets for a C entry, a code that is not hex, a code above
    // 10FFFF and an unknown status, then the two cases marked below.
    const char* inputs[] = {
        "# CaseFolding-15.0.0.txt\n0041; C;\n",
        "# CaseFolding-15.0.0.txt\n0041; C; 0061 0062;\n",
        "# CaseFolding-15.0.0.txt\nzz41; C; 0061;\n",
        "# CaseFolding-15.0.0.txt\n110000; C; 0061;\n",
        "# CaseFolding-15.0.0.txt\n0041; CC; 0061;\n",
        "0041; C; 0061;\n",             // no version line
        "# CaseFolding-15.0.0.txt\n",  // no entries
    };
    for (const char* input : inputs) {
        std::istringstream in(input);
        tools::CaseFoldingData data;
        std::string error;
        EXPECT_FALSE(tools::readCaseFolding(in, data, error)) << input;
        EXPECT_FALSE(error.empty()) << input;
    }
}

}  // namespace
}  // namespace sorvan::charset
