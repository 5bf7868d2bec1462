// End to end: a delete-heavy run killed (SIGKILL) at random moments, many
// times over, on fresh copies of one *.MSG area or JAM base. After each kill
// every message gone from the base has a whole copy in each topic file that
// takes it, the base still reads, and a second run completes the work: the
// copies of both runs together cover every message, each copy exactly as an
// uninterrupted run writes it.
//
// The kill moments come from a fixed seed, spread over the duration of an
// uninterrupted run measured first, so that they land during the run on a
// fast machine and on a slow one (or a sanitizer build) alike.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <set>

#include "e2e_support.h"
#include "vellum/vellum.h"

namespace sorvan::e2e {
namespace {

constexpr int kMessages = 160;
// Kills per format, unless a slow run (a loaded machine, a sanitizer build)
// makes fewer of them fit the time.
constexpr int kMostKills = 25;
constexpr int kFewestKills = 6;
// What the kill rounds of one format may take, counting three uninterrupted
// runs a round: the killed run, the second run (which copies every message
// the base still holds) and the checks.
constexpr std::chrono::milliseconds kRoundsBudget{15000};

bool doomed(int n) { return n % 5 != 0; }

std::string subjectFor(int n) { return "Topic " + std::to_string(n) + (doomed(n) ? " doomed" : ""); }

// Texts of 1 to 40 lines, so that copies of all sizes fall across the
// output buffer's boundaries.
vellum::WrittenMessage numbered(int n) {
    std::string text;
    const int lines = 1 + (n * 37) % 40;
    for (int line = 1; line <= lines; ++line)
        text += "Line " + std::to_string(line) + " of message " + std::to_string(n) +
                ", long enough to fill the better part of a line.\r";
    auto m = message("Sender " + std::to_string(n % 7), "All", subjectFor(n), text);
    m.written = vellum::wallClock(2026, 12, 1, 10, n % 60, n % 59);
    return m;
}

// Every message copied into all.txt, four in five also into doomed.txt and
// then deleted, each hit logged. Paths are relative: each run directory
// holds its own area.
std::string configuration(Format format) {
    return std::string("log sorvan.log\nechoarea ") + (format == Format::Jam ? "$" : "") +
           "echo\nSL \"topic\" all.txt\nSDL \"doomed\" doomed.txt\n\n";
}

// How many lines of `log` end in `tail`.
size_t linesEndingIn(const std::string& log, const std::string& tail) {
    size_t count = 0;
    for (size_t end = log.find('\n'); end != std::string::npos; end = log.find('\n', end + 1))
        if (end >= tail.size() && log.compare(end - tail.size(), tail.size(), tail) == 0) ++count;
    return count;
}

const char* const kTopicFiles[] = {"all.txt", "doomed.txt"};

// One copy of an uninterrupted run's topic file: whose it is and where it
// ends in the file.
struct ReferenceCopy {
    std::string subject;
    std::string bytes;
    size_t end = 0;
};

std::vector<ReferenceCopy> referenceCopies(const std::string& file) {
    std::vector<ReferenceCopy> out;
    size_t end = 0;
    for (std::string& block : copyBlocks(file)) {
        end += block.size();
        out.push_back({subjectOf(block), std::move(block), end});
    }
    return out;
}

// What a read of the base finds: the subjects of its messages in number
// order, and the first message that did not read whole (a gap in *.MSG
// numbers is no damage).
struct BaseContents {
    std::vector<std::string> subjects;
    std::string problem;
};

BaseContents readBase(const Area& area) {
    BaseContents contents;
    Status status;
    auto handle = vellum::openArea(area.path().string(), area.type(), {}, &status);
    if (!handle) {
        contents.problem = "the base does not open: " + status.reason();
        return contents;
    }
    for (uint32_t n = 1; n <= handle->messageCount(); ++n) {
        auto message = handle->openMessage(n);
        if (!message && !handle->status().isCorruption()) continue;  // a gap in the numbers
        if (!message) {
            contents.problem = "message " + std::to_string(n) + " does not open: " + handle->status().reason();
            break;
        }
        vellum::MessageHeader header;
        std::string text(message->textLength(), '\0');
        if (message->readMessage(&header, 0, static_cast<uint32_t>(text.size()), text.data()) == vellum::READ_ERROR) {
            contents.problem = "message " + std::to_string(n) + " does not read: " + message->status().reason();
            break;
        }
        message->closeMessage();
        contents.subjects.push_back(header.subject);
    }
    handle->closeArea();
    return contents;
}

// Where `got` first differs from `expected`, with a little of both; empty
// when they are equal.
std::string firstDifference(const std::string& got, const std::string& expected) {
    if (got == expected) return "";
    size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
    return "at byte " + std::to_string(at) + " of " + std::to_string(got.size()) + " (expected " +
           std::to_string(expected.size()) + "): got \"" + got.substr(at, 60) + "\", expected \"" +
           expected.substr(at, 60) + "\"";
}

class CrashTest : public E2E, public testing::WithParamInterface<Format> {
protected:
    // A run directory holding a fresh copy of the pristine area and the
    // configuration.
    fs::path prepare(const std::string& name) {
        const fs::path dir = path(name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        pristine().snapshot(areaIn(dir).path());
        writeFile(dir / "SORVAN.CFG", configuration(GetParam()));
        return dir;
    }
    // The area of a run directory: the directory echo, or the JAM base echo.
    Area areaIn(const fs::path& dir) const { return Area(GetParam(), dir / "echo"); }
    Area pristine() const { return areaIn(path("pristine")); }
};

INSTANTIATE_TEST_SUITE_P(Formats, CrashTest, testing::Values(Format::Msg, Format::Jam), formatName);

TEST_P(CrashTest, KilledAtRandomMomentsNoMessageIsLost) {
    using Clock = std::chrono::steady_clock;
    std::vector<vellum::WrittenMessage> messages;
    for (int n = 1; n <= kMessages; ++n) messages.push_back(numbered(n));
    fs::create_directories(path("pristine"));
    pristine().create(messages);

    // Two uninterrupted runs: the reference copies, and the duration the
    // kill moments are drawn from (the shorter, so that they fall within
    // the later runs even when one of these two was held up).
    std::vector<Clock::duration> durations;
    std::map<std::string, std::string> reference;
    for (const char* name : {"ref", "timed"}) {
        const fs::path dir = prepare(name);
        const auto start = Clock::now();
        ASSERT_EQ(waitFor(startSorvan(dir, {"-q"}, dir / "run.out")), 0) << readFile(dir / "run.out");
        durations.push_back(Clock::now() - start);
        for (const char* file : kTopicFiles) {
            if (reference.count(file) == 0) reference[file] = readFile(dir / file);
            ASSERT_EQ(readFile(dir / file), reference[file]) << "runs on equal bases differ: " << name << " " << file;
        }
    }
    const auto runTime =
        std::chrono::duration_cast<std::chrono::microseconds>(*std::min_element(durations.begin(), durations.end()));
    const int kills = static_cast<int>(std::clamp<long long>(kRoundsBudget / (runTime * 3), kFewestKills, kMostKills));

    std::map<std::string, std::vector<ReferenceCopy>> copies;
    for (const char* file : kTopicFiles) copies[file] = referenceCopies(reference[file]);
    ASSERT_EQ(copies["all.txt"].size(), static_cast<size_t>(kMessages));
    ASSERT_EQ(copies["doomed.txt"].size(), static_cast<size_t>(kMessages / 5 * 4));
    std::vector<std::string> survivors;
    for (int n = 1; n <= kMessages; ++n)
        if (!doomed(n)) survivors.push_back(subjectFor(n));
    ASSERT_EQ(readBase(areaIn(path("ref"))).subjects, survivors);

    std::mt19937 random(15);
    long long window = runTime.count();  // microseconds a kill may wait
    long long earliest = 0;
    int midRun = 0;
    // A loaded machine can shift the moments out of the deletions; then up
    // to twice as many more rounds are run until a third of them fell in.
    int round = 0;
    for (; round < kills || (midRun < kills / 3 && round < 3 * kills); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const fs::path dir = prepare("killed");
        const Area area = areaIn(dir);
        const pid_t pid = startSorvan(dir, {"-q"}, dir / "run.out");
        ::usleep(static_cast<useconds_t>(std::uniform_int_distribution<long long>(earliest, window)(random)));
        ::kill(pid, SIGKILL);
        const int status = waitFor(pid);
        ASSERT_TRUE(status == -SIGKILL || status == 0) << status;

        // What the killed run wrote is what an uninterrupted run writes,
        // cut off at some point.
        std::map<std::string, std::string> killed;
        for (const char* file : kTopicFiles) {
            killed[file] = readFile(dir / file);
            ASSERT_EQ(reference[file].compare(0, killed[file].size(), killed[file]), 0)
                << file << " is not a prefix of the uninterrupted run's copies";
        }
        const BaseContents after = readBase(area);
        ASSERT_EQ(after.problem, "");
        const std::set<std::string> present(after.subjects.begin(), after.subjects.end());
        ASSERT_EQ(present.size(), after.subjects.size()) << "a message is listed twice";
        for (const char* file : kTopicFiles) {
            std::string lost;
            for (const ReferenceCopy& copy : copies[file])
                if (!present.count(copy.subject) && copy.end > killed[file].size()) lost += " [" + copy.subject + "]";
            EXPECT_EQ(lost, "") << "gone from the base without a whole copy in " << file;
        }
        const size_t gone = kMessages - after.subjects.size();
        // The log holds the hits of every message but the one in hand: the
        // hit of each deleted message, and of each copy made but one.
        const std::string log = readFile(dir / "sorvan.log");
        EXPECT_GE(linesEndingIn(log, ": Doomed (Deleted)"), gone) << log;
        EXPECT_GE(linesEndingIn(log, ": Topic") + 1, copyBlocks(killed["all.txt"]).size()) << log;
        if (status == -SIGKILL && gone > 0 && after.subjects.size() > survivors.size()) ++midRun;
        // A run that ended before its kill: the machine is faster now than
        // when it was measured, later kills come sooner.
        if (status == 0) window = std::max(earliest, window * 3 / 4);
        // A kill before the first deletion: the start took longer than
        // measured, later kills come later.
        if (status == -SIGKILL && gone == 0) earliest = std::min(window / 2, earliest + window / 8);

        // A second run finishes the work: it copies what is left, exactly as
        // the uninterrupted run copied it, behind what the killed run left.
        ASSERT_EQ(waitFor(startSorvan(dir, {"-q"}, dir / "second.out")), 0) << readFile(dir / "second.out");
        for (const char* file : kTopicFiles) {
            std::string expected = killed[file];
            for (const ReferenceCopy& copy : copies[file])
                if (present.count(copy.subject)) expected += copy.bytes;
            EXPECT_EQ(firstDifference(readFile(dir / file), expected), "") << file;
        }
        const BaseContents finished = readBase(area);
        EXPECT_EQ(finished.problem, "");
        EXPECT_EQ(finished.subjects, survivors);
        if (HasFailure()) return;
    }
    // The moments fell during the runs, not only before or after them.
    EXPECT_GE(midRun, kills / 3) << "of " << round << " kills; an uninterrupted run took " << runTime.count() << " us";
    std::printf("%d kills, %d during the deletions; an uninterrupted run took %lld us\n", round, midRun,
                static_cast<long long>(runTime.count()));
}

}  // namespace
}  // namespace sorvan::e2e
