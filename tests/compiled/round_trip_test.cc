// Configurations written to the compiled file and loaded back give the
// model the reader built, field by field.
#include <gtest/gtest.h>

#include "compiled/format.h"
#include "compiled_test_util.h"
#include "model_dump.h"

namespace sorvan::test {
namespace {

// One All block followed by n areas whose values depend on the index, so a record restored in the
// wrong place shows up in the dump. Index 129 gives "Echo 129" with the numbers 3 and 129, the
// keyword k129 and the output /out/e0.txt.
std::string manyAreas(int n) {
    std::string text = "all\nT \"everywhere\" /out/all.txt\n\n";
    for (int i = 0; i < n; ++i)
        text += "echoarea /fido/echo" + std::to_string(i) + " \"Echo " + std::to_string(i) + "\" " +
                std::to_string(i % 7) + " " + std::to_string(i) + "\nS \"k" + std::to_string(i) + "\" /out/e" +
                std::to_string(i % 3) + ".txt\n\n";
    return text;
}

struct Case {
    const char* name;
    std::string config;
};

// Each configuration must be read without console output and fit in a single pass, since the test
// writes and loads just once per case. The 130-area cases exceed V3_MAX_AREAS, alone and combined
// with dupes and charset, to check which header wins.
const Case CASES[] = {
    {"no areas", "log /var/log/sorvan.log\ndivider ==== cut ====\nskipblank\norigin noscan\nlocal redate\n"},
    {"settings and macros",
     "macro Arc /usr/bin/zip\n"
     "archiver @arc@ -jm @archive@ @extract@\n"
     "arcbatch /tmp/arc.sh\n"
     "arcerror echo failed @extract@ into @archive@ @@home\n"
     "origin none\n"
     "local none\n"
     "multipass 30000\n"
     "area /fido/net\n"
     "T \"@arc@\" /out/@arc@.txt\n"},
    {"every flag and attribute section",
     "all area netarea\n"
     "FND&P|~K\n"
     "\n"
     "netarea /fido/net \"Net\" 3 0\n"
     "TS&PC|~K \"Sysop\" & \"Bob\" | \"Alice\" /out/net.txt\n"
     "MLX&~R \"urgent\" /out/urgent.txt\n"
     "SA \"fix%y%m%d\" /out/fix%y%m%d.txt /arc/fix.zip\n"
     "FA /out/f.txt arc%d.zip\n"
     "TN&S \"spam\"\n"
     "SMTLDXR|~Z~U \"^[a-f]+.*x$\" | \"[^0-9]+z\" & \"\\\\.\" /out/re.txt\n"
     "\n"
     "area $/fido/jam \"JAM, with \\; a comment mark\" 0 9\n"
     "T&pcrsfwoklhzqtau \"all attributes\" /out/attr.txt\n"},
    {"one area", "area /fido/one\nS \"x\" /out/x.txt\n"},
    {"130 areas", manyAreas(130)},
    {"dupes", "dupes 45\narea /fido/one\nS \"x\" /out/x.txt\n"},
    {"dupes, 130 areas", "dupes\n" + manyAreas(130)},
    {"character sets",
     "charset UTF-8\n"
     "all echoarea\n"
     "M \"\xD0\xBC\xD0\xBE\xD0\xB4\xD0\xB5\xD0\xBC\" /out/all.txt\n"
     "\n"
     "echoarea /fido/western\nS \"x\" /out/x.txt\n\n"
     "defaultcharset cp866\n"
     "echoarea /fido/ru.modem\nMR \"[\xD0\xB0-\xD1\x8F]+\" /out/ru.txt\n\n"
     "defaultcharset +7_FIDO\n"
     "defaultcharset latin-1\n"
     "area $/fido/jam\nS \"y\" /out/y.txt\n"},
    {"character sets, many areas", "charset CP866\ndefaultcharset KOI8-R\n" + manyAreas(130)},
};

// The character sets of the configuration, areas in order.
std::string dumpCharsets(const Settings& s) {
    // Gives "UTF-8 CP866" for a UTF-8 configuration with one CP866 area, and starts with "none"
    // when there is no charset statement.
    std::string out = s.charset ? charset::charsetName(*s.charset) : "none";
    for (const auto& area : s.areas) out += std::string(" ") + charset::charsetName(area->defaultCharset);
    return out;
}

using RoundTrip = CompiledTest;

// Per area, per line: the All block and line whose record it is, or "own".
std::string blockLinesOfAreas(const Settings& s) {
    // Lines are matched by pointer, not by content: an equal copy of an All block's line still
    // counts as "own". Block and line numbers start at 0, so " 0.0" is the first line of the first
    // All block.
    std::string out;
    for (const auto& area : s.areas) {
        for (const auto& line : area->topics) {
            std::string which = " own";
            for (size_t b = 0; b < s.allBlocks.size(); ++b)
                for (size_t l = 0; l < s.allBlocks[b]->topics.size(); ++l)
                    if (s.allBlocks[b]->topics[l] == line) which = " " + std::to_string(b) + "." + std::to_string(l);
            out += which;
        }
        out += "\n";
    }
    return out;
}

// Every case starts from a fresh reader, model and progress. The progress objects carry the
// position from one pass to the next, so leftovers would make a case continue the file of the one
// before.
TEST_F(RoundTrip, LoadedModelEqualsTheReadersModel) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        reader_ = Harness{};
        loaded_ = Settings{};
        written_ = loading_ = CompiledProgress{};
        console_.clear();
        ASSERT_EQ(readText(c.config), NO_EXIT) << reader_.console.text();
        EXPECT_EQ(reader_.console.text(), "");
        ASSERT_EQ(write(1), NO_EXIT) << console_.text();
        ASSERT_EQ(load(), NO_EXIT) << console_.text();
        EXPECT_EQ(console_.text(), "");
        EXPECT_EQ(dumpSettings(loaded_), dumpSettings(reader_.settings));
        EXPECT_EQ(dumpAreaList(loaded_), dumpAreaList(reader_.settings));
        // Without a charset statement the file is the same whatever defaultcharset says, so the
        // areas' sets cannot be expected to come back.
        if (reader_.settings.charset) {
            EXPECT_EQ(dumpCharsets(loaded_), dumpCharsets(reader_.settings));
        }
        // A multipass configuration still splits when it is loaded.
        EXPECT_EQ(loaded_.holdsMultipass, reader_.settings.holdsMultipass);

        // A restored line has patterns of its own; an area's copy of an All
        // block's line is the block's own record, as the reader leaves it.
        for (const auto* table : {&loaded_.areas, &loaded_.allBlocks})
            for (const auto& area : *table)
                for (const auto& line : area->topics)
                    for (const auto& term : line->terms) EXPECT_TRUE(!term.pattern || term.pattern.use_count() == 1);
        // The dumps above compare content only; this checks that the sharing of line records
        // between areas and All blocks is restored too.
        EXPECT_EQ(blockLinesOfAreas(loaded_), blockLinesOfAreas(reader_.settings));

        const std::string bytes = readFile(dat_);
        const bool wide = reader_.settings.areas.size() > compiled::V3_MAX_AREAS;
        // The order of the tests matters: charset outranks dupes, and dupes outranks the area
        // count. With 130 areas, a dupes configuration therefore still expects HEADER_V5 and a
        // charset one HEADER_V6.
        const std::string_view header = reader_.settings.charset    ? compiled::HEADER_V6
                                        : reader_.settings.dupesDays ? compiled::HEADER_V5
                                        : wide                       ? compiled::HEADER_V4
                                                                     : compiled::HEADER_V3;
        EXPECT_EQ(bytes.substr(0, 28), std::string(header));
        EXPECT_EQ(loaded_.dupesDays, reader_.settings.dupesDays);
    }
}

// An area's line stored with other bytes than the All-block line at its
// place is restored as the area's own.
TEST_F(RoundTrip, OnlyALineStoredAsItsAllBlocksLineIsShared) {
    // Both areas take the All block's line, so before the change below each has the block's own
    // record as its first topic.
    ASSERT_EQ(readText("all\nS \"both\" /o/all.txt\n\narea /a\n\narea /b\n"), NO_EXIT);
    // A new record is needed here: changing the shared one in place would also change the All
    // block and area /a, and nothing would differ.
    auto changed = std::make_shared<TopicLine>(*reader_.settings.areas[1]->topics[0]);
    changed->outputPath = "/o/other.txt";
    reader_.settings.areas[1]->topics[0] = changed;
    ASSERT_EQ(write(1), NO_EXIT) << console_.text();
    ASSERT_EQ(load(), NO_EXIT) << console_.text();
    EXPECT_EQ(blockLinesOfAreas(loaded_), " 0.0\n own\n");
    EXPECT_EQ(loaded_.areas[1]->topics[0]->outputPath, "/o/other.txt");
    EXPECT_EQ(loaded_.areas[1]->topics[0]->terms[0].text, "both");
}

// The file holds the archiver markers in the reader's short form, @ followed by 0xFD for the
// archive and 0xFE for the extract. Keyword case and the % codes in keywords and paths stay
// unexpanded.
TEST_F(RoundTrip, ArchiverMarkersAndKeywordsAreStoredAsRead) {
    ASSERT_EQ(readText("archiver zip @archive@ @extract@\narea /a\nS \"Fix%y\" /o/%d.txt\n"), NO_EXIT);
    ASSERT_EQ(write(1), NO_EXIT);
    const std::string bytes = readFile(dat_);
    // The explicit lengths count the closing NUL, which a plain C string would drop, so each
    // search also proves that the stored text ends there.
    EXPECT_NE(bytes.find(std::string("zip @\xFD @\xFE\0", 10)), std::string::npos);
    EXPECT_NE(bytes.find(std::string("Fix%y\0", 6)), std::string::npos);
    EXPECT_NE(bytes.find(std::string("/o/%d.txt\0", 10)), std::string::npos);
}

// A configuration in charset mode names its sets in the file; the same
// configuration without the charset statement gives the file it always gave.
TEST_F(RoundTrip, CharsetStatementsOnlyChangeTheFilesThatUseThem) {
    const std::string areas = "area /fido/ru\nS \"x\" /out/x.txt\n";
    // A defaultcharset without a charset statement is accepted by the reader but must leave no
    // trace in the file.
    ASSERT_EQ(readText("defaultcharset CP866\n" + areas), NO_EXIT);
    ASSERT_EQ(write(1), NO_EXIT);
    const std::string plain = readFile(dat_);
    // A new reader keeps the settings of the previous configuration out of the second file, which
    // is written to the same path.
    reader_ = Harness{};
    ASSERT_EQ(readText(areas), NO_EXIT);
    ASSERT_EQ(write(1), NO_EXIT);
    EXPECT_EQ(readFile(dat_), plain);
    EXPECT_EQ(plain.find("CP866"), std::string::npos);

    reader_ = Harness{};
    ASSERT_EQ(readText("charset utf-8\ndefaultcharset cp866\n" + areas), NO_EXIT);
    ASSERT_EQ(write(1), NO_EXIT);
    const std::string wide = readFile(dat_);
    EXPECT_EQ(wide.substr(0, 28), std::string(compiled::HEADER_V6));
    // The names are given in lower case but stored as "UTF-8" and "CP866", each closed by a NUL.
    EXPECT_NE(wide.find(std::string("UTF-8\0", 6)), std::string::npos);
    EXPECT_NE(wide.find(std::string("CP866\0", 6)), std::string::npos);
    ASSERT_EQ(load(), NO_EXIT) << console_.text();
    EXPECT_EQ(dumpCharsets(loaded_), "UTF-8 CP866");
}

}  // namespace
}  // namespace sorvan::test
