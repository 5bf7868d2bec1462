// End to end in charset mode: the real binary on *.MSG areas and JAM bases
// whose messages are written in 8-bit sets and UTF-8, with a configuration
// typed in UTF-8.
#include <iconv.h>

#include "../common/crashmail.h"
#include "e2e_support.h"

namespace sorvan::e2e {
namespace {

// `utf8` written in the iconv set `set`.
std::string in(const char* set, const std::string& utf8) {
    // iconv_open takes the target set first and the source set second. Failures here use EXPECT
    // because ASSERT returns without a value and so fits only void functions.
    const iconv_t cd = iconv_open(set, "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << set;
    // iconv takes a pointer to non-const input and moves it forward, so it works on a copy.
    std::string source = utf8;
    std::string out(4 * utf8.size() + 4, '\0');
    char* from = source.data();
    size_t fromLeft = source.size();
    char* to = out.data();
    size_t toLeft = out.size();
    EXPECT_NE(iconv(cd, &from, &fromLeft, &to, &toLeft), static_cast<size_t>(-1)) << utf8;
    iconv_close(cd);
    // iconv lowers toLeft by the bytes it writes. "модем" is 10 bytes of UTF-8, so the buffer has
    // 44; CP866 needs 5, toLeft ends at 39 and the string is cut to 5.
    out.resize(out.size() - toLeft);
    return out;
}

// The lines of a run's output that start with `mark` and hold `word`.
std::string linesWith(const std::string& output, const std::string& word) {
    std::string out;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        // A last line without a newline still counts. It gets one when it is kept, so expected
        // strings end in "\n" either way.
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        if (line.find(word) != std::string::npos) out += line + "\n";
        start = end + 1;
    }
    return out;
}

// Each TEST_P below runs once per format, and area() passes that format on, so one set of
// expectations has to hold for *.MSG and JAM alike.
class CharsetE2E : public E2E, public testing::WithParamInterface<Format> {
protected:
    Area area(const std::string& name) const { return Area(GetParam(), path(name)); }
};

// The literal is split after "\x01" because a hex escape takes every hex digit that follows, and
// the C of CHRS is one.
constexpr const char* kRussian =
    "\x01" "CHRS: CP866 2\r"
    "Продаю МОДЕМ ZyXEL, НЕДОРОГО. Звонить Николаю.\r"
    "Н н Н\r";

// The keywords are typed in UTF-8 and the messages are stored in CP866, so a hit needs both in a
// common form. The second message holds neither keyword and must not show up in the report.
TEST_P(CharsetE2E, Cp866FoundByLowerCaseKeywordAndCyrillicRangeAndCopiedAsUtf8) {
    const Area ru = area("ru");
    ru.create({message(in("IBM866", "Николай"), "All", in("IBM866", "Продам модем"), in("IBM866", kRussian)),
               message("Ann", "All", "Nothing", in("IBM866", "\x01" "CHRS: CP866 2\rНичего\r"))});
    writeFile(path("SORVAN.CFG"),
              "charset UTF-8\n"
              "echoarea " + ru.configPath() + "\n"
              "ML \"модем\" modem.txt\n"
              "MRL \"продаю м[а-я]дем\" range.txt\n");
    const RunResult r = run({});
    ASSERT_EQ(r.status, 0) << r.raw;
    // The report shows the keyword, not the text it met, with a capital wherever a letter follows
    // a non-letter: "м[а-я]дем" becomes "М[А-Я]Дем".
    EXPECT_EQ(linesWith(r.output, "Found in"),
              "# TS SRVN Found in #1: Модем\n"
              "# TS SRVN Found in #1: Продаю М[А-Я]Дем\n");
    // Both topics copy the same message, so one expected text serves both files. The CHRS line is
    // gone from it, and each CR has become a newline.
    const std::string expected =
        "From:    Николай                                \n"
        "To:      All                                     5 Mar 1994 13:07:42\n"
        "Subject: Продам модем\n"
        "\n"
        "Продаю МОДЕМ ZyXEL, НЕДОРОГО. Звонить Николаю.\n"
        "Н н Н\n"
        "\n"
        "\n" +
        kDivider + "\n\n";
    EXPECT_EQ(readFile(path("modem.txt")), expected);
    EXPECT_EQ(readFile(path("range.txt")), expected);
    // Only the presence of this line is checked here; UnrepresentableCharactersAreCounted checks
    // its number.
    EXPECT_NE(linesWith(r.output, "Characters written"), "");
}

// Two source sets share one area, so the set has to be chosen anew for each message. In the second
// message the sender and subject are Latin-1 too, which shows that the CHRS line in the text also
// governs the header fields.
TEST_P(CharsetE2E, WesternTextsAndReportsInUtf8) {
    const Area west = area("west");
    west.create({message("Bob", "All", "Box", in("IBM437", "\x01" "CHRS: IBMPC 2\r╔══╗ Grüße\r╚══╝\r")),
                 message(in("ISO-8859-1", "Jürgen"), "All", in("ISO-8859-1", "grüße aus Köln"),
                         in("ISO-8859-1", "\x01" "CHRS: LATIN-1 2\rViele Grüße\r"))});
    writeFile(path("SORVAN.CFG"),
              "charset UTF-8\n"
              "area " + west.configPath() + "\n"
              "SML \"GRÜSSE\" | \"grüße\" west.txt\n");
    const RunResult r = run({});
    ASSERT_EQ(r.status, 0) << r.raw;
    // Both hits are reported under the second keyword, with its ß kept, and not under the SS
    // spelling of the first.
    EXPECT_EQ(linesWith(r.output, "Found in"),
              "# TS SRVN Found in #1: Grüße\n"
              "# TS SRVN Found in #2: Grüße\n");
    const std::string file = readFile(path("west.txt"));
    EXPECT_NE(file.find("\n╔══╗ Grüße\n╚══╝\n"), std::string::npos) << file;
    EXPECT_NE(file.find("From:    Jürgen "), std::string::npos) << file;
    EXPECT_NE(file.find("Subject: grüße aus Köln\n\nViele Grüße\n"), std::string::npos) << file;
    // Neither the control byte nor the word after it may reach the copy, so the whole CHRS line is
    // dropped and not just its first byte.
    EXPECT_EQ(file.find('\x01'), std::string::npos);
    EXPECT_EQ(file.find("CHRS"), std::string::npos);
}

TEST_P(CharsetE2E, Utf8LevelFourDefaultsUnknownAndInvalidSequences) {
    const Area mixed = area("mixed");
    // One message per case: valid UTF-8, no CHRS line, an unknown set with a byte above 0x7F, the
    // same unknown set again, and broken UTF-8. The UTF-8 texts skip in() because the source
    // literals already have that form.
    mixed.create({
        message("A", "All", "utf", "\x01" "CHRS: UTF-8 4\rСчастье — это ключ\r"),
        message("B", "All", "none", in("IBM866", "Ключ без CHRS\r")),
        message("C", "All", "unknown", "\x01" "CHRS: KLINGON 2\rkey \x82\r"),
        message("D", "All", "unknown again", "\x01" "CHRS: KLINGON 2\rkey\r"),
        message("E", "All", "bad", "\x01" "CHRS: UTF-8 4\rbad \xC3\x28 \xFF ключ\r"),
    });
    writeFile(path("SORVAN.CFG"),
              "charset UTF-8\n"
              "defaultcharset CP866\n"
              "area " + mixed.configPath() + "\n"
              "ML \"КЛЮЧ\" | \"key\" out.txt\n");
    const RunResult r = run({});
    // The unknown identifier is an error of the run.
    ASSERT_EQ(r.status, 6) << r.raw;
    // #4 names the same unknown set as #3, yet exactly one line is expected: the set is reported
    // at its first use only.
    EXPECT_EQ(linesWith(r.output, "Unknown character set"), "! TS SRVN Unknown character set `KLINGON' in #3 of `" +
                                                 mixed.configPath() + "'; read as CP866\n");
    EXPECT_EQ(linesWith(r.output, "Found in"),
              "# TS SRVN Found in #1: Ключ\n"
              "# TS SRVN Found in #2: Ключ\n"
              "# TS SRVN Found in #3: Key\n"
              "# TS SRVN Found in #4: Key\n"
              "# TS SRVN Found in #5: Ключ\n");
    const std::string file = readFile(path("out.txt"));
    EXPECT_NE(file.find("\nСчастье — это ключ\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\nКлюч без CHRS\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\nkey В\n"), std::string::npos) << file;  // 0x82 in CP866
    // 0xC3 opens a two-byte sequence, but 0x28 cannot continue it. So 0xC3 alone becomes U+FFFD
    // (EF BF BD) and the "(" survives; 0xFF is never valid and is replaced as well. The text after
    // them is still read and searched.
    EXPECT_NE(file.find("\nbad \xEF\xBF\xBD( \xEF\xBF\xBD ключ\n"), std::string::npos) << file;
}

// The two long lines tell columns from bytes and characters. A Cyrillic word with its blank is 12
// bytes of UTF-8 but 7 columns; a CJK word with its blank is 6 characters but 11 columns, so all
// ten words would be only 60 characters.
TEST_P(CharsetE2E, LinesWrapByDisplayWidth) {
    std::string cyrillic;
    for (int i = 0; i < 12; ++i) cyrillic += "слово" + std::to_string(i % 10) + " ";  // 7 characters a word
    std::string cjk;  // words of five double-width characters: 11 columns with the blank
    for (int i = 0; i < 10; ++i) cjk += "漢字漢字漢 ";
    const Area wide = area("wide");
    wide.create({message("A", "All", "long", in("IBM866", "\x01" "CHRS: CP866 2\r" + cyrillic + "\r")),
                 message("B", "All", "cjk", "\x01" "CHRS: UTF-8 4\r" + cjk + "\r"),
                 message("C", "All", "lf", "\x01" "CHRS: UTF-8 4\rПервая строка\nВторая\n")});
    // The F line has no keyword and copies all three messages, which are then looked up by
    // subject.
    writeFile(path("SORVAN.CFG"), "charset UTF-8\narea " + wide.configPath() + "\nF all.txt\n");
    const RunResult r = run({});
    ASSERT_EQ(r.status, 0) << r.raw;
    const Copies copies = splitCopies(readFile(path("all.txt")));
    std::string first, rest;
    // Eleven words fill 77 columns and the twelfth would end at 83. The digit is i % 10, so that
    // twelfth word (i = 11) is "слово1". The blank before the break stays on the first line.
    for (int i = 0; i < 11; ++i) first += "слово" + std::to_string(i % 10) + " ";
    rest = "слово1 ";
    EXPECT_NE(copies.at("long").find("\n\n" + first + "\n" + rest + "\n"), std::string::npos) << copies.at("long");
    std::string cjkFirst, cjkRest;
    // Seven words fill 77 columns; an eighth would end at 87, so three are left for the second
    // line.
    for (int i = 0; i < 7; ++i) cjkFirst += "漢字漢字漢 ";
    for (int i = 0; i < 3; ++i) cjkRest += "漢字漢字漢 ";
    EXPECT_NE(copies.at("cjk").find("\n\n" + cjkFirst + "\n" + cjkRest + "\n"), std::string::npos) << copies.at("cjk");
    EXPECT_NE(copies.at("lf").find("\n\nПервая строка\nВторая\n"), std::string::npos) << copies.at("lf");
}

// An output set that cannot hold a character writes '?' and counts it.
TEST_P(CharsetE2E, UnrepresentableCharactersAreCounted) {
    const Area west = area("west");
    west.create({message("A", "All", "euro", "\x01" "CHRS: UTF-8 4\rЦена 5 € ключ\r")});
    // `charset` also covers the configuration text, so the keyword is converted to CP866 before it
    // is written.
    writeFile(path("SORVAN.CFG"), "charset CP866\narea " + west.configPath() + "\nM \"" + in("IBM866", "ключ") +
                                      "\" out.txt\n");
    const RunResult r = run({});
    ASSERT_EQ(r.status, 0) << r.raw;
    EXPECT_NE(readFile(path("out.txt")).find("\n" + in("IBM866", "Цена 5 ? ключ") + "\n"), std::string::npos);
    // The count is of characters, not bytes: € takes three bytes in UTF-8 and counts once.
    EXPECT_EQ(linesWith(r.output, "Characters written"), "# TS SRVN Characters written as `?': 1\n");
}

INSTANTIATE_TEST_SUITE_P(Formats, CharsetE2E, testing::Values(Format::Msg, Format::Jam), formatName);

// Mail tossed by crashmail from packets that carry CHRS lines.
TEST_F(E2E, CharsetModeOnTossedMail) {
    // This test needs an external tosser, so it is skipped, not failed, where the tool is absent.
    const std::string missing = testing_common::missingCrashmailTool();
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed";
    testing_common::CrashmailSystem system(dir_.string(), "AREA \"RU.MODEM\" 2:200/100.0 MSG \"" +
                                                              path("ru").string() + "\"\nAREA \"RU.JAM\" 2:200/100.0 JAM \"" +
                                                              path("jam").string() + "\"\n");
    const std::string text = in("IBM866", "\x01" "CHRS: CP866 2\rПродаю МОДЕМ, НЕДОРОГО.\r");
    // The same text goes to both echoes, so any difference between the two copies would come from
    // the area format.
    for (const char* echo : {"RU.MODEM", "RU.JAM"})
        ASSERT_TRUE(system.post({"Ivan", "2:200/1", "All", "", "modem", echo, text}, "2024-03-05 10:00:00"));
    ASSERT_TRUE(system.toss("2024-03-05 10:05:00"));
    // The "$" before the second path marks a JAM base; the first area is *.MSG.
    writeFile(path("SORVAN.CFG"), "charset UTF-8\narea " + path("ru").string() + "\nML \"модем\" ru.txt\n\narea $" +
                                      path("jam").string() + "\nML \"модем\" jam.txt\n");
    const RunResult r = run({});
    ASSERT_EQ(r.status, 0) << r.raw;
        // The tosser keeps 1.msg as its high-water mark.
    EXPECT_EQ(linesWith(r.output, "Found in"), "# TS SRVN Found in #2: Модем\n# TS SRVN Found in #1: Модем\n");
    for (const char* file : {"ru.txt", "jam.txt"})
        EXPECT_NE(readFile(path(file)).find("\nПродаю МОДЕМ, НЕДОРОГО.\n"), std::string::npos) << readFile(path(file));
}

}  // namespace
}  // namespace sorvan::e2e
