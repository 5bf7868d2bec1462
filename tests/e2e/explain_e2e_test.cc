// End to end: --explain names the configuration line, the deciding term,
// the field it matched and an excerpt, on *.MSG and JAM areas alike;
// --explain=all also says why every other line did not hit.
#include "e2e_support.h"

namespace sorvan::e2e {
namespace {

// The "#Why" lines of a run's output, in order.
std::string whyLines(const std::string& output) {
    std::string lines;
    // The prefix stops before any "not", so "Why not" lines are gathered as well. An exact
    // comparison with the result therefore also proves that no unexpected "Why not" line was
    // printed.
    for (size_t at = output.find("# TS SRVN Why"); at != std::string::npos; at = output.find("# TS SRVN Why", at)) {
        const size_t end = output.find('\n', at);
        // The extra 1 takes the newline along, so the lines join up just as the expected strings
        // spell them.
        lines += output.substr(at, end - at + 1);
        at = end;
    }
    return lines;
}

struct Format {
    const char* name;
    bool jam;
};
// Both formats run in one test body and so share the test directory. The name "area" can serve
// twice because a *.MSG area is a directory, while a JAM base is a set of files that add
// extensions to the name.
const Format kFormats[] = {{"*.MSG", false}, {"JAM", true}};

class Explain : public E2E {
protected:
    // Writes `messages` as area "area" in the format; returns the area's
    // path as the configuration names it and as reports show it.
    std::pair<std::string, std::string> writeArea(const Format& format,
                                                  const std::vector<vellum::WrittenMessage>& messages) {
        // The leading "$" marks a JAM base, both in the configuration and in reports. The
        // configuration gets the bare name, reports the full path, so the two strings of the pair
        // are not interchangeable.
        if (format.jam) {
            // EXPECT rather than ASSERT, because a fatal assertion returns without a value and
            // cannot be used in a function that returns one.
            EXPECT_TRUE(vellum::writeJamBase(path("area").string(), messages).ok());
            return {"$area", "$" + path("area").string()};
        }
        EXPECT_TRUE(vellum::writeMsgArea(path("area").string(), messages).ok());
        return {"area", path("area").string()};
    }
};

TEST_F(Explain, NamesLineTermFieldAndExcerptOfEveryHit) {
    // Jan Dekker writes this message and receives the next, so the one TL line must name "from"
    // for #1 and "to" for #2.
    auto fixpack = message("Jan Dekker", "All", "Fixpack 6", "hello\r");
    auto sale = message("Ann", "Jan Dekker", "For sale: modem", "cheap\r");
    auto warp = message("Bob", "All", "Re: news", "Hello\rRunning Warp with SIO 1.60\r");
    warp.attribute = 0x0001;  // private
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.name);
        const auto [written, shown] = writeArea(format, {fixpack, sale, warp});
        writeFile(path("SORVAN.CFG"),
                  "all echoarea\n"
                  "SL \"for sale\" sale.txt\n"
                  "\n"
                  "echoarea " +
                      written +
                      "\n"
                      "SL \"fixpack\" os2.txt\n"
                      "TL \"jan dekker\" jan.txt\n"
                      "ML \"warp\" & \"sio\" text.txt\n"
                      "FL&P private.txt\n"
                      "SRL \"^subj: re:\" re.txt\n");
        RunResult r = run({"--explain"});
        EXPECT_EQ(r.status, 0) << r.raw;
        // For "warp" & "sio" both terms occur, and the one named is "sio", which completes the
        // condition. The FL&P line has no term, so its attribute test is given as the reason. The
        // line from the All block keeps its own number, 2, and names the area it was copied into.
        // Carriage returns in an excerpt show as ^M.
        EXPECT_EQ(whyLines(r.output),
                  "# TS SRVN Why #1: SORVAN.CFG line 5: \"fixpack\" found in subject: \"subj: Fixpack 6\"\n"
                  "# TS SRVN Why #1: SORVAN.CFG line 6: \"jan dekker\" found in from: \"from: Jan Dekker\"\n"
                  "# TS SRVN Why #2: SORVAN.CFG line 2 (All block, copied into " +
                      shown +
                      "): \"for sale\" found in subject: \"subj: For sale: modem\"\n"
                      "# TS SRVN Why #2: SORVAN.CFG line 6: \"jan dekker\" found in to: \"to: Jan Dekker\"\n"
                      "# TS SRVN Why #3: SORVAN.CFG line 7: \"sio\" found in text: "
                      "\"Hello^MRunning Warp with SIO 1.60^M\"\n"
                      "# TS SRVN Why #3: SORVAN.CFG line 8: attributes private set\n"
                      "# TS SRVN Why #3: SORVAN.CFG line 9: pattern \"^subj: re:\" found in subject: "
                      "\"subj: Re: news\"\n");
        // Each explanation follows its hit's report.
        EXPECT_NE(r.output.find("# TS SRVN Found in #3: Floobydust\n"
                                "# TS SRVN Why #3: SORVAN.CFG line 8: attributes private set\n"),
                  std::string::npos)
            << r.output;
        // Without --explain nothing is explained; the hits are the same.
        RunResult plain = run({});
        EXPECT_EQ(whyLines(plain.output), "");
        // Wider than the check before it, which sees only lines with the "#" mark: the word may
        // not occur anywhere in the output.
        EXPECT_EQ(plain.output.find("Why"), std::string::npos);
    }
}

TEST_F(Explain, ExcerptIsAtMostSixtyCharactersAroundTheMatch) {
    // Longer than the whole excerpt on either side of the match, so the text has to be cut at both
    // ends.
    const std::string filler(100, 'x');
    const auto m = message("A", "B", "s",
                           filler +
                               "\x01"
                               "needle" +
                               filler + "\r");
    ASSERT_TRUE(vellum::writeMsgArea(path("area").string(), {m}).ok());
    writeFile(path("SORVAN.CFG"), "echoarea area\nMN \"needle\"\n");
    RunResult r = run({"--explain"});
    EXPECT_EQ(r.status, 0) << r.raw;
    // 19 + 2 + 6 + 33 = 60: the control character counts as the two characters of ^A that are
    // shown, not as one.
    EXPECT_EQ(whyLines(r.output), "# TS SRVN Why #1: SORVAN.CFG line 2: \"needle\" found in text: \"" +
                                      std::string(19, 'x') + "^Aneedle" + std::string(33, 'x') + "\"\n");
}

TEST_F(Explain, AllSaysWhyEveryOtherLineDidNotHit) {
    auto first = message("Ann", "All", "Hello world", "text\r");
    auto second = message("Bob", "All", "Other", "text\r");
    second.attribute = 0x0004;  // received
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.name);
        const auto [written, shown] = writeArea(format, {first, second});
        writeFile(path("SORVAN.CFG"), "echoarea " + written +
                                          "\n"
                                          "S&~R \"hello\" & \"world\" | \"other\" a.txt\n"
                                          "SX \"hello\" b.txt\n"
                                          "S \"world\" c.txt\n"
                                          "\n"
                                          "area gone\n"
                                          "\n"
                                          "echoarea " +
                                          written +
                                          " \"\" 5\n"
                                          "S \"x\" x.txt\n"
                                          "\n"
                                          "echoarea " +
                                          written +
                                          " \"\" 1 1\n"
                                          "S \"x\" x.txt\n");
        RunResult r = run({"--explain=all"});
        // The missing area sets the status without stopping the run, as the explanations for the
        // two blocks after it show.
        EXPECT_EQ(r.status, 6) << r.raw;  // the missing area
        EXPECT_EQ(whyLines(r.output),
                  "# TS SRVN Why #1: SORVAN.CFG line 2: \"world\" found in subject: \"subj: Hello world\"\n"
                  "# TS SRVN Why #1: SORVAN.CFG line 3: \"hello\" found in subject: \"subj: Hello world\"\n"
                  "# TS SRVN Why not #1: SORVAN.CFG line 4: not tested, an earlier line ended the tests\n"
                  "# TS SRVN Why not #2: SORVAN.CFG line 2: attributes received clear do not hold\n"
                  "# TS SRVN Why not #2: SORVAN.CFG line 3: \"hello\" not found\n"
                  "# TS SRVN Why not #2: SORVAN.CFG line 4: \"world\" not found\n"
                  "# TS SRVN Why not: area " +
                      shown +
                      " holds 2 messages, fewer than its minimum of 5\n"
                      "# TS SRVN Why not #1: SORVAN.CFG line 12: \"x\" not found\n"
                      "# TS SRVN Why not #2 and later: area " +
                      shown + " reached its maximum of 1 messages\n");

        // Messages outside the date window are named, once each.
        RunResult today = run({"--explain=all", "/T"});
        EXPECT_EQ(today.status, 6) << today.raw;
        // The two lines must be adjacent: the first block has three topic lines, yet a message
        // outside the window is explained once, not once for each of them.
        EXPECT_NE(today.output.find("# TS SRVN Why not #1: it arrived outside the date window\n"
                                    "# TS SRVN Why not #2: it arrived outside the date window\n"),
                  std::string::npos)
            << today.output;
    }
}

}  // namespace
}  // namespace sorvan::e2e
