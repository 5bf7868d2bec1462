// Loading the compiled configuration, pass by pass, and the currency test.
// Tested by tests/compiled/damage_test.cc, passes_test.cc, currency_test.cc
// and round_trip_test.cc.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <tuple>

#include "compiled/compiled.h"
#include "compiled/file.h"
#include "compiled/format.h"
#include "pattern/pattern.h"
#include "support/coding.h"
#include "support/fatal.h"
#include "vellum/vellum.h"

namespace sorvan {

namespace {

using namespace compiled;

// Reads the file's fields in order. Anything the file does not hold (its
// end, a string longer than its field, a value out of its range) ends the
// run as a damaged file; nothing is ever read past the end or into a field
// beyond its size.
class Source {
public:
    Source(std::FILE* file, const std::string& path, Console& console) : file_(file), path_(path), console_(console) {}

    [[noreturn]] void damaged() const {
        console_.print("Error in compiled config file `%s'!\n", path_.c_str());
        fatalExit(ExitConfigError);
    }

    uint8_t byte() {
        const int c = getc_unlocked(file_);
        if (c == EOF) damaged();
        return static_cast<uint8_t>(c);
    }
    uint16_t word() {
        uint8_t raw[2];
        bytes(raw, sizeof raw);
        return decodeFixed16(Bytes(raw, sizeof raw), 0);
    }
    uint32_t word32() {
        uint8_t raw[4];
        bytes(raw, sizeof raw);
        return decodeFixed32(Bytes(raw, sizeof raw), 0);
    }
    void bytes(uint8_t* out, size_t n) {
        if (std::fread(out, 1, n, file_) != n) damaged();
    }
    // A string of at most `maxLength` characters before its 0x00.
    std::string text(size_t maxLength) {
        std::string value;
        for (;;) {
            const uint8_t c = byte();
            if (c == 0) return value;
            if (value.size() == maxLength) damaged();
            value.push_back(static_cast<char>(c));
        }
    }
    void skipText() { text(TEXT_MAX_LENGTH); }

    int64_t position() const { return std::ftell(file_); }

private:
    std::FILE* file_;
    const std::string& path_;
    Console& console_;
};

std::unique_ptr<Pattern> loadPattern(Source& in) {
    PatternElements pattern;
    const uint16_t m = in.word();
    if (m > PATTERN_MAX_ELEMENTS) in.damaged();
    pattern.elementCount = static_cast<int16_t>(m);
    in.bytes(pattern.elementCode.data(), m);
    in.bytes(pattern.literal.data(), m);
    for (int i = 0; i < m; ++i) {
        const uint8_t marker = in.byte();
        if (marker == MARK_NONE) continue;
        if (marker != MARK_PATTERN) in.damaged();
        uint8_t bitmap[SET_BITMAP_SIZE];
        in.bytes(bitmap, sizeof bitmap);
        auto table = std::make_unique<SetTable>();
        // Code 255 is never a member; its bit is ignored.
        for (int k = 0; k < PATTERN_SET_SIZE; ++k) (*table)[k] = (bitmap[k / 8] >> (k % 8)) & 1;
        pattern.setTable[i] = std::move(table);
    }
    return std::make_unique<Pattern>(std::move(pattern));
}

std::shared_ptr<TopicTerm> loadTerm(Source& in) {
    auto term = std::make_shared<TopicTerm>();
    term->joiner = in.byte();
    const uint8_t marker = in.byte();
    if (marker != MARK_PATTERN && marker != MARK_NONE) in.damaged();
    term->text = in.text(TEXT_MAX_LENGTH);
    if (marker == MARK_PATTERN) term->pattern = loadPattern(in);
    return term;
}

// Every restored line is the area's own, with terms of its own: nothing is
// shared with an All block, so releasing any holder releases its terms.
std::unique_ptr<TopicLine> loadTopic(Source& in) {
    auto line = std::make_unique<TopicLine>();
    line->lastTerm = in.byte();
    if (line->lastTerm >= MAX_KEYWORDS) in.damaged();
    line->outputPath = in.text(PATH_MAX_LENGTH);
    line->archivePath = in.text(PATH_MAX_LENGTH);
    in.skipText();
    in.skipText();
    line->flags = in.word();
    line->attrAllSet = in.word();
    line->attrAllClear = in.word();
    line->attrAnySet = in.word();
    line->attrAnyClear = in.word();
    for (int i = 0; i <= line->lastTerm; ++i) line->terms.push_back(loadTerm(in));
    return line;
}

// One area record; All-block records have the same form.
std::unique_ptr<AreaEntry> loadArea(Source& in) {
    auto area = std::make_unique<AreaEntry>();
    area->path = in.text(PATH_MAX_LENGTH);
    area->description = in.text(TEXT_MAX_LENGTH);
    in.skipText();
    in.skipText();
    area->needsText = in.byte() != 0;
    area->kind = in.byte();
    const uint8_t topics = in.byte();
    if (topics > MAX_TOPICS) in.damaged();
    area->maxMessages = static_cast<int16_t>(in.word());
    area->minMessages = static_cast<int16_t>(in.word());
    for (uint8_t i = 0; i < topics; ++i) area->topics.push_back(loadTopic(in));
    return area;
}

void loadGlobals(Source& in, Settings& s, CompiledProgress& progress, const std::string& path, Console& console) {
    char header[HEADER_SIZE];
    in.bytes(reinterpret_cast<uint8_t*>(header), sizeof header);
    const std::string_view mark(header, sizeof header);
    const bool wide = mark == HEADER_V4;
    if (!wide && mark != HEADER_V3) {
        console.print("Error!  Invalid version in compiled config file %s!\n", path.c_str());
        fatalExit(ExitConfigError);
    }
    uint8_t allCount = 0;
    if (wide) {
        in.byte();
        allCount = in.byte();
        progress.areaTotal = in.word32();
        uint8_t reserved[4];
        in.bytes(reserved, sizeof reserved);
    } else {
        // Read unsigned: a version 3 count never exceeds 255.
        progress.areaTotal = in.byte();
        allCount = in.byte();
        for (int i = 0; i < 8; ++i) in.skipText();
    }
    if (allCount > MAX_ALL_BLOCKS) in.damaged();

    s.logPath = in.text(NAME_MAX_LENGTH);
    s.archiverCommand = in.text(NAME_MAX_LENGTH);
    s.archiverBatchPath = in.text(NAME_MAX_LENGTH);
    s.archiverErrorCommand = in.text(NAME_MAX_LENGTH);
    s.divider = in.text(DIVIDER_MAX_LENGTH);
    s.skipBlank = in.word() != 0;
    s.originNoScan = in.word() != 0;
    s.originNoPrint = in.word() != 0;
    s.multipassMemory = in.word();
    // Only the first byte of each of the last two fields counts; the
    // command line's settings (dateDebug among them) stay as they are.
    s.morePassesPending = in.byte() != 0;
    in.byte();
    s.holdsMultipass = s.morePassesPending;
    s.localMode = in.byte();
    in.byte();

    s.allBlocks.clear();
    for (int i = 0; i < allCount; ++i) s.allBlocks.push_back(loadArea(in));
    progress.globalsLoaded = true;
}

File openForRead(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) ::close(fd);
    return File(f);
}

void load(Settings& s, CompiledProgress& progress, CompiledEnv& env) {
    const std::string& path = s.compiledPath;
    File file = openForRead(path);
    if (!file) {
        env.reporter.reportMessage("!Error opening compiled config file `%s' for read!", path.c_str());
        fatalExit(ExitFileError);
    }
    Source in(file.get(), path, env.console);

    if (!progress.globalsLoaded) {
        loadGlobals(in, s, progress, path, env.console);
    } else if (std::fseek(file.get(), static_cast<long>(progress.position), SEEK_SET) != 0) {
        in.damaged();
    }

    const AreaExistsCheck areaExists = env.areaExists ? env.areaExists : AreaExistsCheck(vellum::areaExists);
    releaseAreas(s);
    const int64_t passStart = in.position();
    while (progress.areasLoaded < progress.areaTotal) {
        progress.position = in.position();
        const bool full = s.areas.size() >= static_cast<size_t>(MAX_AREAS);
        if (s.morePassesPending) {
            // Keep the MultiPass value and 1000 bytes more free for the scan.
            const bool memoryShort = multipassMemoryShort(availableMemory(env.memory), s.multipassMemory, 1000);
            if (memoryShort && progress.position == passStart)
                failAreaDoesNotFit(env.console, in.text(PATH_MAX_LENGTH));
            // A pass holds at most MAX_AREAS areas, like a pass that reads
            // the text; the next pass resumes here.
            if (memoryShort || full) {
                s.runSplit = true;
                return;
            }
        } else if (full) {
            // Only a multipass configuration can store more areas than one
            // pass holds.
            in.damaged();
        }
        s.areas.push_back(loadArea(in));
        if (reportMissingArea(s.areas.back()->path, areaExists, env.console)) env.reporter.countError();
        ++progress.areasLoaded;
    }
    s.morePassesPending = false;
}

// Local modification time at two-second resolution, as a comparable tuple;
// all zero for a file that cannot be opened for reading.
using Stamp = std::tuple<int, int, int, int, int, int>;

// When `partial` is given, it tells whether the file starts with the mark of
// a file an unfinished run left.
bool stampOf(const std::string& path, Stamp& stamp, bool* partial = nullptr) {
    stamp = {};
    // Non-blocking, so a FIFO of that name cannot stop the run.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0;
    if (partial) {
        char header[HEADER_SIZE];
        *partial = ok && S_ISREG(st.st_mode) && ::pread(fd, header, sizeof header, 0) == sizeof header &&
                   std::string_view(header, sizeof header) == HEADER_PARTIAL;
    }
    ::close(fd);
    std::tm tm{};
    if (!ok || !::localtime_r(&st.st_mtime, &tm)) return false;
    stamp = {tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec / 2};
    return true;
}

}  // namespace

void loadCompiledConfiguration(Settings& settings, CompiledProgress& progress, CompiledEnv& env) {
    try {
        load(settings, progress, env);
    } catch (const std::bad_alloc&) {
        env.reporter.fatalOutOfMemory();
    }
}

bool compiledFileCurrent(const std::string& compiledPath, const std::string& configPath) {
    struct stat st {};
    if (::stat(compiledPath.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    Stamp compiledStamp, configStamp;
    bool partial = false;
    stampOf(compiledPath, compiledStamp, &partial);
    // What a run that died between its passes left is no compiled file.
    if (partial) return false;
    // The file the reader opens: the name as given, else with ".CFG" added.
    if (!stampOf(configPath, configStamp)) stampOf(configPath + ".CFG", configStamp);
    return !(configStamp > compiledStamp);
}

}  // namespace sorvan
