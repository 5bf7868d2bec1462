// End to end: the real binary on real *.MSG and JAM areas.
#include <sys/stat.h>

#include <ctime>

#include "e2e_support.h"
#include "vellum/vellum.h"

namespace sorvan::e2e {
namespace {

// Closes a topic file copy: the expectations below put it after the text's trailing blank lines
// and follow it with one empty line.
const std::string kDivider = std::string(79, '-');

// Lines end in CR, as message texts are stored. The AREA: line and the \x01 control line do not
// reach the expected copy, while the tear line, the Origin line and SEEN-BY do, so the example
// covers both kinds.
const char* const kExampleText =
    "AREA:OS2\r"
    "\x01MSGID: 2:250/101 12345678\r"
    "Hello All,\r"
    "\r"
    "This is a test of the topic output layout, with a line that is long enough to be wrapped by the writer.\r"
    "\r"
    "--- GoldED\r"
    " * Origin: The Test BBS (2:250/101)\r"
    "SEEN-BY: 250/101 102\r";

TEST_F(E2E, WorkedExampleIsCopiedByteForByte) {
    // Eleven fillers push the real message to number 12, which then has to appear both in the
    // console's "#12" and in the copy's "(12)".
    std::vector<vellum::WrittenMessage> messages;
    for (int i = 1; i <= 11; ++i) messages.push_back(message("Filler", "All", "Filler " + std::to_string(i), "x\r"));
    auto m = message("John Smith", "All", "Re: OS/2 and message bases", kExampleText);
    // Both bits show up as "Pvt Kill " at the end of the copy's Subject line. The Kill bit by
    // itself deletes nothing here: the summary expects 0 messages deleted.
    m.attribute = 0x0001 | 0x0080;  // Pvt, Kill
    messages.push_back(m);
    ASSERT_TRUE(vellum::writeMsgArea(path("echo/os2").string(), messages).ok());
    writeFile(path("SORVAN.CFG"),
              "; the worked example\n"
              "echoarea echo/os2 \"OS/2 Echo\"\n"
              "SL \"message bases\" os2.txt\n");

    RunResult r = run({});
    EXPECT_EQ(r.status, 0) << r.raw;
    const std::string area = path("echo/os2").string();
    // The whole console text is compared, so an added, dropped or reordered line fails the test. N
    // stands where the memory figure would differ from machine to machine. The hit is reported by
    // its search text with capitals, "message bases" becoming "Message Bases", not by the
    // message's subject.
    EXPECT_EQ(r.output,
              "+ TS SRVN begin, Sorvan v1.11\n"
              "# TS SRVN Available memory: N\n"
              ": TS SRVN Processing area " +
                  area +
                  "\n"
                  "# TS SRVN Found in #12: Message Bases\n"
                  "# TS SRVN Areas scanned: 1\n"
                  "# TS SRVN Messages examined: 12\n"
                  "# TS SRVN Hits: 1\n"
                  "# TS SRVN Copies written: 1\n"
                  "# TS SRVN Messages deleted: 0\n"
                  "# TS SRVN Archiver runs: 0\n"
                  "# TS SRVN Errors: 0\n"
                  "# TS SRVN Topic file " +
                  path("os2.txt").string() +
                  ": 1 copied, 0 deleted\n"
                  "+ TS SRVN end, Sorvan v1.11\n\n");
    // The long line breaks at a word and keeps the space before the break. "to" ends in column 77
    // and the space takes column 78, so "be" would have run on to column 80; it starts the next
    // line instead.
    EXPECT_EQ(readFile(path("os2.txt")),
              "From:    John Smith                             Area: OS/2 Echo - (12)\n"
              "To:      All                                     5 Mar 1994 13:07:42\n"
              "Subject: Re: OS/2 and message bases             Pvt Kill \n"
              "\n"
              "Hello All,\n"
              "\n"
              "This is a test of the topic output layout, with a line that is long enough to \n"
              "be wrapped by the writer.\n"
              "\n"
              "--- GoldED\n"
              " * Origin: The Test BBS (2:250/101)\n"
              "SEEN-BY: 250/101 102\n"
              "\n"
              "\n" +
                  kDivider + "\n\n");
}

TEST_F(E2E, JamDeletionRescansTheSameNumber) {
    // Messages 2 and 3 both match and are neighbours, so a scan that stepped past the message
    // following a deletion would miss "For sale: car". Message 5 has its word in capitals and must
    // match "sale" too.
    std::vector<vellum::WrittenMessage> messages = {
        message("Ann", "All", "Hello", "Hello there\r"),     message("Bob", "All", "For sale: modem", "A modem\r"),
        message("Cid", "All", "For sale: car", "A car\r"),   message("Dee", "All", "Meeting", "Tuesday\r"),
        message("Eve", "All", "FOR SALE: disk", "A disk\r"),
    };
    ASSERT_TRUE(vellum::writeJamBase(path("jam/fido").string(), messages).ok());
    writeFile(path("SORVAN.CFG"),
              "echoarea $jam/fido\n"
              "SDL \"sale\" sales.txt\n");

    RunResult r = run({});
    EXPECT_EQ(r.status, 0) << r.raw;
    // The numbers are positions in the base as it was written. Counted after each deletion, the
    // car would be #2 and the disk #3 instead.
    EXPECT_NE(r.output.find("# TS SRVN Found in #2: Sale (Deleted)\n"
                            "# TS SRVN Found in #3: Sale (Deleted)\n"
                            "# TS SRVN Found in #5: Sale (Deleted)\n"),
              std::string::npos)
        << r.output;

    // Three copies, in scan order, and the three messages are gone.
    std::string topics = readFile(path("sales.txt"));
    size_t modem = topics.find("Subject: For sale: modem");
    size_t car = topics.find("Subject: For sale: car");
    size_t disk = topics.find("Subject: FOR SALE: disk");
    ASSERT_NE(modem, std::string::npos) << topics;
    EXPECT_LT(modem, car);
    EXPECT_LT(car, disk);
    // rfind with position 0 can only match at the very start, so this tests a prefix. The echoarea
    // line gives no description, and the From line ends after the padded name, without the Area
    // part seen in the worked example.
    EXPECT_EQ(topics.rfind("From:    Bob                                    \n", 0), 0u) << topics;

    // The base is opened afresh through the library, so the check rests on what the run left on
    // disk and not on its console text. The two survivors, written as 1 and 4, are now numbered 1
    // and 2.
    auto area = vellum::openArea(path("jam/fido").string(), vellum::TYPE_JAM);
    ASSERT_TRUE(area);
    ASSERT_EQ(area->messageCount(), 2u);
    const char* expected[] = {"Hello", "Meeting"};
    for (uint32_t n = 1; n <= 2; ++n) {
        auto msg = area->openMessage(n);
        ASSERT_TRUE(msg);
        vellum::MessageHeader header;
        // Zero length and a null buffer ask for no text; the header is enough to tell which
        // message this is.
        ASSERT_NE(msg->readMessage(&header, 0, 0, nullptr), vellum::READ_ERROR);
        EXPECT_STREQ(header.subject, expected[n - 1]);
        msg->closeMessage();
    }
    area->closeArea();
}

// A text with LF line ends that starts with a control line: the copy holds
// the body before the delete line removes the message.
TEST_F(E2E, LfOnlyTextAfterAControlLineIsCopiedWhole) {
    ASSERT_TRUE(vellum::writeMsgArea(path("net").string(),
                                     {message("Sysop", "You", "Move me", "\x01MSGID: 1:2/3 1\nKeep this body\n")})
                    .ok());
    writeFile(path("SORVAN.CFG"),
              "netarea net\n"
              "SD \"move\" moved.txt\n");
    RunResult r = run({});
    EXPECT_EQ(r.status, 0) << r.raw;
    // The blank line that ends the copy's header must be followed directly by the body. If LF did
    // not end a line, the whole text would count as one control line and the body would be lost,
    // just before the message itself is deleted.
    EXPECT_NE(readFile(path("moved.txt")).find("\n\nKeep this body\n"), std::string::npos)
        << readFile(path("moved.txt"));
    EXPECT_FALSE(fs::exists(path("net/1.msg")));
}

// An area path with date conversions names its area once expanded: no
// false "does not exist", and the expanded area is scanned.
TEST_F(E2E, DateConvertedAreaPathIsCheckedOnceExpanded) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900, so 124 gives "2024", the form %Y expands to.
    const std::string year = std::to_string(1900 + local.tm_year);
    ASSERT_TRUE(vellum::writeMsgArea(path("echo/" + year).string(), {message("A", "All", "dated", "Body\r")}).ok());
    // Only the first area exists under its expanded name. The second is there to show that the
    // check still reports an area that is really missing, and names it by the expanded path.
    writeFile(path("SORVAN.CFG"), "echoarea echo/%Y\nSL \"dated\" out.txt\n\nechoarea gone/%Y\n");
    RunResult r = run({});
    // The missing area makes the status 6 but does not stop the run: the hit in the first area is
    // still expected below.
    EXPECT_EQ(r.status, 6) << r.raw;
    EXPECT_EQ(r.output.find("echo/%Y"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Message area `" + path("echo/" + year).string()), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Error!  Message area `" + path("gone/" + year).string() + "' does not exist!\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("Found in #1: Dated"), std::string::npos) << r.output;
}

TEST_F(E2E, JamMessagesOutsideTheFilesAreEachReported) {
    std::vector<vellum::WrittenMessage> messages;
    // The texts differ in their letter but not in length, 101 characters each, so half of the .jdt
    // ends between messages 2 and 3.
    for (int i = 1; i <= 4; ++i)
        messages.push_back(message("Ann", "All", "Note " + std::to_string(i), std::string(100, 'a' + i) + "\r"));
    ASSERT_TRUE(vellum::writeJamBase(path("jam/fido").string(), messages).ok());
    // The .jdt cut in half: the texts of messages 3 and 4 lie outside it.
    fs::resize_file(path("jam/fido.jdt"), fs::file_size(path("jam/fido.jdt")) / 2);
    writeFile(path("SORVAN.CFG"), "echoarea $jam/fido\nSL \"note\" notes.txt\n");

    RunResult r = run({});
    EXPECT_EQ(r.status, 6) << r.raw;
    // The lines must follow each other directly: a failed read of message 3 neither ends the scan
    // nor hides the failure of message 4.
    EXPECT_NE(r.output.find("# TS SRVN Found in #1: Note\n"
                            "# TS SRVN Found in #2: Note\n"
                            "! TS SRVN Error reading msghdr#3 (text outside the .jdt)\n"
                            "! TS SRVN Error reading msghdr#4 (text outside the .jdt)\n"),
              std::string::npos)
        << r.output;
}

TEST_F(E2E, JamIndexLargerThanItsHeadersCanHoldIsADamagedBase) {
    ASSERT_TRUE(vellum::writeJamBase(path("jam/fido").string(), {message("Ann", "All", "Note", "text\r")}).ok());
    // A sparse index of 256 MiB: 32 million records of zeros, each naming a
    // header the .jhr cannot hold.
    fs::resize_file(path("jam/fido.jdx"), 256u << 20);
    // The library is asked first, then the run. The same reason text must come back from openArea
    // and appear in brackets in the console's error line.
    Status why;
    EXPECT_EQ(vellum::openArea(path("jam/fido").string(), vellum::TYPE_JAM, {}, &why), nullptr);
    EXPECT_EQ(why.reason(), "the index names more messages than the .jhr can hold");
    writeFile(path("SORVAN.CFG"), "echoarea $jam/fido\nSL \"note\" notes.txt\n");
    RunResult r = run({});
    EXPECT_EQ(r.status, 6) << r.raw;
    EXPECT_NE(r.output.find("! TS SRVN Error opening message area `$" + path("jam/fido").string() +
                            "'! (the index names more messages than the .jhr can hold)\n"),
              std::string::npos)
        << r.output;
}

// A netmail copy shows the zones and points of the kludge lines, whether
// the line searches the text or only the header.
TEST_F(E2E, NetmailCopiesShowTheKludgeAddresses) {
    // INTL names the destination first and the origin second; FMPT and TOPT add the points, giving
    // 1:123/456.7 and 2:200/100.3. The literal is split after \x01 because F is a hex digit:
    // "\x01FMPT" would be read as the escape \x01F followed by "MPT".
    auto routed = message("Jim Beam", "Sysop", "Route me",
                          "\x01INTL 2:200/100 1:123/456\r\x01"
                          "FMPT 7\r\x01TOPT 3\rPlease route.\r");
    routed.orig = {1, 123, 456, 7};
    routed.dest = {2, 200, 100, 3};
    // The kludge lines themselves are not copied; their addresses appear in the From and To lines
    // instead.
    const std::string copy =
        "From:    Jim Beam (1:123/456.7)                 \n"
        "To:      Sysop (2:200/100.3)                     5 Mar 1994 13:07:42\n"
        "Subject: Route me\n\n"
        "Please route.\n\n\n" +
        kDivider + "\n\n";
    // "sysop" occurs only in the To name, "please" only in the text and "beam" only in the From
    // name, so the hit comes from a different place each time. The last case adds a text search
    // that finds nothing, which must not change the copy made by the other line.
    for (const char* line : {"S \"route\" out.txt", "T \"sysop\" out.txt", "M \"please\" out.txt",
                             "ST \"beam\" out.txt\nM \"nothing\" other.txt"}) {
        SCOPED_TRACE(line);
        // Each case needs a new area and no old topic file, because copies are appended and one
        // left from the previous case would break the exact comparison.
        fs::remove_all(path("net"));
        fs::remove(path("out.txt"));
        ASSERT_TRUE(vellum::writeMsgArea(path("net").string(),
                                         {message("A", "B", "filler", "x\r"), routed, message("C", "D", "last", "y\r")})
                        .ok());
        writeFile(path("SORVAN.CFG"), std::string("netarea net\n") + line + "\n");
        RunResult r = run({});
        EXPECT_EQ(r.status, 0) << r.raw;
        EXPECT_EQ(readFile(path("out.txt")), copy);
    }
}

// A device where the topic file belongs takes no copy: the run ends as on
// a full disk, and the message stays.
TEST_F(E2E, ADeviceAsTopicFileKeepsTheMessage) {
    ASSERT_TRUE(vellum::writeMsgArea(path("net").string(), {message("Sysop", "You", "Delete me", "Body\r")}).ok());
    // Writes to /dev/full fail with "no space left", but the expected error is about the kind of
    // file, so the refusal does not depend on a write failing. SD would delete the message after
    // copying it, which must not happen without a copy.
    writeFile(path("SORVAN.CFG"),
              "netarea net\n"
              "SD \"delete\" /dev/full\n");
    RunResult r = run({});
    EXPECT_EQ(r.status, 4) << r.raw;
    EXPECT_NE(r.output.find("! TS SRVN `/dev/full' is not a regular file\n"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::exists(path("net/1.msg")));
}

TEST_F(E2E, FatalErrorInsidePassReachesTheLog) {
    ASSERT_TRUE(vellum::writeMsgArea(path("net").string(), {message("Sysop", "You", "Hit", "Body\r")}).ok());
    // nodir is never created, so opening the topic file fails once the hit is found, when the log
    // and the batch file are already in use.
    writeFile(path("SORVAN.CFG"),
              "log sorvan.log\n"
              "arcbatch arc.bat\n"
              "netarea net\n"
              "S \"hit\" nodir/out.txt\n");
    RunResult r = run({});
    EXPECT_EQ(r.status, 4) << r.raw;
    const std::string expectedError =
        "! TS SRVN Error opening output file `" + path("nodir/out.txt").string() + "': No such file or directory!\n";
    // The end line follows the error directly, with no summary between them.
    EXPECT_NE(r.output.find(expectedError + "+ TS SRVN end, Sorvan v1.11\n\n"), std::string::npos) << r.output;
    std::string log = normalise(readFile(path("sorvan.log")));
    const std::string end = "+ TS SRVN end, Sorvan v1.11\n\n";
    // The sizes are unsigned, so the subtraction in the next check would wrap around for a shorter
    // log; the assertion stops the test before that.
    ASSERT_GE(log.size(), end.size()) << log;
    EXPECT_EQ(log.substr(log.size() - end.size()), end) << log;
    // The batch file of a run that failed is removed.
    EXPECT_FALSE(fs::exists(path("arc.bat")));
}

// Local calendar date `daysBack` days before now, as wall-clock seconds.
std::time_t localDaysBack(int daysBack, int hour) {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    // The day may become zero or negative; mktime carries it into the month before, so 1 March
    // less one day gives the last day of February.
    t.tm_mday -= daysBack;
    // Noon keeps the date right when the clocks change between the two days, since an hour either
    // way stays within the same day. A tm_isdst of -1 lets mktime work out whether summer time
    // applies.
    t.tm_hour = 12;
    t.tm_isdst = -1;
    std::time_t shifted = std::mktime(&t);
    localtime_r(&shifted, &t);
    return vellum::wallClock(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, hour, 30, 0);
}

TEST_F(E2E, DateWindowsSelectByArrival) {
    auto today = message("A", "All", "arrived today", "x\r");
    // Today's message arrives at 00:30 and yesterday's at 23:30, an hour apart on different dates.
    // A window of the last 24 hours instead of calendar days would mix them up.
    today.arrived = localDaysBack(0, 0);
    auto yesterday = message("B", "All", "arrived yesterday", "x\r");
    yesterday.arrived = localDaysBack(1, 23);
    auto older = message("C", "All", "arrived earlier", "x\r");
    older.arrived = localDaysBack(2, 12);
    ASSERT_TRUE(vellum::writeMsgArea(path("echo").string(), {today, yesterday, older}).ok());
    writeFile(path("SORVAN.CFG"),
              "echoarea echo\n"
              "SLN \"arrived\"\n");

    struct Case {
        const char* option;
        std::string hits;
    } cases[] = {
        {"/A", "# TS SRVN Found in #1: Arrived\n# TS SRVN Found in #2: Arrived\n# TS SRVN Found in #3: Arrived\n"},
        {"/T", "# TS SRVN Found in #1: Arrived\n"},
        {"/Y", "# TS SRVN Found in #2: Arrived\n"},
    };
    // The three runs share one area, so the configured line must not delete: /Y still has to find
    // message 2 after two earlier runs.
    for (const auto& c : cases) {
        RunResult r = run({c.option});
        EXPECT_EQ(r.status, 0) << r.raw;
        std::string hits;
        size_t pos = 0;
        // Collects the hit lines with their newlines, in output order, and resumes at the end of
        // each. Comparing the joined text also catches a hit that should not be there.
        while ((pos = r.output.find("# TS SRVN Found", pos)) != std::string::npos) {
            size_t end = r.output.find('\n', pos);
            hits += r.output.substr(pos, end - pos + 1);
            pos = end;
        }
        EXPECT_EQ(hits, c.hits) << c.option;
    }
}

TEST_F(E2E, DateDumpShowsEveryHeaderRead) {
    // Neither the pattern "nothing" nor the /T window, with an arrival in 2001, selects this
    // message, yet its dates must still be dumped.
    auto m = message("A", "All", "dated", "x\r");
    m.written = vellum::wallClock(2001, 2, 3, 4, 5, 6);
    m.arrived = vellum::wallClock(2001, 2, 4, 7, 8, 10);
    ASSERT_TRUE(vellum::writeMsgArea(path("echo").string(), {m}).ok());
    writeFile(path("SORVAN.CFG"), "echoarea echo\nSN \"nothing\"\n");
    RunResult r = run({"/D", "/T"});
    EXPECT_EQ(r.status, 0) << r.raw;
    // Printed at once, right after the banner.
    EXPECT_EQ(r.output.find("Date debugging mode on!\n\n+ TS SRVN begin"), 0u) << r.output;
    // The differing values show a mix-up of fields: the first two lines give month-day-year, so 3
    // February is 02-03-2001, while the ASCII stamp puts the day first, 03 Feb 01.
    EXPECT_NE(r.output.find("\nMsg #1   : Date written: 04:05:06  02-03-2001\n"
                            "           Date arrived: 07:08:10  02-04-2001\n"
                            "            ASCII stamp: 03 Feb 01  04:05:06\n\n"),
              std::string::npos)
        << r.output;
}

}  // namespace
}  // namespace sorvan::e2e
