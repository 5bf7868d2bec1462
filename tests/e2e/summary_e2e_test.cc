// End to end: the summary at the end of a run gives the figures that the
// run's own record, its topic files and its bases show, and the log keeps it.
#include "e2e_support.h"
#include "vellum/vellum.h"

namespace sorvan::e2e {
namespace {

// How often `needle` occurs in `text`.
size_t occurrences(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

TEST_F(E2E, SummaryGivesTheFiguresOfTheRun) {
    std::vector<vellum::WrittenMessage> net, chat;
    for (int i = 1; i <= 9; ++i)
        net.push_back(message("A", "B", i % 3 == 0 ? "spam " + std::to_string(i) : "note " + std::to_string(i), "x\r"));
    for (int i = 1; i <= 6; ++i)
        chat.push_back(
            message("C", "D", i % 2 == 0 ? "cars " + std::to_string(i) : "spam " + std::to_string(i), "y\r"));
    ASSERT_TRUE(vellum::writeMsgArea(path("net").string(), net).ok());
    ASSERT_TRUE(vellum::writeJamBase(path("jam/chat").string(), chat).ok());
    writeFile(path("SORVAN.CFG"),
              "log sorvan.log\n"
              "archiver zip @archive@ @extract@\n"
              "arcbatch archive.sh\n"
              "netarea net\n"
              "SL \"note\" notes.txt\n"
              "SDL \"spam\" spam.txt\n"
              "SL \"spam\" all.txt\n"
              "\n"
              "netarea small \"\" 100\n"
              "\n"
              "echoarea $jam/chat\n"
              "SAL \"cars\" cars.txt cars.arc\n"
              "SDL \"spam\" spam.txt\n");
    ASSERT_TRUE(vellum::writeMsgArea(path("small").string(), {message("E", "F", "note", "z\r")}).ok());
    RunResult r = run({});
    ASSERT_EQ(r.status, 0) << r.raw;

    // Counted from what the run left: its reports, its copies, its bases.
    const std::string divider(79, '-');
    const size_t hits = occurrences(r.output, "SRVN Found in #");
    const size_t notes = occurrences(readFile(path("notes.txt")), divider);
    const size_t spam = occurrences(readFile(path("spam.txt")), divider);
    const size_t all = occurrences(readFile(path("all.txt")), divider);
    const size_t cars = occurrences(readFile(path("cars.txt")), divider);
    size_t netLeft = 0;
    for (int i = 1; i <= 9; ++i) netLeft += fs::exists(path("net/" + std::to_string(i) + ".msg")) ? 1 : 0;
    auto base = vellum::openArea(path("jam/chat").string(), vellum::TYPE_JAM);
    ASSERT_TRUE(base);
    const size_t chatLeft = base->messageCount();
    base->closeArea();
    const size_t deleted = (9 - netLeft) + (6 - chatLeft);
    EXPECT_EQ(deleted, 6u);  // three of each base
    // Every copy in all.txt is of a net message the spam line deleted.

    const auto figure = [](const std::string& name, size_t n) {
        return "# TS SRVN " + name + ": " + std::to_string(n) + "\n";
    };
    const std::string summary =
        figure("Areas scanned", 2) + figure("Messages examined", 15) + figure("Hits", hits) +
        figure("Copies written", notes + spam + all + cars) + figure("Messages deleted", deleted) +
        figure("Archiver runs", occurrences(r.output, "SRVN Cmd: ")) +
        figure("Errors", occurrences(r.output, "\n! TS SRVN ")) + "# TS SRVN Topic file " + path("notes.txt").string() +
        ": " + std::to_string(notes) + " copied, 0 deleted\n" + "# TS SRVN Topic file " + path("spam.txt").string() +
        ": " + std::to_string(spam) + " copied, " + std::to_string(deleted) + " deleted\n" + "# TS SRVN Topic file " +
        path("all.txt").string() + ": " + std::to_string(all) + " copied, " + std::to_string(9 - netLeft) +
        " deleted\n" + "# TS SRVN Topic file " + path("cars.txt").string() + ": " + std::to_string(cars) +
        " copied, 0 deleted\n";
    EXPECT_NE(r.output.find(summary + "+ TS SRVN end"), std::string::npos) << r.output;
    // Six notes, the net spam twice, the chat spam and the cars.
    EXPECT_EQ(hits, 6u + 3u + 3u + 3u + 3u);
    EXPECT_EQ(occurrences(r.output, "SRVN Cmd: "), 1u);

    // The log keeps the same lines.
    EXPECT_NE(normalise(readFile(path("sorvan.log"))).find(summary), std::string::npos);

    // A quiet run keeps the summary off the console and still logs it.
    fs::remove(path("sorvan.log"));
    RunResult quiet = run({"-q"});
    EXPECT_EQ(quiet.status, 0) << quiet.raw;
    EXPECT_EQ(quiet.output.find("Areas scanned"), std::string::npos) << quiet.output;
    EXPECT_NE(readFile(path("sorvan.log")).find(" SRVN Areas scanned: 2"), std::string::npos);
}

}  // namespace
}  // namespace sorvan::e2e
