// The crashmail set-up of examples/crashmail: packets tossed by crashmail
// with that crashmail.prefs land in the JAM and *.MSG areas that the
// sorvan.cfg beside it scans, and nightly --new runs copy each message
// once. The paths of the example live in a scratch directory. Skipped
// where the tosser is not installed.
#include "../common/crashmail.h"
#include "shell.h"

namespace sorvan::doctest {
namespace {

// Short names keep the scratch paths within what crashmail takes.
class Crashmail : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        const std::string missing = testing_common::missingCrashmailTool();
        if (!missing.empty()) GTEST_SKIP() << missing << " is not installed; the crashmail example is not tested";
        for (const char* d : {"etc", "pkt", "spool/inbound", "spool/outbound", "spool/tmp", "spool/msg", "spool/jam",
                              "lib/topics", "log"})
            fs::create_directories(dir_ / d);
        for (const char* name : {"crashmail.prefs", "sorvan.cfg"})
            writeFile(dir_ / "etc" / name, local(sourceFile(std::string("examples/crashmail/") + name)));
    }
    // The example's paths, moved into the scratch directory.
    std::string local(std::string text) const {
        const std::pair<std::string, std::string> moves[] = {
            {"/etc/fido", "etc"}, {"/var/spool/fido", "spool"}, {"/var/lib/fido", "lib"}, {"/var/log/fido", "log"}};
        for (const auto& [from, to] : moves) {
            const std::string there = (dir_ / to).string();
            for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += there.size())
                text.replace(at, from.size(), there);
        }
        return text;
    }
    // A packet from the uplink into the inbound, written at `when` (UTC).
    void post(const std::string& from, const std::string& to, const std::string& toAddr, const std::string& subject,
              const std::string& area, const std::string& text, const std::string& when) {
        writeFile(dir_ / "text.txt", text);
        std::string command = "faketime -f " + shellQuote(when) + " crashwrite DIR spool/inbound FROMNAME " +
                              shellQuote(from) + " FROMADDR 2:200/1 TONAME " + shellQuote(to) + " SUBJECT " +
                              shellQuote(subject) + " TEXT text.txt";
        if (!toAddr.empty()) command += " TOADDR " + toAddr;
        if (!area.empty()) command += " AREA " + area + " ORIGIN 'Test BBS'";
        CommandResult r = runShell("TZ=UTC " + command, dir_);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    // The toss as the example's comment gives it, then the nightly run as
    // its cron line does.
    void night(const std::string& when) {
        CommandResult toss =
            runShell("TZ=UTC faketime -f " + shellQuote(when) + " crashmail SETTINGS etc/crashmail.prefs TOSS", dir_);
        ASSERT_EQ(toss.status, 0) << toss.out << toss.err;
        CommandResult run = runShell("cd etc && TZ=UTC " + shellQuote(SORVAN_BINARY) + " -q --new -c sorvan.cfg", dir_);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
    }
    std::string topic(const std::string& name) { return readFile(dir_ / "lib/topics" / name); }
};

// A copy in a topic file: the three header lines (the right-hand column
// starts at column 49), the text and the divider.
std::string copy(const std::string& from, const std::string& area, const std::string& to, const std::string& when,
                 const std::string& subject, const std::string& attributes, const std::string& text) {
    auto line = [](std::string left, const std::string& right) {
        left.resize(48, ' ');
        return left + right + "\n";
    };
    return line("From:    " + from, "Area: " + area) + line("To:      " + to, when) +
           line("Subject: " + subject, attributes) + "\n" + text + "\n\n" + std::string(79, '-') + "\n\n";
}

TEST_F(Crashmail, TossedAndCopiedOnce) {
    post("Bob Tanner", "Sysop", "2:200/100", "Points for my BBS", "", "Hello sysop, can I get a point?\n",
         "2026-12-17 21:05:00");
    post("Jane Roe", "All", "", "Warp 4 fixpack", "OS2", "Fixpack 17 is out.\n", "2026-12-17 21:06:00");
    post("Jim Beam", "All", "", "Old cars", "FIDOTALK", "My 1972 Volvo still runs.\n", "2026-12-17 21:07:00");
    post("Sue Hartmann", "All", "", "Courier drops carrier", "MODEMS", "Set ATS19=0.\n", "2026-12-17 21:08:00");
    night("2026-12-18 03:00:00");

    const std::string sysop = copy("Bob Tanner (2:200/1)", "Netmail - (2)", "Sysop (2:200/100)", "17 Dec 2026 21:05:00",
                                   "Points for my BBS", "Pvt Sent ", "Hello sysop, can I get a point?\n");
    const std::string os2 = copy("Jane Roe", "OS/2 Echo - (2)", "All", "17 Dec 2026 21:06:00", "Warp 4 fixpack",
                                 "Sent ", "Fixpack 17 is out.\n");
    const std::string cars = copy("Jim Beam", "Fido Chat - (1)", "All", "17 Dec 2026 21:07:00", "Old cars", "Sent ",
                                  "My 1972 Volvo still runs.\n");
    const std::string courier = copy("Sue Hartmann", "Modem Talk - (1)", "All", "17 Dec 2026 21:08:00",
                                     "Courier drops carrier", "Sent ", "Set ATS19=0.\n");
    EXPECT_EQ(topic("sysop.txt"), sysop);
    EXPECT_EQ(topic("os2.txt"), os2);
    EXPECT_EQ(topic("cars.txt"), cars);
    EXPECT_EQ(topic("modems.txt"), courier);
    EXPECT_FALSE(fs::exists(dir_ / "lib/topics/forsale.txt"));

    // The next night: only what was tossed since is copied.
    post("Linda Moss", "All", "", "FOR SALE: 14.4 modem", "MODEMS", "Supra 14.4, $25.\n", "2026-12-18 19:30:00");
    post("Jane Roe", "All", "", "Nothing new", "OS2", "Quiet here.\n", "2026-12-18 19:31:00");
    night("2026-12-19 03:00:00");
    auto sale = [](const std::string& area) {
        return copy("Linda Moss", area, "All", "18 Dec 2026 19:30:00", "FOR SALE: 14.4 modem", "Sent ",
                    "Supra 14.4, $25.\n");
    };
    EXPECT_EQ(topic("modems.txt"), courier + sale("Modem Talk - (2)"));
    EXPECT_EQ(topic("forsale.txt"), sale("Modem Talk - (2)"));
    EXPECT_EQ(topic("os2.txt"), os2);
    EXPECT_EQ(topic("sysop.txt"), sysop);
    EXPECT_EQ(topic("cars.txt"), cars);

    // The log of the example, where the logrotate file looks for it, holds
    // both nights.
    const std::string log = readFile(dir_ / "log/sorvan.log");
    size_t begins = 0;
    for (size_t at = log.find("SRVN begin, Sorvan v1.11"); at != std::string::npos;
         at = log.find("SRVN begin, Sorvan v1.11", at + 1))
        ++begins;
    EXPECT_EQ(begins, 2u) << log;
    EXPECT_NE(sourceFile("dist/sorvan.logrotate").find("\n/var/log/fido/sorvan.log {\n"), std::string::npos);
}

}  // namespace
}  // namespace sorvan::doctest
