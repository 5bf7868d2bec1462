// Every hit sink over canned events: the topic files, the dry run, the
// figures, the explanations, the forwarding base and the chain a run builds.
#include <sstream>

#include "output/forwarding_sink.h"
#include "output/sinks.h"
#include "output_test_util.h"

namespace sorvan {
namespace {

using testing_output::fixedTime;
using testing_output::johnSmithHeader;
using testing_output::makeArea;
using testing_output::readFile;
using testing_output::TestArea;
using testing_output::ScratchDir;
using testing_output::writeFile;
using Lines = std::vector<std::string>;

// Names every event it is handed.
class NamingSink : public HitSink {
public:
    void beginArea(const PassArea&) override { events.push_back("begin"); }
    void finishArea(const PassArea&) override { events.push_back("finish"); }
    void hit(const Hit&) override { events.push_back("hit"); }
    bool mayDelete(const Deletion&) override {
        events.push_back("may delete");
        // Agreeing makes a refusal seen at the outer sink attributable to the wrapper and not to
        // this one.
        return true;
    }
    const char* deletionNote() const override { return " (note)"; }
    void deleted(const Deletion&) override { events.push_back("deleted"); }
    void examined(const Examined&) override { events.push_back("examined"); }
    void passedOver(const PassedOver&) override { events.push_back("passed over"); }
    std::vector<std::string> events;
};

// Gives each test a fresh scratch directory, console, output table and three-line area, so files
// and reports from one test cannot reach another. The reporter's clock is fixed, which keeps the
// stamps constant.
class Sinks : public ::testing::Test {
protected:
    Sinks() {
        settings.configPath = "SORVAN.CFG";
        // Two lines have topic files and the third has none, which is why its hits are made with
        // `copy` false.
        area = makeArea({dir / "a.txt", dir / "b.txt", ""});
        area->path = "/areas/fido";
        // The lines get configuration line numbers 10, 11 and 12, which the explanations quote.
        for (size_t i = 0; i < area->topics.size(); ++i) area->line(i).lineNumber = static_cast<uint16_t>(10 + i);
        area->line(2).flags = FLAG_N;
    }

    // A hit of line `index` on visit `visit`, decided in the subject.
    Hit hitOf(size_t index, uint32_t visit, bool copy = true) {
        const PassArea& pass = *area;
        // The 6 is the length of "subj: ", so the match lies right behind that prefix in
        // `subject`. The visit also serves as the message number, so reports print it as `#3` and
        // the like.
        return Hit{pass, index, pass.lines[index], visit, visit, header, text, 0, SearchField::Subject,
                   subject, 6, copy};
    }
    Deletion deletionOf(uint32_t visit, bool copied) { return Deletion{*area, visit, visit, header, copied}; }
    Examined examinedOf(uint32_t visit, size_t tested, const Explanations* why = nullptr) {
        return Examined{*area, visit, visit, header, text, true, tested, why};
    }

    // The run-record lines reported so far, mark and text, without stamps.
    Lines reports() const {
        Lines lines;
        std::istringstream in(console.text());
        // The mark is the single character before this stamp. "# 05 Mar 14:07:09 SRVN Hits: 3" is
        // returned as "#Hits: 3", and a line without the stamp is skipped. Lines pile up until the
        // console is cleared.
        const std::string stamp = " 05 Mar 14:07:09 SRVN ";
        for (std::string line; std::getline(in, line);)
            if (line.size() > stamp.size() && line.compare(1, stamp.size(), stamp) == 0)
                lines.push_back(line.substr(0, 1) + line.substr(1 + stamp.size()));
        return lines;
    }

    // Must stay declared before the reporter, which is constructed from it.
    StringConsole console;
    Reporter reporter{console, fixedTime};
    ScratchDir dir;
    Settings settings;
    vellum::MessageHeader header = johnSmithHeader();
    std::string text = "Hello there.\r";
    std::string subject = "subj: Re: OS/2 and message bases";
    std::unique_ptr<TestArea> area;
    OutputTable table;
    RunFigures figures;
};

TEST_F(Sinks, ForwardingSinkPassesEveryEventOn) {
    NamingSink inner;
    ForwardingSink forwarding(inner);
    forwarding.beginArea(*area);
    forwarding.hit(hitOf(0, 1));
    EXPECT_TRUE(forwarding.mayDelete(deletionOf(1, true)));
    forwarding.deleted(deletionOf(1, true));
    forwarding.examined(examinedOf(1, 3));
    forwarding.passedOver(PassedOver{*area, PassOver::Maximum, 2, nullptr, 0});
    forwarding.finishArea(*area);
    // The note is compared by value because asking for it leaves no entry in `events`.
    EXPECT_STREQ(forwarding.deletionNote(), " (note)");
    EXPECT_EQ(inner.events,
              (Lines{"begin", "hit", "may delete", "deleted", "examined", "passed over", "finish"}));
}

// The calls follow the order of a real pass: begin, hits, the question before a deletion, finish.
// The copy must be readable at the question, while removing empty files and closing slots waits
// for the finish.
TEST_F(Sinks, TopicFileSinkCopiesPushesBeforeDeletionAndClosesTheArea) {
    TopicFileSink sink(table, renderOptions(settings), reporter);
    writeFile(dir / "b.txt", "");  // an empty topic file the area's end removes
    sink.beginArea(*area);
    sink.hit(hitOf(0, 1));
    sink.hit(hitOf(2, 1, false));  // no copy asked for
    EXPECT_TRUE(sink.mayDelete(deletionOf(1, true)));
    // On the disk before the deletion may go, without closing the file.
    EXPECT_NE(readFile(dir / "a.txt").find("Hello there."), std::string::npos);
    EXPECT_TRUE(table.written.contains(*area, 0));
    EXPECT_FALSE(table.written.contains(*area, 2));
    sink.finishArea(*area);
    EXPECT_EQ(slotOf(table, *area, 0), -1) << "the area's files are closed";
    EXPECT_FALSE(std::filesystem::exists(dir / "b.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir / "a.txt"));
    // The outcome of a deletion is told once it is known.
    EXPECT_EQ(sink.deletionNote(), nullptr);
    EXPECT_EQ(reports(), Lines{});
}

TEST_F(Sinks, DryRunSinkReportsAndChangesNothing) {
    // Both files start out empty, so an actual copy or removal would show in the checks at the
    // end.
    writeFile(dir / "a.txt", "");
    writeFile(dir / "b.txt", "");
    DryRunSink sink(table.written, reporter);
    sink.beginArea(*area);
    sink.hit(hitOf(0, 3));
    sink.hit(hitOf(2, 3, false));
    // The refusal is what keeps the message in its base; the sink only reports what would have
    // happened.
    EXPECT_FALSE(sink.mayDelete(deletionOf(3, true)));
    sink.finishArea(*area);
    EXPECT_STREQ(sink.deletionNote(), " (Would delete)");
    // a.txt is empty on the disk too, yet only b.txt is named for removal: a.txt is marked as
    // written, and a real run would have filled it. The hit without a copy yields no report.
    EXPECT_EQ(reports(), (Lines{":Would copy #3 to `" + dir / "a.txt" + "'", ":Would delete #3",
                                ":Would remove the empty file `" + dir / "b.txt" + "'"}));
    EXPECT_EQ(readFile(dir / "a.txt"), "");
    EXPECT_TRUE(std::filesystem::exists(dir / "b.txt"));
    EXPECT_TRUE(table.written.contains(*area, 0));
}

// The same events are counted for a real run and a dry run, and the figures must come out equal.
TEST_F(Sinks, SummarySinkCountsWhatPassesThrough) {
    for (bool dryRun : {false, true}) {
        SCOPED_TRACE(dryRun ? "dry run" : "run");
        NamingSink inner;
        RunFigures counted;
        SummarySink sink(inner, counted, dryRun);
        sink.hit(hitOf(0, 1));
        sink.hit(hitOf(2, 1, false));
        sink.examined(examinedOf(1, 3));
        // In a dry run no `deleted` event follows, so the deletion has to be counted at this
        // question. In a real run it counts only once it has happened.
        sink.mayDelete(deletionOf(1, true));
        if (!dryRun) sink.deleted(deletionOf(1, true));
        sink.hit(hitOf(0, 2));
        sink.hit(hitOf(1, 2));
        sink.examined(examinedOf(2, 3));
        EXPECT_EQ(counted.hits, 4u);
        EXPECT_EQ(counted.copies, 3u);
        EXPECT_EQ(counted.deleted, 1u);
        EXPECT_EQ(counted.messagesExamined, 2u);
        ASSERT_EQ(counted.topicFiles.size(), 2u);
        EXPECT_EQ(counted.topicFiles[0].copies, 2u);
        // The deletion on visit 1 is booked to a.txt, the file that received a copy on that visit;
        // b.txt got its copy on visit 2.
        EXPECT_EQ(counted.topicFiles[0].deleted, 1u);
        EXPECT_EQ(counted.topicFiles[1].copies, 1u);
        EXPECT_EQ(counted.topicFiles[1].deleted, 0u);
        // Four hits, two examined messages and one deletion question make 7; the real run adds the
        // `deleted` event.
        EXPECT_EQ(inner.events.size(), dryRun ? 7u : 8u) << "every event goes on";
    }
}

TEST_F(Sinks, RunSummaryReportsTheFigures) {
    figures.areasScanned = 2;
    figures.messagesExamined = 7;
    figures.hits = 3;
    figures.copies = 2;
    figures.deleted = 1;
    // `topicFile` hands back an entry that can be assigned to, and the summary then prints it as a
    // line of its own.
    figures.topicFile("a.txt") = TopicFileFigures{"a.txt", 2, 1};
    reportRunSummary(figures, false, reporter);
    reportRunSummary(figures, true, reporter);
    // Figures left at zero are still reported. The dry run rewords copies, deletions and archiver
    // runs, but not the areas, messages, hits and errors, which are real in both modes.
    EXPECT_EQ(reports(), (Lines{"#Areas scanned: 2", "#Messages examined: 7", "#Hits: 3", "#Copies written: 2",
                                "#Messages deleted: 1", "#Archiver runs: 0", "#Errors: 0",
                                "#Topic file a.txt: 2 copied, 1 deleted", "#Areas scanned: 2",
                                "#Messages examined: 7", "#Hits: 3", "#Copies that would be written: 2",
                                "#Messages that would be deleted: 1", "#Archiver runs that would be made: 0",
                                "#Errors: 0", "#Topic file a.txt: 2 would be copied, 1 would be deleted"}));
}

TEST_F(Sinks, ExplainSinkSaysWhatTheScannerRecorded) {
    auto term = [](const char* word, uint8_t joiner) {
        TopicTerm t;
        t.text = word;
        t.joiner = joiner;
        return t;
    };
    TopicLine& line = area->line(0);
    line.flags = FLAG_S;
    // The joiner stands between a term and the next one, so this reads: warp, and either sio or
    // os2.
    line.terms = {term("warp", JOIN_AND), term("sio", JOIN_OR), term("os2", JOIN_LAST)};
    area->line(1).flags = FLAG_F;
    area->line(1).attrAllSet = 0x0001;

    Explanations why;
    why.startMessage(3);
    // The two numbers are indexes into the line's terms. They select "sio" and "os2" for the
    // report and leave out "warp".
    why.lines[0] = {LineOutcome::NotFound, {1, 2}};
    // Only two outcomes are filled in; the third line has none and is reported as not tested.
    why.lines[1] = {LineOutcome::Attributes, {}};
    for (ExplainMode mode : {ExplainMode::Hits, ExplainMode::All}) {
        SCOPED_TRACE(mode == ExplainMode::All ? "all" : "hits");
        console.clear();
        NamingSink inner;
        ExplainSink sink(inner, mode, settings, reporter);
        Hit hit = hitOf(0, 4);
        // Index 2 selects "os2" as the word quoted in the explanation.
        hit.decidingTerm = 2;
        sink.hit(hit);
        Hit flagged = hitOf(1, 4);
        // No term decided this hit, so the explanation falls back on the attributes the line
        // demands.
        flagged.decidingTerm = -1;
        flagged.field = SearchField::None;
        sink.hit(flagged);
        sink.examined(examinedOf(5, 3, &why));
        sink.passedOver(PassedOver{*area, PassOver::DateWindow, 6, &header, 0});
        sink.passedOver(PassedOver{*area, PassOver::TooFewMessages, 0, nullptr, 2});
        Lines expected = {"#Why #4: SORVAN.CFG line 10: \"os2\" found in subject: \"subj: Re: OS/2 and message bases\"",
                          "#Why #4: SORVAN.CFG line 11: attributes private set"};
        // Messages that did not hit, and areas or messages passed over, are explained only in this
        // mode.
        if (mode == ExplainMode::All) {
            expected.push_back("#Why not #5: SORVAN.CFG line 10: \"sio\" | \"os2\" not found");
            expected.push_back("#Why not #5: SORVAN.CFG line 11: attributes private set do not hold");
            expected.push_back("#Why not #5: SORVAN.CFG line 12: not tested, an earlier line ended the tests");
            expected.push_back("#Why not #6: it arrived outside the date window");
            expected.push_back("#Why not: area /areas/fido holds 2 messages, fewer than its minimum of -1");
        }
        EXPECT_EQ(reports(), expected);
        // The mode affects only what is reported; the inner sink gets the same five events either
        // way.
        EXPECT_EQ(inner.events, (Lines{"hit", "hit", "examined", "passed over", "passed over"}));
    }
}

TEST(ExplainExcerpt, ShowsContextAndControlBytes) {
    const std::string text = std::string(100, 'x') + "\x01needle" + std::string(100, 'y');
    // The excerpt starts 20 characters before the match at offset 100. The control byte is shown
    // as the two characters ^A, so the whole is 20 + 2 + 6 + 32 = 60 characters long.
    EXPECT_EQ(explainExcerpt(text, 100), std::string(20, 'x') + "^Aneedle" + std::string(32, 'y'));
    // With fewer than 20 characters before the match, the excerpt starts at the beginning of the
    // text.
    EXPECT_EQ(explainExcerpt("subj: short", 6), "subj: short");
}

TEST_F(Sinks, TheChainFollowsTheSettings) {
    struct Case {
        bool dryRun;
        ExplainMode explain;
        // Null stands for a real run, where the head of the chain must offer no note.
        const char* note;
        size_t whyLines;
    } cases[] = {
        {false, ExplainMode::Off, nullptr, 0},
        {true, ExplainMode::Off, " (Would delete)", 0},
        {true, ExplainMode::Hits, " (Would delete)", 1},
    };
    for (const auto& c : cases) {
        // Without this, explanations from an earlier round would be counted again.
        console.clear();
        settings.dryRun = c.dryRun;
        settings.explain = c.explain;
        RunFigures counted;
        const auto sinks = makeHitSinks(settings, table, counted, reporter);
        HitSink& head = sinks->head();
        // A hit that asks for no copy runs through every chain without creating a topic file.
        head.hit(hitOf(2, 1, false));
        head.finishArea(*area);
        if (c.note) EXPECT_STREQ(head.deletionNote(), c.note);
        else EXPECT_EQ(head.deletionNote(), nullptr);
        EXPECT_EQ(counted.hits, 1u) << "the figures are counted";
        size_t why = 0;
        // `rfind` with position 0 matches only at the start of the line, and each match adds 1 to
        // the count.
        for (const std::string& line : reports()) why += line.rfind("#Why", 0) == 0;
        EXPECT_EQ(why, c.whyLines);
    }
}

}  // namespace
}  // namespace sorvan
