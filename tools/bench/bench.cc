// The benchmark run behind `make bench`: builds the corpus (once per size),
// writes the benchmark configurations, runs each job and its baseline in
// alternation for several rounds and prints a table of medians, ratios and
// peak resident memory.
//
//   sorvan_bench --sorvan PATH --dir DIR [--messages N] [--rounds R]
#include <dirent.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/corpus.h"
#include "support/coding.h"
#include "vellum/jam_format.h"
#include "vellum/msg_format.h"

namespace {

namespace fs = std::filesystem;
using sorvan::Bytes;
using sorvan::decodeFixed32;

constexpr uint64_t kSeed = 1994;

struct Measure {
    double seconds = 0;
    double peakMegabytes = 0;
    int status = 0;
};

// Runs `child` in a forked process; its wall time and peak RSS.
Measure measureChild(const std::function<int()>& child) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) _exit(child());
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    Measure m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return m;
}

// Runs a program in `dir` with its output thrown away; its wall time and
// peak RSS. posix_spawn starts it without a copy of this process, so the
// peak is the program's own.
Measure measureProgram(const std::string& dir, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    // Standard output goes to a file: GNU grep stops at the first match
    // when it writes to /dev/null.
    posix_spawn_file_actions_addopen(&actions, 1, "bench-output.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Measure m;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        m.status = 127;
        return m;
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    posix_spawn_file_actions_destroy(&actions);
    return m;
}

// The read floors: what reading the base costs without any work on it.
constexpr size_t kBlock = 1 << 20;

uint64_t readWhole(const std::string& path, std::vector<char>& buffer) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return 0;
    uint64_t total = 0;
    for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<uint64_t>(n);
    close(fd);
    return total;
}

// Every file of the JAM base read once in large blocks.
int jamReadFloor(const std::string& base) {
    std::vector<char> buffer(kBlock);
    uint64_t total = 0;
    for (const char* ext : {".jdx", ".jhr", ".jdt"}) total += readWhole(base + ext, buffer);
    return total > 0 ? 0 : 1;
}

// The .jhr read in large blocks and every message header's subfields
// walked; nothing else.
int jamHeaderWalk(const std::string& base) {
    using namespace sorvan::vellum::jamfmt;
    std::vector<uint8_t> jhr;
    {
        std::ifstream in(base + ".jhr", std::ios::binary);
        jhr.assign(std::istreambuf_iterator<char>(in), {});
    }
    Bytes data(jhr);
    uint64_t subjects = 0;
    size_t pos = FIXED_HEADER_SIZE;
    while (pos + MESSAGE_HEADER_SIZE <= data.size()) {
        if (decodeFixed32(data, pos + MH_SIGNATURE) != SIGNATURE) return 1;
        const uint32_t length = decodeFixed32(data, pos + MH_SUBFIELD_LEN);
        size_t field = pos + MESSAGE_HEADER_SIZE;
        const size_t end = std::min(data.size(), field + length);
        while (field + SUBFIELD_HEAD_SIZE <= end) {
            subjects += sorvan::decodeFixed16(data, field) == SF_SUBJECT;
            field += SUBFIELD_HEAD_SIZE + decodeFixed32(data, field + 4);
        }
        pos = end;
    }
    return subjects > 0 ? 0 : 1;
}

std::vector<std::string> msgFiles(const std::string& dir) {
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::strstr(e->d_name, ".msg")) files.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    return files;
}

// Every *.MSG file opened and read whole once.
int msgReadFloor(const std::string& dir) {
    std::vector<char> buffer(1 << 16);
    uint64_t total = 0;
    for (const auto& f : msgFiles(dir)) total += readWhole(f, buffer);
    return total > 0 ? 0 : 1;
}

// Every *.MSG file opened and its 190-byte header read.
int msgHeaderWalk(const std::string& dir) {
    char header[sorvan::vellum::msgfmt::HEADER_SIZE];
    uint64_t total = 0;
    for (const auto& f : msgFiles(dir)) {
        const int fd = open(f.c_str(), O_RDONLY);
        if (fd < 0) continue;
        if (read(fd, header, sizeof header) == static_cast<ssize_t>(sizeof header)) ++total;
        close(fd);
    }
    return total > 0 ? 0 : 1;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// One benchmark configuration: `lines` topic lines for one area.
void writeConfig(const fs::path& path, const std::string& area, const std::vector<std::string>& lines) {
    std::ofstream out(path, std::ios::binary);
    out << "echoarea " << area << " \"Bench\"\n";
    for (const auto& l : lines) out << l << "\n";
}

std::vector<std::string> keywordLines(const std::string& flags, const std::vector<std::string>& words, size_t n) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < n; ++i) lines.push_back(flags + " " + quoted(words[i]) + " out.txt");
    return lines;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

// A job runs a program (the peak RSS is its own) or a function in a forked
// child (a read floor; its peak includes this process and is not shown).
struct Job {
    Job(std::string n, std::function<Measure()> r, bool own) : name(std::move(n)), run(std::move(r)), ownPeak(own) {}
    std::string name;
    std::function<Measure()> run;
    bool ownPeak;
    std::vector<double> seconds;
    double peak = 0;
    int failures = 0;
};

}  // namespace

int main(int argc, char** argv) {
    std::string sorvan, dir;
    uint32_t messages = 20000;
    int rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--sorvan") sorvan = fs::absolute(argv[i + 1]).string();
        else if (flag == "--dir") dir = argv[i + 1];
        else if (flag == "--messages") messages = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
        else if (flag == "--rounds") rounds = std::atoi(argv[i + 1]);
    }
    if (sorvan.empty() || dir.empty() || messages == 0 || rounds < 1) {
        std::fprintf(stderr, "usage: sorvan_bench --sorvan PATH --dir DIR [--messages N] [--rounds R]\n");
        return 2;
    }
    const fs::path root = fs::absolute(fs::path(dir) / ("corpus-" + std::to_string(messages)));
    const fs::path stamp = root / "complete";
    if (!fs::exists(stamp)) {
        std::printf("Building the corpus of %u messages in %s ...\n", messages, root.c_str());
        std::fflush(stdout);
        fs::remove_all(root);
        fs::create_directories(root / "jam");
        // Built in a child: this process stays small, and the peak RSS a
        // program started from it reports is the program's own.
        const Measure built = measureChild([&] {
            std::string error;
            if (sorvan::corpus::writeCorpus(kSeed, messages, (root / "jam/bench").string(), (root / "msg").string(),
                                            (root / "flat.txt").string(), error))
                return 0;
            std::fprintf(stderr, "corpus: %s\n", error.c_str());
            return 1;
        });
        if (built.status != 0) return 1;
        std::ofstream(stamp) << messages << "\n";
    }
    const std::string jamBase = (root / "jam/bench").string();
    const std::string msgDir = (root / "msg").string();
    const std::string flat = (root / "flat.txt").string();
    const uint64_t textBytes = fs::file_size(flat);

    const auto words = sorvan::corpus::keywords(kSeed, 60);
    const auto patterns = sorvan::corpus::patterns(kSeed, 20);
    const fs::path cfg = root / "cfg";
    fs::create_directories(cfg);
    {
        std::ofstream list(cfg / "keywords.txt", std::ios::binary);
        for (const auto& w : words) list << w << "\n";
    }
    const std::string jam = "$" + jamBase;
    writeConfig(cfg / "jam60m.cfg", jam, keywordLines("M", words, 60));
    writeConfig(cfg / "jam10m.cfg", jam, keywordLines("M", words, 10));
    writeConfig(cfg / "jam1m.cfg", jam, keywordLines("M", words, 1));
    writeConfig(cfg / "msg60m.cfg", msgDir, keywordLines("M", words, 60));
    writeConfig(cfg / "jam60st.cfg", jam, keywordLines("ST", words, 60));
    writeConfig(cfg / "msg60st.cfg", msgDir, keywordLines("ST", words, 60));
    {
        std::vector<std::string> lines;
        for (size_t l = 0; l < 4; ++l) {
            std::string line = "M";
            for (size_t k = 0; k < 15; ++k) line += (k ? " | " : " ") + quoted(words[l * 15 + k]);
            lines.push_back(line + " out.txt");
        }
        writeConfig(cfg / "jam4x15.cfg", jam, lines);
    }
    {
        std::vector<std::string> lines;
        for (const auto& p : patterns) lines.push_back("MR " + quoted(p) + " out.txt");
        writeConfig(cfg / "jam20r.cfg", jam, lines);
    }

    const std::string runDir = (root / "run").string();
    auto sorvanJob = [&](const std::string& config) {
        return [=] {
            fs::remove_all(runDir);
            fs::create_directories(runDir);
            return measureProgram(runDir, {sorvan, "/c" + (cfg / config).string()});
        };
    };
    auto floor = [](std::function<int()> f) { return [f] { return measureChild(f); }; };
    std::vector<Job> jobs;
    jobs.emplace_back(
        "grep -z -c -i -F -f (60 keywords)",
        [&] {
            return measureProgram(root.string(),
                                  {"grep", "-z", "-c", "-i", "-F", "-f", (cfg / "keywords.txt").string(), flat});
        },
        true);
    jobs.emplace_back("JAM read floor (.jdx .jhr .jdt in 1 MB reads)", floor([&] { return jamReadFloor(jamBase); }),
                      false);
    jobs.emplace_back("JAM header walk (.jhr read, subfields walked)", floor([&] { return jamHeaderWalk(jamBase); }),
                      false);
    jobs.emplace_back("*.MSG read floor (open + read each file)", floor([&] { return msgReadFloor(msgDir); }), false);
    jobs.emplace_back("*.MSG header walk (open + 190 bytes)", floor([&] { return msgHeaderWalk(msgDir); }), false);
    const std::pair<const char*, const char*> runs[] = {
        {"JAM, 60 M lines", "jam60m.cfg"},   {"JAM, 10 M lines", "jam10m.cfg"},
        {"JAM, 1 M line", "jam1m.cfg"},      {"JAM, 4 M lines of 15 keywords", "jam4x15.cfg"},
        {"JAM, 20 MR lines", "jam20r.cfg"},  {"JAM, 60 ST lines", "jam60st.cfg"},
        {"*.MSG, 60 M lines", "msg60m.cfg"}, {"*.MSG, 60 ST lines", "msg60st.cfg"},
    };
    for (const auto& [name, config] : runs) jobs.emplace_back(name, sorvanJob(config), true);

    std::printf("Corpus: %u messages, %.1f MB of text; %d rounds\n", messages, static_cast<double>(textBytes) / 1e6,
                rounds);
    std::fflush(stdout);
    // Round by round, every job once, so a slow spell of the machine falls
    // on all of them alike.
    for (int r = 0; r < rounds; ++r) {
        for (Job& job : jobs) {
            const Measure m = job.run();
            job.seconds.push_back(m.seconds);
            job.peak = std::max(job.peak, m.peakMegabytes);
            job.failures += m.status != 0;
        }
    }
    std::map<std::string, double> at;
    for (const Job& job : jobs) at[job.name] = median(job.seconds);

    std::printf("\n| job | median s | peak RSS MB |\n|---|---:|---:|\n");
    for (const Job& job : jobs)
        if (job.ownPeak)
            std::printf("| %s%s | %.3f | %.1f |\n", job.name.c_str(), job.failures ? " (FAILED)" : "", at[job.name],
                        job.peak);
        else std::printf("| %s%s | %.3f | |\n", job.name.c_str(), job.failures ? " (FAILED)" : "", at[job.name]);

    struct Ratio {
        const char* what;
        const char* job;
        const char* base;
        double goal;
    } ratios[] = {
        {"JAM 60 M / grep", "JAM, 60 M lines", "grep -z -c -i -F -f (60 keywords)", 0.55},
        {"JAM 60 M / JAM 1 M", "JAM, 60 M lines", "JAM, 1 M line", 1.5},
        {"*.MSG 60 M / *.MSG read floor", "*.MSG, 60 M lines", "*.MSG read floor (open + read each file)", 1.3},
        {"JAM 60 ST / JAM header walk", "JAM, 60 ST lines", "JAM header walk (.jhr read, subfields walked)", 1.2},
        {"*.MSG 60 ST / *.MSG header walk", "*.MSG, 60 ST lines", "*.MSG header walk (open + 190 bytes)", 1.2},
        {"JAM 20 R / JAM 60 M", "JAM, 20 MR lines", "JAM, 60 M lines", 3.0},
        {"JAM 4x15 / grep", "JAM, 4 M lines of 15 keywords", "grep -z -c -i -F -f (60 keywords)", 0},
        {"JAM 60 M / JAM read floor", "JAM, 60 M lines", "JAM read floor (.jdx .jhr .jdt in 1 MB reads)", 0},
    };
    std::printf("\n| ratio | value | goal |\n|---|---:|---:|\n");
    for (const Ratio& r : ratios) {
        const double value = at[r.base] > 0 ? at[r.job] / at[r.base] : 0;
        if (r.goal > 0)
            std::printf("| %s | %.2fx | <= %.2fx %s |\n", r.what, value, r.goal, value <= r.goal ? "met" : "NOT met");
        else std::printf("| %s | %.2fx | |\n", r.what, value);
    }
    double peak = 0;
    for (const Job& job : jobs)
        if (job.name.rfind("JAM,", 0) == 0 || job.name.rfind("*.MSG,", 0) == 0) peak = std::max(peak, job.peak);
    std::printf("| Sorvan peak RSS | %.1f MB | <= 16 MB %s |\n", peak, peak <= 16 ? "met" : "NOT met");
    int failures = 0;
    for (const Job& job : jobs) failures += job.failures;
    return failures ? 1 : 0;
}
