// Loading the compiled configuration, pass by pass, and the currency test.
// Tested by tests/compiled/damage_test.cc, passes_test.cc, currency_test.cc
// and round_trip_test.cc.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "charset/charset.h"
#include "compiled/compiled.h"
#include "config/topic_rules.h"
#include "compiled/format.h"
#include "pattern/pattern.h"
#include "support/coding.h"
#include "support/crc32.h"
#include "support/fatal.h"
#include "support/file.h"
#include "vellum/vellum.h"

namespace sorvan {

namespace {

using namespace compiled;

// A damaged file: the reason, for the report.
struct Damaged {
    std::string reason;
};

[[noreturn]] void damaged(std::string reason) { throw Damaged{std::move(reason)}; }

// Reads the file's fields in order from its bytes in memory. Anything the
// file does not hold (its end, a string longer than its field) is damage;
// nothing is ever read past the end or into a field beyond its size.
class Source {
public:
    explicit Source(Bytes data) : data_(data) {}

    uint8_t byte() {
        if (pos_ >= data_.size()) damaged("cut short");
        return data_[pos_++];
    }
    uint16_t word() {
        uint16_t value = 0;
        if (!getFixed16(data_, pos_, value)) damaged("cut short");
        pos_ += 2;
        return value;
    }
    uint32_t word32() {
        uint32_t value = 0;
        if (!getFixed32(data_, pos_, value)) damaged("cut short");
        pos_ += 4;
        return value;
    }
    void bytes(uint8_t* out, size_t n) {
        if (data_.size() - pos_ < n) damaged("cut short");
        std::memcpy(out, data_.data() + pos_, n);
        pos_ += n;
    }
    // A string of at most `maxLength` characters before its 0x00.
    std::string text(size_t maxLength) {
        const size_t start = pos_;
        for (;;) {
            const uint8_t c = byte();
            if (c == 0) return std::string(reinterpret_cast<const char*>(data_.data()) + start, pos_ - 1 - start);
            if (pos_ - start > maxLength) damaged("a text longer than its field");
        }
    }
    // A reserved string: always written empty.
    void reserved() {
        if (byte() != 0) damaged("a reserved field is not empty");
    }

    size_t position() const { return pos_; }
    void seek(size_t offset) {
        if (offset > data_.size()) damaged("cut short");
        pos_ = offset;
    }
    bool atEnd() const { return pos_ == data_.size(); }
    // The bytes read since `start`.
    std::string_view readSince(size_t start) const {
        return std::string_view(reinterpret_cast<const char*>(data_.data()) + start, pos_ - start);
    }

private:
    Bytes data_;
    size_t pos_ = 0;
};

void require(bool holds, const char* reason) {
    if (!holds) damaged(reason);
}

std::unique_ptr<Pattern> loadPattern(Source& in) {
    PatternElements pattern;
    const uint16_t m = in.word();
    require(m >= 1 && m <= PATTERN_MAX_ELEMENTS, "a pattern of no or too many elements");
    pattern.elementCount = static_cast<int16_t>(m);
    in.bytes(pattern.elementCode.data(), m);
    in.bytes(pattern.literal.data(), m);
    for (int i = 0; i < m; ++i) {
        const uint8_t marker = in.byte();
        if (marker == MARK_NONE) continue;
        require(marker == MARK_PATTERN, "a bad set marker");
        uint8_t bitmap[SET_BITMAP_SIZE];
        in.bytes(bitmap, sizeof bitmap);
        auto table = std::make_unique<SetTable>();
        // Code 255 is never a member; its bit is ignored.
        for (int k = 0; k < PATTERN_SET_SIZE; ++k) (*table)[k] = (bitmap[k / 8] >> (k % 8)) & 1;
        pattern.setTable[i] = std::move(table);
    }
    return std::make_unique<Pattern>(std::move(pattern));
}

TopicTerm loadTerm(Source& in) {
    TopicTerm term;
    term.joiner = in.byte();
    const uint8_t marker = in.byte();
    require(marker == MARK_PATTERN || marker == MARK_NONE, "a bad term marker");
    term.text = in.text(TEXT_MAX_LENGTH);
    if (marker == MARK_PATTERN) term.pattern = loadPattern(in);
    return term;
}

// A restored line has patterns of its own.
std::shared_ptr<const TopicLine> loadTopic(Source& in) {
    auto line = std::make_shared<TopicLine>();
    const uint8_t lastTerm = in.byte();
    require(lastTerm < MAX_KEYWORDS, "too many terms");
    line->outputPath = in.text(PATH_MAX_LENGTH);
    line->archivePath = in.text(PATH_MAX_LENGTH);
    in.reserved();
    in.reserved();
    line->flags = in.word();
    line->attrAllSet = in.word();
    line->attrAllClear = in.word();
    line->attrAnySet = in.word();
    line->attrAnyClear = in.word();
    for (int i = 0; i <= lastTerm; ++i) line->terms.push_back(loadTerm(in));
    // The line must be one the reader could have built.
    const Status valid = checkTopicLine(*line);
    if (!valid.ok()) damaged(valid.reason());
    return line;
}

// A character set identifier as the writer stores it.
charset::Charset loadCharset(Source& in) {
    const std::optional<charset::Charset> set = charset::charsetByName(in.text(CHARSET_MAX_LENGTH));
    require(set.has_value(), "an unknown character set");
    return *set;
}

// The topic lines of an area record. An All block's lines are kept with
// their stored bytes; an area's line stored with the same bytes as the
// All-block line it stands for is restored as that line itself, shared as
// the reader shares it (the same bytes restore the same line).
void loadTopics(Source& in, uint8_t count, AreaEntry& area, bool allBlock, const Settings& s, AllLineRecords& records) {
    std::vector<std::pair<size_t, size_t>> copies;  // the All-block lines the area receives, in order
    if (allBlock) records.emplace_back();
    else forEachAllBlockLine(s, area.kind, [&](size_t b, size_t l, const TopicLine&) { copies.emplace_back(b, l); });
    for (uint8_t i = 0; i < count; ++i) {
        const size_t start = in.position();
        std::shared_ptr<const TopicLine> line = loadTopic(in);
        const std::string_view stored = in.readSince(start);
        if (allBlock) {
            records.back().emplace_back(stored);
        } else if (i < copies.size()) {
            const auto [b, l] = copies[i];
            if (b < records.size() && l < records[b].size() && records[b][l] == stored)
                line = s.allBlocks[b]->topics[l];
        }
        area.topics.push_back(std::move(line));
    }
}

// One area record; All-block records have the same form. `charsetMode`: a
// version 5 record, which names the area's default set.
std::unique_ptr<AreaEntry> loadArea(Source& in, bool allBlock, bool charsetMode, const Settings& s,
                                    AllLineRecords& records) {
    auto area = std::make_unique<AreaEntry>();
    area->path = in.text(PATH_MAX_LENGTH);
    area->description = in.text(TEXT_MAX_LENGTH);
    if (charsetMode && !allBlock) area->defaultCharset = loadCharset(in);
    else in.reserved();
    in.reserved();
    const uint8_t needsText = in.byte();
    require(needsText <= 1, "a bad text flag");
    area->kind = in.byte();
    const uint8_t topics = in.byte();
    require(topics <= MAX_TOPICS, "too many topic lines");
    area->maxMessages = static_cast<int16_t>(in.word());
    area->minMessages = static_cast<int16_t>(in.word());
    loadTopics(in, topics, *area, allBlock, s, records);
    // The text is read exactly when a line searches it (M) or needs it (F).
    require((needsText != 0) == areaNeedsText(*area), "a text flag that does not fit the topic lines");
    if (allBlock) {
        require(area->path.empty() && area->description.empty(), "an All block with a path");
        require(area->kind >= 1 && area->kind <= (KIND_AREA | KIND_NETAREA | KIND_ECHOAREA), "a bad area kind");
        require(area->maxMessages == 0 && area->minMessages == 0, "an All block with message counts");
    } else {
        const std::string_view path = area->path;
        require(path.starts_with('/') || path.starts_with("$/"), "an area path that is not absolute");
        require(area->kind == KIND_AREA || area->kind == KIND_NETAREA || area->kind == KIND_ECHOAREA,
                "a bad area kind");
        require(area->description.find_first_of("\t\n") == std::string::npos, "a bad area description");
        require(area->maxMessages != 0 && area->minMessages != 0, "a message count of 0");
    }
    return area;
}

// A yes/no setting, stored as a word of 0 or 1.
bool switchValue(Source& in) {
    const uint16_t value = in.word();
    require(value <= 1, "a bad switch value");
    return value != 0;
}

void loadGlobals(Source& in, Settings& s, CompiledProgress& progress, std::string_view header) {
    in.seek(HEADER_SIZE);
    uint8_t allCount = 0;
    s.dupesDays = 0;
    // Version 6 (charset mode) may hold no dupes statement: days 0.
    const bool charsetMode = header == HEADER_V6;
    if (header == HEADER_V5 || charsetMode) {
        require(in.byte() == 0, "a reserved field is not empty");
        allCount = in.byte();
        progress.areaTotal = in.word32();
        s.dupesDays = in.word();
        require((charsetMode || s.dupesDays >= 1) && s.dupesDays <= MAX_DUPES_DAYS, "a bad dupes value");
        for (int i = 0; i < 2; ++i) require(in.byte() == 0, "a reserved field is not empty");
    } else if (header == HEADER_V4) {
        require(in.byte() == 0, "a reserved field is not empty");
        allCount = in.byte();
        progress.areaTotal = in.word32();
        require(progress.areaTotal > V3_MAX_AREAS, "a bad area count");
        for (int i = 0; i < 4; ++i) require(in.byte() == 0, "a reserved field is not empty");
    } else {
        // Read unsigned; a version 3 file holds at most 127 areas.
        progress.areaTotal = in.byte();
        require(progress.areaTotal <= V3_MAX_AREAS, "a bad area count");
        allCount = in.byte();
        for (int i = 0; i < 8; ++i) in.reserved();
    }
    require(allCount <= MAX_ALL_BLOCKS, "too many All blocks");

    s.logPath = in.text(NAME_MAX_LENGTH);
    s.archiverCommand = in.text(NAME_MAX_LENGTH);
    s.archiverBatchPath = in.text(NAME_MAX_LENGTH);
    s.archiverErrorCommand = in.text(NAME_MAX_LENGTH);
    s.divider = in.text(DIVIDER_MAX_LENGTH);
    s.skipBlank = switchValue(in);
    s.originNoScan = switchValue(in);
    s.originNoPrint = switchValue(in);
    s.multipassMemory = in.word();
    // Only the first byte of each of the last two fields counts; the
    // command line's settings (dateDebug among them) stay as they are.
    const uint8_t multipass = in.byte();
    require(multipass <= 1 && in.byte() == 0, "a bad multipass mark");
    s.morePassesPending = multipass != 0;
    s.holdsMultipass = s.morePassesPending;
    s.localMode = in.byte();
    require(s.localMode <= 2 && in.byte() == 0, "a bad local mode");
    s.charset.reset();
    if (charsetMode) s.charset = loadCharset(in);

    s.allBlocks.clear();
    progress.allLineRecords.clear();
    for (int i = 0; i < allCount; ++i)
        s.allBlocks.push_back(loadArea(in, true, charsetMode, s, progress.allLineRecords));
    progress.globalsLoaded = true;
}

// Only a regular file (`notRegular` set otherwise), never waited on.
File openForRead(const std::string& path, bool& notRegular) {
    const OpenedFile opened = openRegularFile(path, O_RDONLY);
    notRegular = opened.notRegular;
    errno = opened.error;
    if (opened.fd < 0) return nullptr;
    std::FILE* f = ::fdopen(opened.fd, "rb");
    if (!f) ::close(opened.fd);
    return File(f);
}

// The file's bytes; false when it cannot be opened or read.
bool readWholeFile(const std::string& path, std::string& bytes, bool& notRegular) {
    File file = openForRead(path, notRegular);
    if (!file) return false;
    bytes.clear();
    char chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) bytes.append(chunk, n);
    return !std::ferror(file.get());
}

void load(Settings& s, CompiledProgress& progress, CompiledEnv& env) {
    const std::string& path = s.compiledPath;
    std::string file;
    bool notRegular = false;
    if (!readWholeFile(path, file, notRegular)) {
        if (notRegular) {
            env.reporter.reportMessage("!`%s' is not a regular file", path.c_str());
            fatalExit(ExitFileError);
        }
        env.reporter.reportMessage("!Error opening compiled config file `%s' for read: %s!", path.c_str(),
                                   std::strerror(errno));
        fatalExit(ExitFileError);
    }
    const std::string_view mark = std::string_view(file).substr(0, HEADER_SIZE);
    if (mark != HEADER_V3 && mark != HEADER_V4 && mark != HEADER_V5 && mark != HEADER_V6) {
        // A file cut inside its header is damage, not another version.
        if (file.size() < HEADER_SIZE &&
            (HEADER_V3.starts_with(mark) || HEADER_V4.starts_with(mark) || HEADER_V5.starts_with(mark) ||
             HEADER_V6.starts_with(mark)))
            damaged("cut short");
        env.console.print("Error!  Invalid version in compiled config file %s!\n", path.c_str());
        fatalExit(ExitConfigError);
    }
    // The check value is verified before anything of the file is used.
    require(file.size() >= SETTINGS_OFFSET + CHECK_SIZE, "cut short");
    const Bytes whole = bytesOf(file);
    const Bytes content = whole.first(whole.size() - CHECK_SIZE);
    require(decodeFixed32(whole, content.size()) == crc32(content.data(), content.size()),
            "its check value does not match its content");
    Source in(content);

    if (!progress.globalsLoaded) {
        loadGlobals(in, s, progress, mark);
    } else {
        in.seek(static_cast<size_t>(progress.position));
    }

    const AreaExistsCheck areaExists = env.areaExists ? env.areaExists : AreaExistsCheck(vellum::areaExists);
    releaseAreas(s);
    const size_t passStart = in.position();
    while (progress.areasLoaded < progress.areaTotal) {
        progress.position = static_cast<int64_t>(in.position());
        const bool full = s.areas.size() >= static_cast<size_t>(MAX_AREAS);
        if (s.morePassesPending) {
            // Keep the MultiPass value and 1000 bytes more free for the scan.
            const bool memoryShort = multipassMemoryShort(availableMemory(env.memory), s.multipassMemory, 1000);
            if (memoryShort && in.position() == passStart) failAreaDoesNotFit(env.console, in.text(PATH_MAX_LENGTH));
            // A pass holds at most MAX_AREAS areas, like a pass that reads
            // the text; the next pass resumes here.
            if (memoryShort || full) {
                s.runSplit = true;
                return;
            }
        } else if (full) {
            // Only a multipass configuration can store more areas than one
            // pass holds.
            damaged("more areas than one pass holds");
        }
        s.areas.push_back(loadArea(in, false, mark == HEADER_V6, s, progress.allLineRecords));
        if (reportMissingArea(s.areas.back()->path, areaExists, env.console)) env.reporter.countErrors();
        ++progress.areasLoaded;
    }
    require(in.atEnd(), "bytes after the last area");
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

Status loadCompiledConfiguration(Settings& settings, CompiledProgress& progress, CompiledEnv& env) {
    try {
        load(settings, progress, env);
    } catch (const Damaged& damage) {
        return Status::corruption(damage.reason);
    } catch (const std::bad_alloc&) {
        env.reporter.fatalOutOfMemory();
    }
    return Status();
}

bool configurationTextExists(const std::string& configPath) {
    for (const std::string& name : {configPath, configPath + ".CFG"}) {
        const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        ::close(fd);
        if (regular) return true;
    }
    return false;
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
