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
#include <memory>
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

// The corpus, the keywords and the patterns all come from this one seed. The corpus directory is
// named by message count alone, so after changing the seed delete the existing directory to get a
// new corpus.
constexpr uint64_t kSeed = 1994;

// Result of one run. A status of 0 is success, 127 means the program could not be started, and 128
// means it did not exit normally, for instance because a signal killed it; other values are the
// child's own exit code.
struct Measure {
    double seconds = 0;
    double peakMegabytes = 0;
    int status = 0;
};

// Runs `child` in a forked process; its wall time and peak RSS.
Measure measureChild(const std::function<int()>& child) {
    // The clock starts before the fork, so the cost of creating the child is part of the time.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    // The child leaves through _exit, so it neither flushes stdio buffers inherited from this
    // process nor runs its exit handlers and static destructors.
    if (pid == 0) _exit(child());
    int status = 0;
    struct rusage usage {};
    // wait4 reports the usage of this one child. getrusage with RUSAGE_CHILDREN would give the
    // largest peak among all children waited for so far, and one big job would then hide the later
    // ones.
    wait4(pid, &status, 0, &usage);
    Measure m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Linux gives ru_maxrss in kilobytes, so 20480 becomes 20.0.
    m.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return m;
}

// Runs a program in `dir` with its standard output in the file `output`
// there; its wall time and peak RSS. posix_spawn starts it without a copy
// of this process, but the kernel counts this process's peak into the
// child's: this process stays small (it streams what it reads).
Measure measureProgram(const std::string& dir, const std::vector<std::string>& args,
                       const char* output = "bench-output.txt") {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    // Standard output goes to a file: GNU grep stops at the first match
    // when it writes to /dev/null.
    posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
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

// Returns the number of bytes read, leaving only the last blocks in `buffer`, whose size sets the
// size of each request. A file that cannot be opened counts as 0, and a read error ends the loop
// with the count so far.
uint64_t readWhole(const std::string& path, std::vector<char>& buffer) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return 0;
    uint64_t total = 0;
    for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<uint64_t>(n);
    close(fd);
    return total;
}

// The .jhr alone read once in large blocks: the floor of header-only lines.
int jhrReadFloor(const std::string& base) {
    std::vector<char> buffer(kBlock);
    return readWhole(base + ".jhr", buffer) > 0 ? 0 : 1;
}

// Every file of the JAM base read once in large blocks.
int jamReadFloor(const std::string& base) {
    std::vector<char> buffer(kBlock);
    uint64_t total = 0;
    for (const char* ext : {".jdx", ".jhr", ".jdt"}) total += readWhole(base + ext, buffer);
    // Fails only when the three files together gave no bytes.
    return total > 0 ? 0 : 1;
}

// The .jhr read in large blocks and every message header's subfields
// walked; nothing else.
int jamHeaderWalk(const std::string& base) {
    using namespace sorvan::vellum::jamfmt;
    // Read as the floor reads it, in large blocks, into one buffer of the
    // file's size.
    const int fd = open((base + ".jhr").c_str(), O_RDONLY);
    if (fd < 0) return 1;
    const off_t size = lseek(fd, 0, SEEK_END);
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[static_cast<size_t>(std::max<off_t>(size, 0))]);
    size_t got = 0;
    for (ssize_t n; got < static_cast<size_t>(size) &&
                    (n = pread(fd, bytes.get() + got, std::min(kBlock, static_cast<size_t>(size) - got),
                               static_cast<off_t>(got))) > 0;)
        got += static_cast<size_t>(n);
    close(fd);
    const Bytes data(bytes.get(), got);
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

// Names are copied at once because the next readdir may overwrite the entry. The match is
// case-sensitive and the order is the directory's own. A directory that cannot be opened gives an
// empty list, which makes both callers report failure.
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

// Adds the quotes without escaping anything inside the text.
std::string quoted(const std::string& s) { return "\"" + s + "\""; }

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Calls `line` with every line of the file (without its line feed), one
// at a time; the number of lines.
uint64_t eachLine(const fs::path& path, const std::function<void(const std::string&)>& line) {
    std::ifstream in(path, std::ios::binary);
    uint64_t n = 0;
    for (std::string l; std::getline(in, l); ++n) line(l);
    return n;
}

void writeLines(const fs::path& path, const std::vector<std::string>& lines) {
    std::ofstream out(path, std::ios::binary);
    for (const auto& l : lines) out << l << "\n";
}

// One topic line per keyword: `flags`, the keyword, and `output` (empty
// for lines with N).
std::vector<std::string> topicLines(const std::string& flags, const std::vector<std::string>& words,
                                    const std::function<std::string(size_t)>& output = {}) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < words.size(); ++i)
        lines.push_back(flags + " " + quoted(words[i]) + (output ? " " + output(i) : std::string()));
    return lines;
}

// A configuration of one area and its topic lines.
void writeConfig(const fs::path& path, const std::string& area, const std::vector<std::string>& lines) {
    std::ofstream out(path, std::ios::binary);
    // `area` is written as given, so the caller supplies the "$" that the JAM configurations carry
    // before the base path.
    out << "echoarea " << area << " \"Bench\"\n";
    for (const auto& l : lines) out << l << "\n";
}

// A configuration of one All block of `lines` over the JAM `bases`.
void writeAllConfig(const fs::path& path, const std::vector<std::string>& bases, size_t first, size_t end,
                    const std::vector<std::string>& lines) {
    std::ofstream out(path, std::ios::binary);
    out << "all echoarea\n";
    for (const auto& l : lines) out << l << "\n";
    for (size_t i = first; i < end; ++i) out << "\nechoarea $" << bases[i] << "\n";
}

// Takes a copy because it sorts. {3, 1, 2} gives 2, {4, 1, 2, 3} gives 2.5 as the mean of the
// middle two, and an empty list gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

std::string thousands(uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// What a run found, read from its output after the first round.
struct Hits {
    uint64_t found = 0;     // "Found in" lines, or matching records / files
    uint64_t messages = 0;  // distinct messages with a hit (one area)
    uint64_t copies = 0;    // copies in the topic files
    uint64_t copyBytes = 0;
};

// The "Found in #N" report lines of a run's outputs, and (`oneArea`) the
// distinct N.
void countFoundIn(const fs::path& runDir, bool oneArea, Hits& hits) {
    static const std::string kMark = "Found in #";
    std::vector<bool> seen;
    for (const auto& entry : fs::directory_iterator(runDir)) {
        if (entry.path().filename().string().rfind("bench-output", 0) != 0) continue;
        eachLine(entry.path(), [&](const std::string& line) {
            const size_t at = line.find(kMark);
            if (at == std::string::npos) return;
            ++hits.found;
            const size_t n = std::strtoul(line.c_str() + at + kMark.size(), nullptr, 10);
            if (n >= seen.size()) seen.resize(n + 1 + seen.size());
            if (!seen[n]) ++hits.messages, seen[n] = true;
        });
    }
    if (!oneArea) hits.messages = 0;
}

// The copies in the topic files of `runDir`: one divider line each.
void countCopies(const fs::path& runDir, Hits& hits) {
    const std::string divider(79, '-');
    for (const auto& entry : fs::directory_iterator(runDir)) {
        if (entry.path().extension() != ".txt" || entry.path().filename().string().rfind("bench-output", 0) == 0)
            continue;
        hits.copyBytes += fs::file_size(entry.path());
        eachLine(entry.path(), [&](const std::string& line) {
            hits.copies += line == divider || line == divider + "\r";
        });
    }
}


// A job runs a program (the peak RSS is its own) or a function in a forked
// child (a read floor; its peak includes this process and is not shown).
// `count` reads what it found after the first round.
struct Job {
    std::string name;
    std::function<Measure()> run;
    bool ownPeak = true;
    std::function<void(Hits&)> count;
    bool single = false;  // a Sorvan run with one thread
    std::string unit;     // what `hits.found` counts
    std::string notRun;   // why the job is not run, when it is not
    std::vector<double> seconds;
    double peak = 0;
    int failures = 0;
    Hits hits;
};

std::string hitText(const Job& job, uint32_t messages) {
    const Hits& h = job.hits;
    char share[64] = "";
    if (h.messages)
        std::snprintf(share, sizeof share, " (%s messages, %.0f %%)", thousands(h.messages).c_str(),
                      100.0 * static_cast<double>(h.messages) / messages);
    if (h.copies)
        return thousands(h.found) + " Found in" + share + "; " + thousands(h.copies) + " copies, " +
               std::to_string(h.copyBytes / 1000000) + " MB";
    return h.found ? thousands(h.found) + " " + job.unit + share : "";
}

// Sorvan accepts `--jobs` when its check of a configuration passes with it.
bool acceptsJobs(const std::string& sorvan, const fs::path& dir, const fs::path& config) {
    return measureProgram(dir.string(), {sorvan, "--jobs", "1", "--check", "-c", config.string()}).status == 0;
}

// Sorvan's check of a configuration passes (a configuration of more areas
// than a run takes does not).
bool configAccepted(const std::string& sorvan, const fs::path& dir, const fs::path& config) {
    return measureProgram(dir.string(), {sorvan, "--check", "-c", config.string()}).status == 0;
}

double loadAverage() {
    double load = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = 0;
        std::fclose(f);
    }
    return load;
}

struct Corpus {
    fs::path root;
    std::string jamBase, msgDir, flat;
    std::string cyrillicBase;  // the Cyrillic corpus: CP866 texts with CHRS lines
    std::vector<std::string> areas300, areas1000;
};

// Builds the corpus once per size (a stamp marks a complete one).
bool buildCorpus(uint32_t messages, Corpus& c) {
    const fs::path stamp = c.root / "complete";
    c.jamBase = (c.root / "jam/bench").string();
    c.msgDir = (c.root / "msg").string();
    c.flat = (c.root / "flat.txt").string();
    if (!fs::exists(stamp)) {
        std::printf("Building the corpus of %u messages in %s ...\n", messages, c.root.c_str());
        std::fflush(stdout);
        fs::remove_all(c.root);
        for (const char* d : {"jam", "areas300", "areas1000"}) fs::create_directories(c.root / d);
        // Built in a child: this process stays small, and the peak RSS a
        // program started from it reports is the program's own.
        const Measure built = measureChild([&] {
            std::string error;
            std::vector<std::string> bases;
            if (sorvan::corpus::writeCorpus(kSeed, messages, c.jamBase, c.msgDir, c.flat, error) &&
                sorvan::corpus::writeJamAreas(kSeed, messages, 300, (c.root / "areas300").string(), bases, error) &&
                sorvan::corpus::writeJamAreas(kSeed, messages, 1000, (c.root / "areas1000").string(), bases, error))
                return 0;
            std::fprintf(stderr, "corpus: %s\n", error.c_str());
            return 1;
        });
        if (built.status != 0) return false;
        std::ofstream(stamp) << messages << "\n";
    }
    // The Cyrillic corpus has a stamp of its own, so a corpus built before
    // it existed gains it without being built anew.
    c.cyrillicBase = (c.root / "cyrillic/bench").string();
    const fs::path cyrillicStamp = c.root / "complete-cyrillic";
    if (!fs::exists(cyrillicStamp)) {
        fs::create_directories(c.root / "cyrillic");
        const Measure built = measureChild([&] {
            std::string error;
            if (sorvan::corpus::writeCyrillicCorpus(kSeed, messages, c.cyrillicBase, error)) return 0;
            std::fprintf(stderr, "corpus: %s\n", error.c_str());
            return 1;
        });
        if (built.status != 0) return false;
        std::ofstream(cyrillicStamp) << messages << "\n";
    }
    for (uint32_t a = 0; a < 1000; ++a) {
        char name[16];
        std::snprintf(name, sizeof name, "a%04u", a);
        if (a < 300) c.areas300.push_back((c.root / "areas300" / name).string());
        c.areas1000.push_back((c.root / "areas1000" / name).string());
    }
    return true;
}

struct Goal {
    const char* what;
    const char* job;
    const char* base;
    double goal;  // 0: shown without a goal
};

void printTables(const std::vector<Job>& jobs, uint32_t messages) {
    std::map<std::string, const Job*> byName;
    for (const Job& job : jobs) byName[job.name] = &job;
    std::printf("\n| job | median s | peak RSS MB | found |\n|---|---:|---:|---|\n");
    for (const Job& job : jobs) {
        if (!job.notRun.empty()) {
            std::printf("| %s | %s | | |\n", job.name.c_str(), job.notRun.c_str());
            continue;
        }
        char peak[32] = "";
        if (job.ownPeak) std::snprintf(peak, sizeof peak, "%.1f", job.peak);
        std::printf("| %s%s | %.3f | %s | %s |\n", job.name.c_str(), job.failures ? " (FAILED)" : "",
                    median(job.seconds), peak, hitText(job, messages).c_str());
    }
    const Goal goals[] = {
        {"JAM, 60 lines, --jobs 1 / ripgrep, flat file", "JAM, 60 M lines", "rg --null-data -i -c -f (60 keywords)",
         0.5},
        {"JAM, 60 lines, all jobs / JAM read floor", "JAM, 60 M lines, all jobs", "JAM read floor (.jdx .jhr .jdt)", 3},
        {"*.MSG, 60 lines, all jobs / rg -a over the directory", "*.MSG, 60 M lines, all jobs",
         "rg -a -i -l -f (60 keywords) over the *.MSG directory", 1},
        {"1000 areas / 1 area, same messages", "1000 JAM areas, All block of 60 M lines", "JAM, 60 M lines", 1.05},
        {"20 pattern lines / ripgrep, same patterns", "JAM, 20 MR lines", "rg --null-data -i -c -f (20 patterns)", 1},
        {"60 copying lines / 60 lines without copies", "JAM, 60 M lines that copy", "JAM, 60 M lines", 1.5},
        {"60 STN lines, JAM / reading the .jhr", "JAM, 60 STN lines", ".jhr read floor", 3},
        {"Cyrillic corpus, 60 keywords: charset mode / bytes", "Cyrillic JAM, 60 M lines, charset UTF-8",
         "Cyrillic JAM, 60 M lines, bytes (CP866 keywords)", 2},
        {"300 areas / 1 area, same messages", "300 JAM areas, All block of 60 M lines", "JAM, 60 M lines", 0},
        {"JAM, 60 lines / GNU grep", "JAM, 60 M lines", "grep -z -c -i -F -f (60 keywords)", 0},
        {"JAM, 60 lines / JAM read floor", "JAM, 60 M lines", "JAM read floor (.jdx .jhr .jdt)", 0},
        {"JAM, 60 lines / JAM, 1 line", "JAM, 60 M lines", "JAM, 1 M line", 0},
        {"JAM, 4 lines of 15 / ripgrep, flat file", "JAM, 4 M lines of 15 keywords",
         "rg --null-data -i -c -f (60 keywords)", 0},
        {"*.MSG, 60 lines / *.MSG read floor", "*.MSG, 60 M lines", "*.MSG read floor (open + read each file)", 0},
        {"ripgrep / GNU grep, 60 keywords", "rg --null-data -i -c -f (60 keywords)",
         "grep -z -c -i -F -f (60 keywords)", 0},
    };
    std::printf("\n| ratio | value | goal |\n|---|---:|---|\n");
    for (const Goal& g : goals) {
        const Job* job = byName.count(g.job) ? byName[g.job] : nullptr;
        const Job* base = byName.count(g.base) ? byName[g.base] : nullptr;
        char goal[32] = "";
        if (g.goal > 0) std::snprintf(goal, sizeof goal, "<= %.2fx", g.goal);
        if (!job || !base || !job->notRun.empty() || !base->notRun.empty()) {
            std::printf("| %s | %s | %s |\n", g.what, job && !job->notRun.empty() ? job->notRun.c_str() : "n/a", goal);
            continue;
        }
        const double b = median(base->seconds);
        const double value = b > 0 ? median(job->seconds) / b : 0;
        std::printf("| %s | %.2fx | %s%s |\n", g.what, value, goal,
                    g.goal > 0 ? (value <= g.goal ? " met" : " NOT met") : "");
    }
    double peak = 0;
    for (const Job& job : jobs)
        if (job.single && job.notRun.empty()) peak = std::max(peak, job.peak);
    std::printf("| peak RSS, --jobs 1 | %.1f MB | <= 16 MB %s |\n", peak, peak <= 16 ? "met" : "NOT met");
}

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
    if (sorvan.empty() || dir.empty() || messages < 1000 || rounds < 1) {
        std::fprintf(stderr, "usage: sorvan_bench --sorvan PATH --dir DIR [--messages N (1000 and up)] [--rounds R]\n");
        return 2;
    }
    // Bytes are bytes, and -i folds A-Z only, in every searcher.
    setenv("LC_ALL", "C", 1);
    Corpus c;
    c.root = fs::absolute(fs::path(dir) / ("sysop-" + std::to_string(messages)));
    if (!buildCorpus(messages, c)) return 1;
    const uint64_t textBytes = fs::file_size(c.flat);

    namespace corpus = sorvan::corpus;
    const auto words = corpus::sysopKeywords(60);
    const auto patterns = corpus::sysopPatterns(20);
    const fs::path cfg = c.root / "cfg";
    fs::create_directories(cfg);
    writeLines(cfg / "keywords.txt", words);
    {
        std::vector<std::string> k, p;
        for (const auto& w : words) k.push_back(corpus::keywordAsRegex(w));
        for (const auto& w : patterns) p.push_back(corpus::patternAsRegex(w));
        writeLines(cfg / "keywords.rg", k);
        writeLines(cfg / "patterns.rg", p);
    }
    const std::string jam = "$" + c.jamBase;
    const auto lines60 = topicLines("MNL", words);
    writeConfig(cfg / "jam60.cfg", jam, lines60);
    writeConfig(cfg / "jam1.cfg", jam, topicLines("MNL", {words[0]}));
    writeConfig(cfg / "msg60.cfg", c.msgDir, lines60);
    writeConfig(cfg / "jam60stn.cfg", jam, topicLines("STNL", words));
    writeConfig(cfg / "jam60copy.cfg", jam,
                topicLines("ML", words, [](size_t i) { return "topic" + std::to_string(i / 6) + ".txt"; }));
    writeConfig(cfg / "jam20r.cfg", jam, topicLines("MNRL", patterns));
    {
        std::vector<std::string> lines;
        for (size_t l = 0; l < 4; ++l) {
            std::string line = "MNL";
            for (size_t k = 0; k < 15; ++k) line += (k ? " | " : " ") + quoted(words[l * 15 + k]);
            lines.push_back(line);
        }
        writeConfig(cfg / "jam4x15.cfg", jam, lines);
    }
    {
        // The same 60 Cyrillic keywords: as CP866 bytes for byte mode, as
        // typed in UTF-8 for charset mode.
        const auto cyrillic = corpus::cyrillicKeywords(60);
        std::vector<std::string> cp866;
        for (const auto& w : cyrillic) cp866.push_back(corpus::toCp866(w));
        writeConfig(cfg / "cyr60bytes.cfg", "$" + c.cyrillicBase, topicLines("MNL", cp866));
        std::ofstream out(cfg / "cyr60charset.cfg", std::ios::binary);
        out << "charset UTF-8\nechoarea $" << c.cyrillicBase << " \"Bench\"\n";
        for (const auto& line : topicLines("MNL", cyrillic)) out << line << "\n";
    }
    writeAllConfig(cfg / "areas300.cfg", c.areas300, 0, 300, lines60);
    writeAllConfig(cfg / "areas1000.cfg", c.areas1000, 0, 1000, lines60);
    writeAllConfig(cfg / "areas1000a.cfg", c.areas1000, 0, 500, lines60);
    writeAllConfig(cfg / "areas1000b.cfg", c.areas1000, 500, 1000, lines60);

    const fs::path runDir = c.root / "run";
    fs::create_directories(runDir);
    const bool jobsOption = acceptsJobs(sorvan, runDir, cfg / "jam1.cfg");
    // More areas than one run takes: the 1000 areas are scanned by two runs
    // of 500, one after the other.
    const bool thousandInOne = configAccepted(sorvan, runDir, cfg / "areas1000.cfg");
    const std::vector<std::string> oneJob = jobsOption ? std::vector<std::string>{"--jobs", "1"}
                                                       : std::vector<std::string>{};
    auto sorvanRun = [&](std::vector<std::string> configs, bool single) {
        return [=] {
            fs::remove_all(runDir);
            fs::create_directories(runDir);
            Measure total;
            for (size_t i = 0; i < configs.size(); ++i) {
                const std::string& config = configs[i];
                std::vector<std::string> args{sorvan};
                if (single) args.insert(args.end(), oneJob.begin(), oneJob.end());
                args.push_back("-c");
                args.push_back((cfg / config).string());
                // One output file a run: bench-output.txt, bench-output1.txt, ...
                const std::string output = "bench-output" + (i ? std::to_string(i) : "") + ".txt";
                const Measure m = measureProgram(runDir.string(), args, output.c_str());
                total.seconds += m.seconds;
                total.peakMegabytes = std::max(total.peakMegabytes, m.peakMegabytes);
                total.status = std::max(total.status, m.status);
            }
            return total;
        };
    };
    auto countSorvan = [&](bool oneArea) {
        return [&, oneArea](Hits& h) {
            countFoundIn(runDir, oneArea, h);
            countCopies(runDir, h);
        };
    };
    auto countNumber = [&](Hits& h) { h.found = std::strtoull(readFile(c.root / "bench-output.txt").c_str(), nullptr, 10); };
    auto countOutputLines = [&](Hits& h) { h.found = eachLine(c.root / "bench-output.txt", [](const std::string&) {}); };
    auto program = [&](std::vector<std::string> args) { return [=] { return measureProgram(c.root.string(), args); }; };
    auto floor = [](std::function<int()> f) { return [f] { return measureChild(f); }; };

    std::vector<Job> jobs;
    auto add = [&](std::string name, std::function<Measure()> run, std::function<void(Hits&)> count,
                   std::string unit = "messages", bool own = true) {
        Job job;
        job.unit = std::move(unit);
        job.name = std::move(name);
        job.run = std::move(run);
        job.count = std::move(count);
        job.ownPeak = own;
        jobs.push_back(std::move(job));
        return &jobs.back();
    };
    auto addSorvan = [&](std::string name, std::vector<std::string> configs, bool single) {
        const bool oneArea = name.find("areas") == std::string::npos;
        Job* job = add(std::move(name), sorvanRun(std::move(configs), single), countSorvan(oneArea), "Found in");
        job->single = single;
        if (!single && !jobsOption) job->notRun = "n/a (no --jobs)";
    };
    add("grep -z -c -i -F -f (60 keywords)",
        program({"grep", "-z", "-c", "-i", "-F", "-f", (cfg / "keywords.txt").string(), c.flat}), countNumber);
    add("rg --null-data -i -c -f (60 keywords)",
        program({"rg", "--null-data", "-i", "-c", "-f", (cfg / "keywords.rg").string(), c.flat}), countNumber);
    add("rg --null-data -i -c -f (20 patterns)",
        program({"rg", "--null-data", "-i", "-c", "-f", (cfg / "patterns.rg").string(), c.flat}), countNumber);
    add("rg -a -i -l -f (60 keywords) over the *.MSG directory",
        program({"rg", "-a", "-i", "-l", "--no-ignore", "--hidden", "-f", (cfg / "keywords.rg").string(), c.msgDir}),
        countOutputLines, "files");
    add("JAM read floor (.jdx .jhr .jdt)", floor([&] { return jamReadFloor(c.jamBase); }), {}, "", false);
    add(".jhr read floor", floor([&] { return jhrReadFloor(c.jamBase); }), {}, "", false);
    add("JAM header walk (.jhr read, subfields walked)", floor([&] { return jamHeaderWalk(c.jamBase); }), {}, "", false);
    add("*.MSG read floor (open + read each file)", floor([&] { return msgReadFloor(c.msgDir); }), {}, "", false);
    addSorvan("JAM, 60 M lines", {"jam60.cfg"}, true);
    addSorvan("JAM, 60 M lines, all jobs", {"jam60.cfg"}, false);
    addSorvan("JAM, 1 M line", {"jam1.cfg"}, true);
    addSorvan("JAM, 4 M lines of 15 keywords", {"jam4x15.cfg"}, true);
    addSorvan("JAM, 20 MR lines", {"jam20r.cfg"}, true);
    addSorvan("JAM, 60 M lines that copy", {"jam60copy.cfg"}, true);
    addSorvan("JAM, 60 STN lines", {"jam60stn.cfg"}, true);
    addSorvan("300 JAM areas, All block of 60 M lines", {"areas300.cfg"}, true);
    addSorvan("1000 JAM areas, All block of 60 M lines",
              thousandInOne ? std::vector<std::string>{"areas1000.cfg"}
                            : std::vector<std::string>{"areas1000a.cfg", "areas1000b.cfg"},
              true);
    addSorvan("Cyrillic JAM, 60 M lines, bytes (CP866 keywords)", {"cyr60bytes.cfg"}, true);
    addSorvan("Cyrillic JAM, 60 M lines, charset UTF-8", {"cyr60charset.cfg"}, true);
    addSorvan("*.MSG, 60 M lines", {"msg60.cfg"}, true);
    addSorvan("*.MSG, 60 M lines, all jobs", {"msg60.cfg"}, false);

    const double loadBefore = loadAverage();
    std::printf("Corpus: %u messages, %.1f MB of text; %d rounds; load average %.1f on %ld cores\n", messages,
                static_cast<double>(textBytes) / 1e6, rounds, loadBefore, sysconf(_SC_NPROCESSORS_ONLN));
    std::fflush(stdout);
    // Round by round, every job once, so a slow spell of the machine falls
    // on all of them alike.
    for (int r = 0; r < rounds; ++r) {
        for (Job& job : jobs) {
            if (!job.notRun.empty()) continue;
            const Measure m = job.run();
            job.seconds.push_back(m.seconds);
            job.peak = std::max(job.peak, m.peakMegabytes);
            job.failures += m.status != 0;
            if (r == 0 && job.count) job.count(job.hits);
        }
    }
    printTables(jobs, messages);
    std::printf("\nLoad average %.1f before, %.1f after; 1000 areas in %s.\n", loadBefore, loadAverage(),
                thousandInOne ? "one run" : "two runs of 500 (a run takes at most 512 areas)");
    int failures = 0;
    for (const Job& job : jobs) failures += job.failures;
    return failures ? 1 : 0;
}
