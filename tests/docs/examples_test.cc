// The worked examples of docs/configuration.md, run on areas built for them:
// each must print, write and delete what the documentation says.
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <set>

#include "docs/docs_support.h"
#include "vellum/vellum.h"

namespace sorvan::docs {
namespace {

using e2e::message;
using e2e::readFile;
using e2e::writeFile;

// Runs each worked example of the configuration guide in a scratch directory and compares the
// outcome with the guide. A test writes the example's configuration, builds the message areas it
// reads, runs the program, and then checks console output, files or what is left in an area.
// Messages carry fixed December 2026 dates where the guide shows them; examples that depend on the
// clock instead have their run date computed, replaced or faked. One further test compares the
// guide's markers with the list of examples expected here.
constexpr uint32_t PVT = 0x0001, RECD = 0x0004, SENT = 0x0008, KILL = 0x0080, LOCAL = 0x0100;

vellum::WrittenMessage dated(vellum::WrittenMessage m, int day, int hour, int minute) {
    m.written = vellum::wallClock(2026, 12, day, hour, minute, 0);
    m.arrived = m.written;
    return m;
}

// The OS/2 echo the topic examples search.
std::vector<vellum::WrittenMessage> os2Echo() {
    // Subjects, texts, times and order feed output that is compared with the guide, so a change
    // here may need one in docs/configuration.md too. Lines of a message body end in "\r" alone.
    return {
        dated(message("Peter Lindqvist", "All", "Warp 4 fixpack 6 experiences",
                      "AREA:OS2\rInstalled fixpack 6 last night. The SIO driver needed to be reinstalled "
                      "afterwards, otherwise the modem port stayed dead.\r--- GoldED 3.0\r"
                      " * Origin: Northern Lights (2:201/329)\rSEEN-BY: 201/329\r"),
              16, 21, 4),
        dated(message("Anna Berg", "All", "SIO and Warp", "Which SIO version works with Warp 4?\r"), 16, 22, 40),
        dated(message("Bob Kent", "All", "FOR SALE: Warp 3 CD", "Unused, with Object Desktop.\r"), 17, 8, 15),
        dated(message("Carl Hess", "Dave Moor", "Re: Desktop", "Object Desktop 1.5 arrived today.\r"), 17, 9, 2),
    };
}

// The examples the tests below run, one test each; the tables are run by
// snippets_test.cc.
const std::set<std::string> kRunExamples = {
    "echo-topics", "netmail-to-name", "delete-unwanted",   "compiled",          "daily-files",
    "archive-batch", "archive-direct", "all-blocks",     "missing-blank-line",
};

TEST(DocsExamples, EveryMarkedBlockBelongsToAnExampleThatRuns) {
    const Document& doc = configurationDocs();
    // Comparing with an empty vector, not just testing for emptiness, makes a failure print the
    // stray markers.
    EXPECT_EQ(doc.strays, std::vector<std::string>{}) << "markers without their block";
    std::set<std::string> examples;
    for (const Block& block : doc.blocks) {
        if (block.kind != "example") continue;
        // insert gives false for a name already in the set, which catches a second example that
        // find would never return.
        EXPECT_TRUE(examples.insert(block.name).second) << "two examples " << block.name;
    }
    // Equality works both ways: an example added to the guide but not listed above fails, and so
    // does a listed one that the guide no longer has.
    EXPECT_EQ(examples, kRunExamples);
    const std::set<std::string> kinds = {"example", "console", "file", "command"};
    // This needs a second pass, as a console or file block may stand before its example and the
    // set of names must be complete first.
    for (const Block& block : doc.blocks) {
        EXPECT_EQ(kinds.count(block.kind), 1u) << "unknown kind " << block.kind << ": " << block.name;
        EXPECT_EQ(examples.count(block.name), 1u) << block.kind << " " << block.name << " has no example";
    }
    std::set<std::string> tables;
    for (const Table& table : doc.tables) tables.insert(table.name);
    EXPECT_EQ(tables, (std::set<std::string>{"attributes", "keywords", "patterns"}));
}

TEST_F(DocsExample, EchoTopics) {
    useExample("echo-topics");
    ASSERT_TRUE(vellum::writeMsgArea(path("echo/os2").string(), os2Echo()).ok());
    e2e::RunResult r = run({});
    expectConsole("echo-topics", r);
    // The count matters as well as the contents: if the guide lost its file blocks, there would be
    // nothing to compare and no mismatch to report.
    EXPECT_EQ(expectFiles("echo-topics"), 2);
    // The log holds the run record as the console shows it, the end line
    // and its empty line included.
    std::string log = asDocumented(e2e::normalise(readFile(path("sorvan.log"))));
    // The same rewriting as for the log above, so that the two texts can be compared line by line.
    std::string console = asDocumented(r.output);
    std::string logged;

    // Takes only lines ended by "\n"; a last piece without one is left out.
    for (size_t begin = 0, end; (end = console.find('\n', begin)) != std::string::npos; begin = end + 1) {
        std::string line = console.substr(begin, end - begin);
        // A line belongs in the log when a single character is followed directly by " TS SRVN ",
        // at index 1. Other console lines are not expected there.
        if (line.size() > 2 && line[1] == ' ' && line.find(" TS SRVN ") == 1) logged += line + "\n";
        // The end line is followed by an empty line in the log, so one is added to the expected
        // text.
        if (line.find("SRVN end, Sorvan") != std::string::npos) logged += "\n";
    }
    EXPECT_EQ(log, logged);
}

TEST_F(DocsExample, NetmailToAName) {
    useExample("netmail-to-name");
    auto first =
        dated(message("Ann Example", "Jan Dekker", "Meeting on Friday", "Shall we meet at eight?\r"), 17, 9, 30);
    // The three messages differ in how the name occurs: Jan Dekker receives the first and the
    // third and writes the second. Their attributes differ too, and the third comes from an
    // address whose last number is not zero.
    first.orig = {2, 250, 101, 0};
    first.dest = {2, 250, 999, 0};
    first.attribute = PVT;
    auto reply = dated(message("Jan Dekker", "Ann Example", "Re: Meeting on Friday", "Eight is fine.\r"), 17, 10, 5);
    reply.orig = {2, 250, 999, 0};
    reply.dest = {2, 250, 101, 0};
    reply.attribute = LOCAL | SENT;
    auto request = dated(message("Bob Kent", "Jan Dekker", "Nodelist", "Please send the nodelist.\r"), 17, 11, 45);
    request.orig = {2, 201, 329, 4};
    request.dest = {2, 250, 999, 0};
    request.attribute = PVT | RECD;
    // As a tosser leaves netmail: the zones in INTL kludge lines.
    vellum::MsgWriteOptions options;
    options.addressKludges = true;
    ASSERT_TRUE(vellum::writeMsgArea(path("netmail").string(), {first, reply, request}, 1, options).ok());
    e2e::RunResult r = run({});
    expectConsole("netmail-to-name", r);
    EXPECT_EQ(expectFiles("netmail-to-name"), 2);
}

TEST_F(DocsExample, DeletingUnwantedMessages) {
    useExample("delete-unwanted");
    // Five messages, of which the two from Spammer and the test message are to go. The checks at
    // the end expect the first and the last to remain.
    std::vector<vellum::WrittenMessage> chat = {
        dated(message("Ann Example", "All", "Hello all", "Hi everybody.\r"), 17, 8, 0),
        dated(message("Spammer", "All", "MAKE MONEY FAST!!!", "Send five dollars.\r"), 17, 8, 5),
        dated(message("Spammer", "All", "Free credit offer", "Just today.\r"), 17, 8, 6),
        dated(message("Jan Dekker", "All", "test, please ignore", "Testing my new editor.\r"), 17, 9, 0),
        dated(message("Bob Kent", "Ann Example", "Re: Hello all", "Welcome!\r"), 17, 9, 30),
    };
    ASSERT_TRUE(vellum::writeJamBase(path("jam/chat").string(), chat).ok());
    e2e::RunResult r = run({});
    expectConsole("delete-unwanted", r);
    EXPECT_EQ(expectFiles("delete-unwanted"), 1);

    // What stays in the base: the two messages nobody asked to delete.
    auto area = vellum::openArea(path("jam/chat").string(), vellum::TYPE_JAM);
    ASSERT_TRUE(area);
    // Must stop the test on failure, since the loop below opens messages 1 and 2.
    ASSERT_EQ(area->messageCount(), 2u);
    const char* kept[] = {"Hello all", "Re: Hello all"};
    // Message numbers start at 1 and the array at 0, hence kept[n - 1].
    for (uint32_t n = 1; n <= 2; ++n) {
        auto msg = area->openMessage(n);
        ASSERT_TRUE(msg);
        vellum::MessageHeader header;
        ASSERT_NE(msg->readMessage(&header, 0, 0, nullptr), vellum::READ_ERROR);
        EXPECT_STREQ(header.subject, kept[n - 1]);
        // Each message is closed before the next is opened, and the area only after the last one.
        msg->closeMessage();
    }
    area->closeArea();
}

// Wall-clock seconds for noon of the UTC day `daysBack` days ago.
std::time_t utcDaysBack(int daysBack) {
    // UTC has no summer time, so stepping back by 86400 seconds a day always lands on the intended
    // date.
    std::time_t now = std::time(nullptr) - daysBack * 86400;
    std::tm t{};
    gmtime_r(&now, &t);
    // tm counts years from 1900 and months from 0: December 2026 is held as 126 and 11. Noon keeps
    // the time well away from either end of the day.
    return vellum::wallClock(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, 12, 0, 0);
}

// Formats the present UTC date. The format may hold fixed text as well: "news-%y%m%d.txt" gives
// "news-261218.txt" on 18 December 2026, 15 characters, well within the buffer.
std::string utcToday(const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    gmtime_r(&now, &t);
    char text[64];
    std::strftime(text, sizeof text, format, &t);
    return text;
}

// The arguments of the command line the documentation gives for `name`.
std::vector<std::string> documentedArguments(const std::string& name) {
    auto block = configurationDocs().find("command", name);
    // ASSERT macros need a function returning void, so a missing block is reported here and an
    // empty list returned. Callers stop on that with ASSERT_FALSE(args.empty()).
    EXPECT_TRUE(block) << "docs/configuration.md names no command line for " << name;
    if (!block) return {};
    EXPECT_EQ(block->text.rfind("sorvan ", 0), 0u) << block->text;
    std::vector<std::string> args;
    // 7 is the length of "sorvan ". The min keeps substr from throwing when the block is shorter
    // than that.
    std::string words = block->text.substr(std::min<size_t>(7, block->text.size()));
    // Splits at blanks and line ends, with no regard for quotes. Two blanks in a row give end ==
    // begin, and the empty word is skipped.
    for (size_t begin = 0, end; begin < words.size(); begin = end + 1) {
        end = words.find_first_of(" \n", begin);
        if (end == std::string::npos) end = words.size();
        if (end > begin) args.push_back(words.substr(begin, end - begin));
    }
    return args;
}

TEST_F(DocsExample, CompiledConfiguration) {
    useExample("compiled");
    ASSERT_TRUE(vellum::writeMsgArea(path("echo/os2").string(), os2Echo()).ok());
    const std::vector<std::string> args = documentedArguments("compiled");
    ASSERT_FALSE(args.empty());
    e2e::RunResult r = run(args);
    expectConsole("compiled", r);
    EXPECT_TRUE(fs::exists(path("SORVAN.DAT")));
    // Kept in memory because the file is deleted before the second run, which must produce the
    // same text.
    const std::string copy = readFile(path("os2.txt"));
    EXPECT_NE(copy.find("Subject: Warp 4 fixpack 6 experiences"), std::string::npos) << copy;

    // The compiled file alone runs the same configuration.
    fs::remove(path("os2.txt"));
    fs::remove(path("SORVAN.CFG"));
    r = run(args);
    expectConsole("compiled", r);
    EXPECT_EQ(readFile(path("os2.txt")), copy);
}

TEST_F(DocsExample, DailyFiles) {
    useExample("daily-files");
    const std::vector<std::string> args = documentedArguments("daily-files");
    ASSERT_FALSE(args.empty());
    auto today = message("Editor", "All", "FidoNews 43-51", "This week in FidoNet.\r");
    // Dated by the real clock, because the example selects messages by the day of the run.
    today.written = today.arrived = utcDaysBack(0);
    auto yesterday = message("Editor", "All", "FidoNews 43-50", "Last week in FidoNet.\r");
    yesterday.written = yesterday.arrived = utcDaysBack(1);
    ASSERT_TRUE(vellum::writeMsgArea(path("echo/news").string(), {yesterday, today}).ok());

    // The name is worked out both before and after the run, so that one of the two fits even when
    // the date changes in between.
    const std::string before = utcToday("news-%y%m%d.txt");
    // Dates in this test are all UTC, for the messages as for the file name; the run has to use
    // the same zone or its day could differ.
    e2e::RunResult r = run(args, {"TZ=UTC"});
    const std::string after = utcToday("news-%y%m%d.txt");
    EXPECT_EQ(r.status, 0) << r.raw;
    // The run may straddle midnight; its file carries the date it started on.
    std::string file = fs::exists(path(before)) ? before : after;
    std::string topics = readFile(path(file));
    EXPECT_NE(topics.find("Subject: FidoNews 43-51"), std::string::npos) << file << "\n" << topics;
    // Yesterday's issue is in the same area, so its absence shows that the choice by date took
    // effect.
    EXPECT_EQ(topics.find("Subject: FidoNews 43-50"), std::string::npos) << topics;
}

// The local date as %y%m%d gives it.
std::string localDate() {
    // Local time here, not UTC as in utcToday, because the archive tests set no TZ for their runs.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%y%m%d", &local);
    return text;
}

// `text` with the date of the run, `date`, shown as the documentation's
// 18 December 2026.
std::string documentedDate(std::string text, const std::string& date) {
    for (size_t at; (at = text.find(date)) != std::string::npos;) text.replace(at, date.size(), "261218");
    return text;
}

// The archive examples name the output file by the date of the run.
TEST_F(DocsExample, ArchivingInBatchMode) {
    useExample("archive-batch");
    ASSERT_TRUE(vellum::writeMsgArea(path("echo/os2").string(), os2Echo()).ok());
    // Taken before the run and compared with the date afterwards. If they differ, the output may
    // carry either date and cannot be rewritten reliably, so the test is skipped.
    const std::string date = localDate();
    e2e::RunResult r = run({});
    if (localDate() != date) GTEST_SKIP() << "the run straddled midnight";
    // The result is changed in place, since expectConsole compares what it finds in it with the
    // guide's fixed date.
    r.output = documentedDate(r.output, date);
    expectConsole("archive-batch", r);
    // The script is rewritten on disk because expectFiles reads it from there. This has to come
    // before that call.
    writeFile(path("archive.sh"), documentedDate(readFile(path("archive.sh")), date));
    EXPECT_EQ(expectFiles("archive-batch"), 1);
}

TEST_F(DocsExample, ArchivingDirectly) {
    useExample("archive-direct");
    ASSERT_TRUE(vellum::writeMsgArea(path("echo/os2").string(), os2Echo()).ok());
    // A stand-in archiver on PATH that notes its arguments and talks as
    // zip does.
    writeFile(path("bin/zip"), "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + path("zip.args").string() +
                                   "\"\necho \"  adding: ${3##*/} (deflated 40%)\"\n");
    // Without the execute permission the script could not be started as a program.
    chmod(path("bin/zip").c_str(), 0755);
    const std::string date = localDate();
    // PATH holds the scratch bin directory alone, so an installed zip cannot be picked up instead.
    // The script manages with that, as it names /bin/sh in full and otherwise uses printf and
    // echo, which are built into the shell.
    e2e::RunResult r = run({}, {"PATH=" + path("bin").string()});
    if (localDate() != date) GTEST_SKIP() << "the run straddled midnight";
    r.output = documentedDate(r.output, date);
    expectConsole("archive-direct", r);
    // The script writes one argument per line, so this checks their number and order as well: the
    // options, the archive, then the file to add. Home directory and date are put into the guide's
    // form first.
    EXPECT_EQ(documentedDate(asDocumented(readFile(path("zip.args"))), date),
              std::string("-jm\n") + kDocsHome + "/os2.zip\n" + kDocsHome + "/os2-261218.txt\n");
}

// The direct recipe on three nights, with the real zip and the clock of
// each night set by libfaketime: the archive holds every night's copy.
TEST_F(DocsExample, ArchiveRecipeKeepsEveryNight) {
    std::string faketime;
    for (const char* lib : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1", "/usr/lib/faketime/libfaketime.so.1",
                            "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1"})
        if (fs::exists(lib)) faketime = lib;
    if (faketime.empty()) GTEST_SKIP() << "libfaketime is not installed (Debian package faketime)";
    // Both tools are looked for before anything is set up, so a machine lacking one skips the test
    // instead of failing it.
    if (std::system("command -v zip >/dev/null 2>&1 && command -v unzip >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "zip or unzip is not installed";
    useExample("archive-direct");
    ASSERT_TRUE(vellum::writeMsgArea(path("echo/os2").string(), os2Echo()).ok());
    // Each night is paired with the file name its date must give: 2026-12-16 becomes
    // os2-261216.txt.
    const std::pair<const char*, const char*> nights[] = {
        {"2026-12-16", "os2-261216.txt"}, {"2026-12-17", "os2-261217.txt"}, {"2026-12-18", "os2-261218.txt"}};
    for (const auto& [night, member] : nights) {
        SCOPED_TRACE(night);
        // The "@" makes the faked clock start at the given time and run on from there, and TZ=UTC
        // keeps the date from shifting with the machine's zone. Preloading puts libfaketime ahead
        // of the AddressSanitizer runtime, which would refuse to start without
        // verify_asan_link_order=0.
        const e2e::RunResult r =
            run({"-q"}, {"LD_PRELOAD=" + faketime, std::string("FAKETIME=@") + night + " 02:10:01", "TZ=UTC",
                         "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"});
        ASSERT_EQ(r.status, 0) << r.raw;
        // With -q even the raw output has to be empty.
        EXPECT_EQ(r.raw, "");
        EXPECT_FALSE(fs::exists(path(member))) << "moved into the archive";
    }
    // unzip -Z1 prints bare member names, one to a line. The list goes to a file in the scratch
    // directory because std::system returns only a status.
    const std::string list = "cd " + e2e::quote(dir_.string()) + " && unzip -Z1 os2.zip > members.txt";
    ASSERT_EQ(std::system(list.c_str()), 0);
    // Three names in the order of the nights show that a later run adds to os2.zip and does not
    // replace it.
    EXPECT_EQ(readFile(path("members.txt")), "os2-261216.txt\nos2-261217.txt\nos2-261218.txt\n");
    for (const auto& [night, member] : nights) {
        // unzip -p writes the member's contents alone, and night.txt is overwritten on each turn.
        const std::string show = "cd " + e2e::quote(dir_.string()) + " && unzip -p os2.zip " + member + " > night.txt";
        ASSERT_EQ(std::system(show.c_str()), 0);
        EXPECT_NE(readFile(path("night.txt")).find("Subject: Warp 4 fixpack 6 experiences"), std::string::npos)
            << member;
    }
}

TEST_F(DocsExample, AllBlocks) {
    useExample("all-blocks");
    // Three areas, two echoes and a netmail area, each with a message offering or asking about a
    // sale. The subjects spell it "FOR SALE", "For sale" and "for sale", so the case of the
    // letters varies between them.
    ASSERT_TRUE(vellum::writeMsgArea(path("echo/os2").string(), os2Echo()).ok());
    ASSERT_TRUE(vellum::writeMsgArea(
                    path("echo/chat").string(),
                    {dated(message("Ann Example", "All", "For sale: 28k8 modem", "Hardly used.\r"), 17, 12, 0)})
                    .ok());
    ASSERT_TRUE(
        vellum::writeMsgArea(
            path("netmail").string(),
            {dated(message("Bob Kent", "Jan Dekker", "for sale?", "Is the modem still for sale?\r"), 17, 13, 0)})
            .ok());
    e2e::RunResult r = run({});
    expectConsole("all-blocks", r);
}

TEST_F(DocsExample, MissingBlankLine) {
    useExample("missing-blank-line");
    ASSERT_TRUE(vellum::writeMsgArea(path("echo/os2").string(), os2Echo()).ok());
    // Both areas get the same four messages, so a difference in the results comes from the
    // configuration and not from the contents.
    ASSERT_TRUE(vellum::writeMsgArea(path("echo/chat").string(), os2Echo()).ok());
    e2e::RunResult r = run({});
    expectConsole("missing-blank-line", r);
    // The example shows what a forgotten blank line does: this file must not appear, although
    // echo/os2 has messages.
    EXPECT_FALSE(fs::exists(path("os2.txt")));
}

}  // namespace
}  // namespace sorvan::docs
