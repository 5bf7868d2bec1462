/*
 * Pins the text format of the duplicate state file and what the parser does with a bad one. Sample
 * records are formatted, parsed back and compared, then the good text is spoiled in one place at a
 * time to see which condition and reason come out. A file that is not sound yields no records at
 * all, even where some of them would pass. The last test goes through the disk with save and load.
 */
#include <string>

#include <gtest/gtest.h>

#include "../common/files.h"
#include "../common/scratch.h"
#include "dupes/dupes.h"
#include "newmail/newmail.h"

namespace sorvan::dupes {
namespace {

using testing_common::ScratchDir;
using testing_common::writeFile;

// The entries are in the order the parser demands: by identity, then by author where identities
// are equal, as in the first two. The samples also cover an identity using all 64 bits, an author
// of 0, a file size of 0 and a path with a space.
std::vector<TopicRecord> sampleRecords() {
    return {
        {"/fido/topics/os2.txt", {2049, 131, 4096}, {{0x1, 0xabcdef01, 19000}, {0x1, 0xabcdef02, 19001}, {0xfedcba9876543210ull, 0, 7}}},
        {"/fido/topics/my file.txt", {1, 2, 0}, {{0x42, 0x42, 20000}}},
    };
}

// Order counts, both of records and of entries within a record, so a round trip that only
// reshuffles them fails.
bool same(const std::vector<TopicRecord>& a, const std::vector<TopicRecord>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].path != b[i].path || !(a[i].file == b[i].file) || a[i].entries.size() != b[i].entries.size())
            return false;
        for (size_t j = 0; j < a[i].entries.size(); ++j) {
            const Entry &x = a[i].entries[j], &y = b[i].entries[j];
            if (x.identity != y.identity || x.author != y.author || x.day != y.day) return false;
        }
    }
    return true;
}

std::string checkLine(const std::string& recordBytes) {
    // Sixteen hex digits and the closing NUL. The value covers the record from its file line
    // through its last entry line, newlines included, but not the check line itself.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(newmail::checkValue(recordBytes)));
    return std::string("check ") + hex + "\n";
}

TEST(DuplicateStateTest, FormatIsTheDocumentedText) {
    // The file line holds the three numbers of the file's state, the entry count and then the
    // path, which comes last so that it may contain spaces. Identity and author are padded to 16
    // and 8 lowercase hex digits, while the day is plain decimal.
    const std::string first =
        "file 2049 131 4096 3 /fido/topics/os2.txt\n"
        "0000000000000001 abcdef01 19000\n0000000000000001 abcdef02 19001\nfedcba9876543210 00000000 7\n";
    const std::string second = "file 1 2 0 1 /fido/topics/my file.txt\n0000000000000042 00000042 20000\n";
    EXPECT_EQ(formatState(sampleRecords()),
              "SORVAN DUPLICATE STATE 1\n" + first + checkLine(first) + second + checkLine(second) + "end 2\n");
    EXPECT_EQ(formatState({}), "SORVAN DUPLICATE STATE 1\nend 0\n");
}

TEST(DuplicateStateTest, RoundTrip) {
    // The empty list matters too: a state without records is Sound, unlike an empty file.
    for (const auto& records : {sampleRecords(), std::vector<TopicRecord>{}}) {
        const LoadedState loaded = parseState(formatState(records));
        EXPECT_EQ(loaded.condition, StateCondition::Sound) << loaded.reason;
        EXPECT_TRUE(same(loaded.records, records));
    }
}

TEST(DuplicateStateTest, DamageVouchesForNothing) {
    const std::string good = formatState(sampleRecords());
    // Changes the first occurrence only, and the text must be there: otherwise find returns npos
    // and std::string::replace throws.
    auto replace = [&good](const std::string& from, const std::string& to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    struct Case {
        const char* name;
        std::string bytes;
        StateCondition condition;
        const char* reason;
    };
    // The reasons also fix the order of the checks. Raising abcdef01 to abcdef03 puts it after
    // abcdef02, and this is reported as a bad entry line although the check value no longer fits
    // either. A count of 9 exceeds the eight lines left after the file line, so the record ends
    // early. Foreign is for a first line of another kind or version; anything wrong beyond it is
    // Damaged.
    const Case cases[] = {
        {"empty", "", StateCondition::Damaged, "the file is empty"},
        {"other version", "SORVAN DUPLICATE STATE 2\nend 0\n", StateCondition::Foreign,
         "it is of another version than 1"},
        {"not ours", "SORVAN NEW-MAIL STATE 1\nend 0\n", StateCondition::Foreign, "it is not a duplicate state file"},
        {"cut short", good.substr(0, good.size() - 4), StateCondition::Damaged, "the file ends early"},
        {"no end line", good.substr(0, good.find("end ")), StateCondition::Damaged, "the file ends early"},
        {"an entry changed", replace("abcdef02 19001", "abcdef02 19002"), StateCondition::Damaged,
         "the record of `/fido/topics/os2.txt' fails its check"},
        {"the size changed", replace("4096 3", "4095 3"), StateCondition::Damaged,
         "the record of `/fido/topics/os2.txt' fails its check"},
        {"entries out of order", replace("abcdef01", "abcdef03"), StateCondition::Damaged,
         "the record of `/fido/topics/os2.txt' holds a bad entry line"},
        {"bad hex", replace("abcdef01", "ABCDEF01"), StateCondition::Damaged,
         "the record of `/fido/topics/os2.txt' holds a bad entry line"},
        {"count too large", replace("4096 3", "4096 9"), StateCondition::Damaged,
         "the record of `/fido/topics/os2.txt' ends early"},
        {"bad number", replace("2049", "20x9"), StateCondition::Damaged, "a file line with a bad number"},
        {"relative path", replace("/fido/topics/my", "fido/topics/my"), StateCondition::Damaged,
         "a file line without an absolute path"},
        {"stray line", replace("end 2", "junk\nend 2"), StateCondition::Damaged, "a line outside any record"},
        {"bad end count", replace("end 2", "end 3"), StateCondition::Damaged,
         "its end line does not count its records"},
        {"bytes after end", good + "x", StateCondition::Damaged, "bytes follow its end line"},
        {"two records of a file",
         replace("/fido/topics/my file.txt", "/fido/topics/os2.txt"), StateCondition::Damaged,
         "the record of `/fido/topics/os2.txt' fails its check"},
    };
    for (const Case& c : cases) {
        const LoadedState loaded = parseState(c.bytes);
        EXPECT_EQ(loaded.condition, c.condition) << c.name;
        EXPECT_EQ(loaded.reason, c.reason) << c.name;
        // Holds even for the wrong end count, where both records pass their own checks.
        EXPECT_TRUE(loaded.records.empty()) << c.name;
    }
}

TEST(DuplicateStateTest, TwoRecordsOfOneFileAreDamage) {
    std::vector<TopicRecord> records = sampleRecords();
    // The path is changed before formatting, so both check values are right and the parser gets as
    // far as noticing the repeated path. Editing the finished text, as in the test above, fails
    // the check first.
    records[1].path = records[0].path;
    const LoadedState loaded = parseState(formatState(records));
    EXPECT_EQ(loaded.condition, StateCondition::Damaged);
    EXPECT_EQ(loaded.reason, "two records for `/fido/topics/os2.txt'");
    EXPECT_TRUE(loaded.records.empty());
}

TEST(DuplicateStateTest, SavedAndLoaded) {
    ScratchDir dir;
    const std::string path = dir / "sorvan.dup";
    // A file that does not exist yet has a condition of its own, so a first run can be told from a
    // damaged state.
    EXPECT_EQ(loadStateFile(path).condition, StateCondition::Missing);
    ASSERT_TRUE(saveStateFile(path, sampleRecords()).ok());
    const LoadedState loaded = loadStateFile(path);
    EXPECT_EQ(loaded.condition, StateCondition::Sound);
    EXPECT_TRUE(same(loaded.records, sampleRecords()));
    // A directory at the path is Foreign, not Missing or Damaged.
    EXPECT_EQ(loadStateFile(dir.path()).condition, StateCondition::Foreign);
    EXPECT_EQ(loadStateFile(dir.path()).reason, "it is not a regular file");
}

}  // namespace
}  // namespace sorvan::dupes
