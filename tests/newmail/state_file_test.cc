/*
 * Pins the text of the new-mail state file and how much of a broken one is still believed. Tests
 * take three sample records, have formatState turn them into text, alter that text, and check the
 * condition, reason and records that parseState returns. Others pass the records through
 * saveStateFile and loadStateFile in a scratch directory and look at the files left behind. The
 * last one parses the example in the configuration document, which ties that document to the code.
 */
#include <sys/stat.h>

#include <algorithm>

#include "newmail_test_util.h"

namespace sorvan::newmail::testing {
namespace {

// Covers a set of three fingerprints, an empty set under a path with a blank, and a set of one.
// Fingerprints are in ascending order, as the parser demands. The damage cases refer to these
// records by index and search for pieces of their text, so a change here must be carried over
// there.
std::vector<AreaRecord> sampleRecords() {
    return {
        {vellum::TYPE_MSG, "/fido/echo/os2", {0x1, 0x00ff00ff00ff00ffull, 0xfedcba9876543210ull}},
        {vellum::TYPE_JAM, "/fido/jam/fido talk", {}},
        {vellum::TYPE_JAM, "/fido/jam/net", {0x42}},
    };
}

// Order counts: records are compared pairwise. The size check comes first so that the index stays
// inside both vectors.
bool sameRecords(const std::vector<AreaRecord>& a, const std::vector<AreaRecord>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].type != b[i].type || a[i].path != b[i].path || a[i].seen != b[i].seen) return false;
    return true;
}

// The check covers the area line and its fingerprint lines, newlines included, so each record can
// be verified without the others.
std::string checkLine(const std::string& recordBytes) {
    // Sixteen hex digits and the terminating NUL.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(checkValue(recordBytes)));
    return std::string("check ") + hex + "\n";
}

// The layout is spelled out by hand, but the check values come from checkValue itself, so this
// test alone would not notice a change of that function.
TEST(StateFileTest, FormatIsTheDocumentedText) {
    const std::string first = "area msg 3 /fido/echo/os2\n0000000000000001\n00ff00ff00ff00ff\nfedcba9876543210\n";
    const std::string second = "area jam 0 /fido/jam/fido talk\n";
    const std::string third = "area jam 1 /fido/jam/net\n0000000000000042\n";
    EXPECT_EQ(formatState(sampleRecords()), "SORVAN NEW-MAIL STATE 1\n" + first + checkLine(first) + second +
                                                checkLine(second) + third + checkLine(third) + "end 3\n");
    // No areas still gives a version line and an end line; a file of zero bytes is Damaged
    // instead.
    EXPECT_EQ(formatState({}), "SORVAN NEW-MAIL STATE 1\nend 0\n");
}

TEST(StateFileTest, RoundTrip) {
    for (const auto& records : {sampleRecords(), std::vector<AreaRecord>{}}) {
        LoadedState loaded = parseState(formatState(records));
        EXPECT_EQ(loaded.condition, StateCondition::Sound) << loaded.reason;
        EXPECT_TRUE(sameRecords(loaded.records, records));
    }
}

// Each damage keeps exactly the records it did not touch.
TEST(StateFileTest, DamageKeepsOnlyTheRecordsThatCheckOut) {
    const std::string good = formatState(sampleRecords());
    const auto records = sampleRecords();
    // Changes the first match only. The text must occur in the good file: otherwise find gives
    // npos and std::string::replace throws.
    auto replace = [&good](const std::string& from, const std::string& to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // Damage inside a record costs that record alone, and the ones after it are still found.
    // Damage to the end line or behind it costs none, and a wrong version line makes the file
    // Foreign with nothing kept. The out-of-order case turns the first two fingerprints into
    // 00ff00ff00ff00ff and 000000ff00ff00ff, so the count of 3 still fits.
    struct Case {
        const char* name;
        std::string bytes;
        StateCondition condition;
        std::vector<size_t> kept;  // indexes into sampleRecords()
    } cases[] = {
        {"a fingerprint digit changed",
         replace("00ff00ff00ff00ff", "00ff00ff00ff00fe"),
         StateCondition::Damaged,
         {1, 2}},
        {"a path changed", replace("/fido/jam/net", "/fido/jam/nut"), StateCondition::Damaged, {0, 1}},
        {"a type changed", replace("area jam 1", "area msg 1"), StateCondition::Damaged, {0, 1}},
        {"an upper-case digit", replace("fedcba", "FEDCBA"), StateCondition::Damaged, {1, 2}},
        {"fingerprints out of order",
         replace("0000000000000001\n00ff", "00ff00ff00ff00ff\n0000"),
         StateCondition::Damaged,
         {1, 2}},
        {"a count too high", replace("area msg 3", "area msg 4"), StateCondition::Damaged, {1, 2}},
        {"a count far too high", replace("area msg 3", "area msg 4000000000"), StateCondition::Damaged, {1, 2}},
        {"a count too low", replace("area msg 3", "area msg 2"), StateCondition::Damaged, {1, 2}},
        {"a relative path", replace("/fido/echo/os2", "fido/echo/os2"), StateCondition::Damaged, {1, 2}},
        {"an unknown type", replace("area msg", "area sqd"), StateCondition::Damaged, {1, 2}},
        {"CR LF line ends", replace("end 3\n", "end 3\r\n"), StateCondition::Damaged, {0, 1, 2}},
        {"a wrong end count", replace("end 3", "end 2"), StateCondition::Damaged, {0, 1, 2}},
        {"bytes after the end", good + "x", StateCondition::Damaged, {0, 1, 2}},
        {"no end line", good.substr(0, good.size() - 6), StateCondition::Damaged, {0, 1, 2}},
        {"cut in a record", good.substr(0, good.find("0000000000000042") + 5), StateCondition::Damaged, {0, 1}},
        {"empty", "", StateCondition::Damaged, {}},
        {"another version", replace("STATE 1", "STATE 2"), StateCondition::Foreign, {}},
        {"not a state file", "area msg 0 /x\nend 1\n", StateCondition::Foreign, {}},
        {"a version line without its newline", "SORVAN NEW-MAIL STATE 1", StateCondition::Foreign, {}},
    };
    for (const auto& c : cases) {
        LoadedState loaded = parseState(c.bytes);
        EXPECT_EQ(loaded.condition, c.condition) << c.name;
        // A reason is given exactly when the file is not Sound.
        EXPECT_EQ(loaded.reason.empty(), c.condition == StateCondition::Sound) << c.name;
        std::vector<AreaRecord> expected;
        for (size_t i : c.kept) expected.push_back(records[i]);
        EXPECT_TRUE(sameRecords(loaded.records, expected)) << c.name;
    }
}

TEST(StateFileTest, TwoRecordsOfOneAreaVouchForNeither) {
    std::vector<AreaRecord> records = sampleRecords();
    records.push_back(records[0]);
    // A different set, written with a valid check line of its own, so nothing but the repeated
    // area can give the pair away. Neither set can be preferred, and the first record is dropped
    // too.
    records.back().seen = {7};
    LoadedState loaded = parseState(formatState(records));
    EXPECT_EQ(loaded.condition, StateCondition::Damaged);
    EXPECT_EQ(loaded.reason, "two records for `/fido/echo/os2'");
    EXPECT_TRUE(sameRecords(loaded.records, {records[1], records[2]}));
}

// Whatever single byte is changed, every record still believed is one that
// was written.
TEST(StateFileTest, NoChangedByteIsBelieved) {
    const std::string good = formatState(sampleRecords());
    const auto records = sampleRecords();
    for (size_t at = 0; at < good.size(); ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string bytes = good;
            // Flips one bit at a time, 0x01 to 0x80. Bit 5, for instance, turns the digit a into
            // A, which has the same value as hex but must not pass.
            bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
            LoadedState loaded = parseState(bytes);
            // Damaged or Foreign, depending on whether the bit lies in the version line.
            EXPECT_NE(loaded.condition, StateCondition::Sound) << at << " " << bit;
            for (const AreaRecord& r : loaded.records)
                EXPECT_TRUE(std::any_of(records.begin(), records.end(),
                                        [&r](const AreaRecord& w) { return sameRecords({r}, {w}); }))
                    << at << " " << bit;
        }
    }
}

TEST(StateFileTest, SaveReplacesTheFileAndLoadReadsIt) {
    ScratchDir dir;
    const std::string path = dir / "sorvan.new";
    // An absent file has a condition of its own, so a first run is not taken for damage.
    EXPECT_EQ(loadStateFile(path).condition, StateCondition::Missing);
    const Status saved = saveStateFile(path, sampleRecords());
    ASSERT_TRUE(saved.ok()) << saved.reason();
    EXPECT_EQ(readFile(path), formatState(sampleRecords()));
    // The bytes go to this name first; none of it may remain after a successful save.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    LoadedState loaded = loadStateFile(path);
    EXPECT_EQ(loaded.condition, StateCondition::Sound);
    EXPECT_TRUE(sameRecords(loaded.records, sampleRecords()));

    // A new inode each time: a reader that has the old file open keeps it whole.
    struct stat before {
    }, after{};
    ::stat(path.c_str(), &before);
    ASSERT_TRUE(saveStateFile(path, {}).ok());
    ::stat(path.c_str(), &after);
    // The old file still exists while the new one is written, so the two cannot share an inode
    // number. Writing in place would keep the number.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(readFile(path), formatState({}));
}

TEST(StateFileTest, FailedSaveLeavesTheOldFile) {
    ScratchDir dir;
    const std::string path = dir / "sorvan.new";
    ASSERT_TRUE(saveStateFile(path, sampleRecords()).ok());
    // The temporary name is taken by a directory: the new file cannot be written.
    std::filesystem::create_directory(path + ".tmp");
    // The reason names the temporary file, where the write failed, and not the target.
    EXPECT_EQ(saveStateFile(path, {}).reason(), "`" + path + ".tmp': Is a directory");
    EXPECT_EQ(readFile(path), formatState(sampleRecords()));

    // A save does not create the missing parent directory.
    const Status missing = saveStateFile(dir / "missing/sorvan.new", {});
    EXPECT_FALSE(missing.ok());
    EXPECT_EQ(missing.reason(), "`" + (dir / "missing/sorvan.new.tmp") + "': No such file or directory");
}

TEST(StateFileTest, WhatCannotBeReadIsForeign) {
    ScratchDir dir;
    // Something exists at this path, so the answer must not be Missing.
    std::filesystem::create_directory(dir / "adir");
    LoadedState loaded = loadStateFile(dir / "adir");
    EXPECT_EQ(loaded.condition, StateCondition::Foreign);
    EXPECT_EQ(loaded.reason, "it is not a regular file");
    writeFile(dir / "notes.new", "my notes\n");
    loaded = loadStateFile(dir / "notes.new");
    EXPECT_EQ(loaded.condition, StateCondition::Foreign);
    EXPECT_EQ(loaded.reason, "it is not a new-mail state file");
}

// The example of the configuration reference is a file this version reads.
TEST(StateFileTest, TheDocumentedExampleIsSound) {
    // Read from the source tree at run time, so the test needs the tree in place.
    const std::string doc = readFile(std::string(SORVAN_SOURCE_DIR) + "/docs/configuration.md");
    const size_t start = doc.find("```text\nSORVAN NEW-MAIL STATE 1\n");
    ASSERT_NE(start, std::string::npos);
    // Skips the 8 characters of the opening fence line, newline included, so that the example
    // starts at its version line.
    const size_t body = start + 8;
    const std::string example = doc.substr(body, doc.find("```", body) - body);
    LoadedState loaded = parseState(example);
    EXPECT_EQ(loaded.condition, StateCondition::Sound) << loaded.reason;
    // Stops here on a wrong count, since the lines below index both records.
    ASSERT_EQ(loaded.records.size(), 2u);
    EXPECT_EQ(loaded.records[0].path, "/home/fido/echo/os2");
    EXPECT_EQ(loaded.records[0].seen.size(), 3u);
    EXPECT_EQ(loaded.records[1].type, vellum::TYPE_JAM);
    // Writing the records back must give the same bytes, so the check values in the document also
    // hold checkValue to its present results.
    EXPECT_EQ(formatState(loaded.records), example);
}

}  // namespace
}  // namespace sorvan::newmail::testing
