// End to end: a run with several threads leaves what a run with one leaves,
// byte for byte. Seeded configurations (keywords and patterns over words
// that occur, flags D, X, N, attribute tests, shared topic files) run over
// two copies of the same seeded areas, one with --jobs=1 and one with
// --jobs=4; the console, the log, every topic file, the --new state and the
// areas themselves must come out the same, on the first night and on the
// next, after more mail came in.
#include <algorithm>
#include <regex>

#include "../common/seeded_mail.h"
#include "e2e_support.h"

namespace sorvan::e2e {
namespace {

using testing_common::Random;
using testing_common::SEEDED_WORDS;
using testing_common::seededMessage;

const char* const kPatterns[] = {"mode[mn]", "os/2.*warp", "z?modem", "net *mail", "[0-9][0-9]*", "fid+o"};

// A keyword of the vocabulary, quoted.
std::string keyword(Random& random) {
    return std::string("\"") + SEEDED_WORDS[random.below(std::size(SEEDED_WORDS))] + "\"";
}

// One topic line drawn from `random`: search fields, extra flags, an
// attribute test now and then, one to three terms, one of a few topic files.
std::string topicLine(Random& random) {
    static const char* const kFields[] = {"M", "M", "SM", "TM", "S", "STM", "F"};
    std::string flags = kFields[random.below(std::size(kFields))];
    const bool pattern = flags != "F" && random.below(5) == 0;
    if (pattern) flags += "R";
    flags += "L";
    if (random.below(3) == 0) flags += "N";
    if (random.below(7) == 0) flags += "D";
    if (random.below(10) == 0) flags += "X";
    if (random.below(6) == 0) flags += random.below(2) ? "&P" : "&~P";
    std::string line = flags;
    if (flags[0] != 'F') {
        const size_t terms = 1 + random.below(3);
        for (size_t t = 0; t < terms; ++t) {
            if (t > 0) line += random.below(2) ? " &" : " |";
            line += " " + (pattern ? std::string("\"") + kPatterns[random.below(std::size(kPatterns))] + "\""
                                   : keyword(random));
        }
    }
    if (flags.find('N') == std::string::npos) line += " topic" + std::to_string(random.below(4)) + ".txt";
    return line + "\n";
}

class JobsTest : public E2E, public testing::WithParamInterface<Format> {
protected:
    std::string areaPath(const std::string& name) const {
        return GetParam() == Format::Jam ? "$jam/" + name : "msg/" + name;
    }

    // The configuration of seed `seed`: three areas (one of a few
    // messages, which a run searches on one thread) with lines of their own.
    static std::string configuration(uint64_t seed, const std::vector<std::string>& areas) {
        Random random(seed);
        std::string text = "log sorvan.log\n";
        for (const std::string& area : areas) {
            text += "\nechoarea " + area + "\n";
            const size_t lines = 4 + random.below(10);
            for (size_t l = 0; l < lines; ++l) text += topicLine(random);
        }
        return text;
    }

    // Writes the areas of the seed under `root`; `first` numbers the
    // messages (a later night tosses more behind them).
    void writeAreas(const fs::path& root, uint64_t seed, int first, bool toss) {
        const int sizes[] = {300, 30, 260};
        const char* const names[] = {"big", "small", "mid"};
        for (int a = 0; a < 3; ++a) {
            Random random(seed * 31 + static_cast<uint64_t>(a) + static_cast<uint64_t>(first));
            std::vector<vellum::WrittenMessage> messages;
            const int count = toss ? sizes[a] / 3 : sizes[a];
            for (int n = first; n < first + count; ++n) messages.push_back(seededMessage(random, n));
            const Area area(GetParam(), root / (GetParam() == Format::Jam ? "jam" : "msg") / names[a]);
            if (!toss) fs::create_directories(area.path().parent_path());
            if (toss) area.toss(messages);
            else area.create(messages);
        }
    }

    // Everything a run left in `root`, its own directory's name replaced,
    // time stamps and the memory figure made neutral: the console, then
    // every file by name.
    static std::map<std::string, std::string> outcome(const fs::path& root, int status, const std::string& console) {
        static const std::regex stamp("(.) [0-9]{2} [A-Z][a-z]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} SRVN ");
        static const std::regex memory("Available memory: [0-9]+");
        auto neutral = [&](std::string text) {
            for (size_t at = text.find(root.string()); at != std::string::npos; at = text.find(root.string(), at))
                text.replace(at, root.string().size(), "<root>");
            text = std::regex_replace(text, stamp, "$1 TS SRVN ");
            return std::regex_replace(text, memory, "Available memory: N");
        };
        std::map<std::string, std::string> out;
        out["(status)"] = std::to_string(status);
        out["(console)"] = neutral(console);
        for (const auto& [name, bytes] : snapshot(root).bytes)
            // The lock file holds the pid of the run.
            if (name != ".out" && name != "SORVAN.lck") out[name] = neutral(bytes);
        return out;
    }

    // Runs in `root`, moved to one place for the run: the state file
    // holds the areas' absolute paths.
    std::map<std::string, std::string> runIn(const fs::path& root, const std::string& jobs) {
        const fs::path place = path("run");
        fs::rename(root, place);
        const pid_t pid = startSorvan(place, {"--new", jobs}, place / ".out");
        const int status = waitFor(pid);
        auto result = outcome(place, status, readFile(place / ".out"));
        fs::rename(place, root);
        return result;
    }

    // The names whose contents differ, each with the first line that
    // differs (the files are large: a whole diff would drown the report).
    static std::string differences(const std::map<std::string, std::string>& a,
                                   const std::map<std::string, std::string>& b) {
        std::string out;
        for (const auto& [name, bytes] : a) {
            const auto other = b.find(name);
            if (other == b.end()) {
                out += name + ": only with one thread\n";
                continue;
            }
            if (other->second == bytes) continue;
            const auto at = std::mismatch(bytes.begin(), bytes.end(), other->second.begin(), other->second.end());
            const size_t offset = static_cast<size_t>(at.first - bytes.begin());
            const size_t line = bytes.rfind('\n', offset == 0 ? 0 : offset - 1);
            const size_t from = line == std::string::npos ? 0 : line + 1;
            out += name + " differs at byte " + std::to_string(offset) + ": `" + bytes.substr(from, 100) + "' / `" +
                   other->second.substr(from, 100) + "'\n";
        }
        for (const auto& entry : b)
            if (!a.count(entry.first)) out += entry.first + ": only with several threads\n";
        return out;
    }
};

TEST_P(JobsTest, SeededConfigurationsLeaveWhatOneThreadLeaves) {
    const std::vector<std::string> areas = {areaPath("big"), areaPath("small"), areaPath("mid")};
    int nightsThatDeleted = 0;
    for (uint64_t seed = 1; seed <= 5; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const fs::path one = path("jobs1-" + std::to_string(seed)), four = path("jobs4-" + std::to_string(seed));
        // The areas are written once and copied: a base holds the time it
        // was made.
        fs::create_directories(one);
        writeFile(one / "SORVAN.CFG", configuration(seed, areas));
        writeAreas(one, seed, 1, false);
        fs::copy(one, four, fs::copy_options::recursive);
        // The first night, then more mail and the next night (the areas of
        // both runs are the same after the first: tossed into one, copied).
        for (int night = 0; night < 2; ++night) {
            SCOPED_TRACE("night " + std::to_string(night));
            if (night == 1) {
                writeAreas(one, seed, 1000, true);
                const fs::path areasOf = GetParam() == Format::Jam ? "jam" : "msg";
                fs::remove_all(four / areasOf);
                fs::copy(one / areasOf, four / areasOf, fs::copy_options::recursive);
            }
            const auto alone = runIn(one, "--jobs=1");
            const auto many = runIn(four, "--jobs=4");
            EXPECT_EQ(differences(alone, many), "");
            // What was compared holds a summary, hits, copies and a log.
            const std::string& console = alone.at("(console)");
            EXPECT_NE(console.find("Messages examined: "), std::string::npos) << console;
            EXPECT_EQ(console.find("Copies written: 0\n"), std::string::npos) << console;
            if (console.find("Messages deleted: 0\n") == std::string::npos) ++nightsThatDeleted;
            ASSERT_TRUE(alone.count("sorvan.log"));
            EXPECT_NE(alone.at("sorvan.log").find("Found in #"), std::string::npos);
        }
        fs::remove_all(one);
        fs::remove_all(four);
    }
    EXPECT_GE(nightsThatDeleted, 5);
}

INSTANTIATE_TEST_SUITE_P(Formats, JobsTest, testing::Values(Format::Msg, Format::Jam), formatName);

}  // namespace
}  // namespace sorvan::e2e
