// Writing the compiled configuration, pass by pass. Tested by
// tests/compiled/golden_test.cc, passes_test.cc and round_trip_test.cc.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "charset/charset.h"
#include "compiled/compiled.h"
#include "compiled/format.h"
#include "pattern/pattern.h"
#include "support/coding.h"
#include "support/crc32.h"
#include "support/durable.h"
#include "support/fatal.h"
#include "support/file.h"

namespace sorvan {

namespace {

using namespace compiled;

// Builds records in memory; a text the format cannot hold (too long, or
// holding a NUL byte that would end it early) marks the encoding failed.
class Encoder {
public:
    // `charsetMode`: the version 6 records, which name the areas' default sets.
    explicit Encoder(bool charsetMode) : charsetMode_(charsetMode) {}

    void byte(uint8_t value) { out_.push_back(static_cast<char>(value)); }
    void word(uint16_t value) { appendFixed16(out_, value); }
    void text(const std::string& value, size_t maxLength) {
        if (value.size() > maxLength || value.find('\0') != std::string::npos) ok_ = false;
        out_.append(value);
        byte(0);
    }

    void area(const AreaEntry& area) {
        text(area.path, PATH_MAX_LENGTH);
        text(area.description, TEXT_MAX_LENGTH);
        if (charsetMode_ && !area.path.empty()) text(charset::charsetName(area.defaultCharset), CHARSET_MAX_LENGTH);
        else byte(0);
        byte(0);
        byte(areaNeedsText(area));
        byte(area.kind);
        if (area.topics.size() > static_cast<size_t>(MAX_TOPICS)) ok_ = false;
        byte(static_cast<uint8_t>(area.topics.size()));
        word(static_cast<uint16_t>(area.maxMessages));
        word(static_cast<uint16_t>(area.minMessages));
        for (const auto& line : area.topics) topic(*line);
    }

    const std::string& bytes() const { return out_; }
    bool ok() const { return ok_; }

private:
    void topic(const TopicLine& line) {
        // Every line has at least one term (a flag-F line one without text).
        if (line.terms.empty() || line.terms.size() > static_cast<size_t>(MAX_KEYWORDS)) {
            ok_ = false;
            return;
        }
        // The index of the last term.
        byte(static_cast<uint8_t>(line.terms.size() - 1));
        text(line.outputPath, PATH_MAX_LENGTH);
        text(line.archivePath, PATH_MAX_LENGTH);
        byte(0);
        byte(0);
        word(line.flags);
        word(line.attrAllSet);
        word(line.attrAllClear);
        word(line.attrAnySet);
        word(line.attrAnyClear);
        // A line copied from an All block is written in full: every stored
        // area stands alone.
        for (const auto& t : line.terms) term(t);
    }

    void term(const TopicTerm& t) {
        byte(t.joiner);
        byte(t.pattern ? MARK_PATTERN : MARK_NONE);
        text(t.text, TEXT_MAX_LENGTH);
        if (t.pattern) pattern(t.pattern->elements());
    }

    void pattern(const PatternElements& p) {
        if (p.elementCount < 0 || p.elementCount > PATTERN_MAX_ELEMENTS) {
            ok_ = false;
            return;
        }
        const int m = p.elementCount;
        word(static_cast<uint16_t>(m));
        for (int i = 0; i < m; ++i) byte(p.elementCode[i]);
        for (int i = 0; i < m; ++i) byte(p.literal[i]);
        for (int i = 0; i < m; ++i) {
            const SetTable* table = p.setTable[i].get();
            if (!table) {
                byte(MARK_NONE);
                continue;
            }
            byte(MARK_PATTERN);
            uint8_t bitmap[SET_BITMAP_SIZE] = {};
            for (int k = 0; k < PATTERN_SET_SIZE; ++k)
                if ((*table)[k]) bitmap[k / 8] |= static_cast<uint8_t>(1u << (k % 8));
            for (uint8_t b : bitmap) byte(b);
        }
    }

    bool charsetMode_;
    std::string out_;
    bool ok_ = true;
};

// A failed write ends the writing, not the run: the compiled file is a
// cache, and the run goes on from the configuration text.
struct WriteFailed {};

[[noreturn]] void openFailed(Reporter& reporter, const std::string& path, int error) {
    reporter.reportMessage("!Error opening compiled config file `%s' for write: %s!", path.c_str(),
                           std::strerror(error));
    throw WriteFailed{};
}

[[noreturn]] void writeFailed(Reporter& reporter, const std::string& path, const char* reason) {
    reporter.reportMessage("!Error writing compiled config file `%s': %s!", path.c_str(), reason);
    throw WriteFailed{};
}

[[noreturn]] void writeFailed(Reporter& reporter, const std::string& path, int error) {
    writeFailed(reporter, path, std::strerror(error));
}

constexpr const char* TOO_LONG = "a text does not fit the compiled format";
constexpr const char* REPLACED = "the file was changed during the run";

// The first 38 bytes for `areaCount` areas; `complete` once the file holds
// every area of the configuration, else the partial mark; version 6 for a
// configuration in charset mode.
std::string fileStart(uint32_t areaCount, uint8_t allCount, bool complete, uint16_t dupesDays, bool charsetMode) {
    std::string start(SETTINGS_OFFSET, '\0');
    if (complete && (dupesDays != 0 || charsetMode)) {
        start.replace(0, HEADER_SIZE, charsetMode ? HEADER_V6 : HEADER_V5);
        std::string fields;
        appendFixed32(fields, areaCount);
        appendFixed16(fields, dupesDays);
        start.replace(WIDE_COUNT_OFFSET, fields.size(), fields);
    } else if (complete && areaCount <= V3_MAX_AREAS) {
        start.replace(0, HEADER_SIZE, HEADER_V3);
        start[COUNT_OFFSET] = static_cast<char>(areaCount);
    } else {
        start.replace(0, HEADER_SIZE, complete ? HEADER_V4 : HEADER_PARTIAL);
        std::string count;
        appendFixed32(count, areaCount);
        start.replace(WIDE_COUNT_OFFSET, count.size(), count);
    }
    start[ALL_COUNT_OFFSET] = static_cast<char>(allCount);
    return start;
}

void encodeSettings(Encoder& e, const Settings& s) {
    e.text(s.logPath, NAME_MAX_LENGTH);
    e.text(s.archiverCommand, NAME_MAX_LENGTH);
    e.text(s.archiverBatchPath, NAME_MAX_LENGTH);
    e.text(s.archiverErrorCommand, NAME_MAX_LENGTH);
    e.text(s.divider, DIVIDER_MAX_LENGTH);
    e.word(s.skipBlank);
    e.word(s.originNoScan);
    e.word(s.originNoPrint);
    e.word(s.multipassMemory);
    // The second bytes of the last two fields carry nothing; they are 0.
    e.byte(s.holdsMultipass ? 1 : 0);
    e.byte(0);
    e.byte(s.localMode);
    e.byte(0);
    if (s.charset) e.text(charset::charsetName(*s.charset), CHARSET_MAX_LENGTH);
}

bool writeAll(std::FILE* f, const std::string& bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

// Opens a regular file only (never waiting on a FIFO or a device of that
// name), with close-on-exec, so an archiver started later does not inherit
// the descriptor. A failure is reported and ends the writing.
File openFile(const std::string& path, bool create, Reporter& reporter) {
    const OpenedFile opened = openRegularFile(path, create ? O_RDWR | O_CREAT | O_TRUNC : O_RDWR);
    if (opened.notRegular) {
        reporter.reportMessage("!`%s' is not a regular file", path.c_str());
        throw WriteFailed{};
    }
    if (opened.fd < 0) openFailed(reporter, path, opened.error);
    std::FILE* f = ::fdopen(opened.fd, create ? "w+b" : "r+b");
    if (!f) {
        const int error = errno;
        ::close(opened.fd);
        openFailed(reporter, path, error);
    }
    return File(f);
}

// The CRC-32 of the file's first `length` bytes, read back; false when
// they cannot be read.
bool checkValueOf(std::FILE* f, long length, uint32_t& crc) {
    if (std::fseek(f, 0, SEEK_SET) != 0) return false;
    crc = 0;
    uint8_t chunk[65536];
    long left = length;
    while (left > 0) {
        const size_t n = std::fread(chunk, 1, static_cast<size_t>(std::min<long>(left, sizeof chunk)), f);
        if (n == 0) return false;
        crc = crc32Update(crc, chunk, n);
        left -= static_cast<long>(n);
    }
    return true;
}

// Pushes what `f` holds to the disk.
void sync(std::FILE* f, Reporter& reporter, const std::string& path) {
    const Status synced = syncFile(::fileno(f));
    if (!synced.ok()) writeFailed(reporter, path, synced.reason().c_str());
}

// Writes `records` at `offset` and cuts the file behind them, then, once
// they are on the disk, the first 38 bytes: a run or a system that dies
// before this ends leaves a file whose header says partial (or an empty
// one). A `complete` file then gets its check value behind the last record,
// written last of all.
void store(File file, int64_t offset, const std::string& records, const std::string& start, bool complete,
           CompiledProgress& progress, Reporter& reporter, const std::string& path) {
    std::FILE* f = file.get();
    if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0 || !writeAll(f, records) || std::fflush(f) != 0)
        writeFailed(reporter, path, errno);
    // Nothing but the check value may follow the last area record.
    const long end = std::ftell(f);
    if (end < 0 || ::ftruncate(::fileno(f), end) != 0) writeFailed(reporter, path, errno);
    sync(f, reporter, path);
    if (std::fseek(f, 0, SEEK_SET) != 0 || !writeAll(f, start) || std::fflush(f) != 0 || std::ferror(f))
        writeFailed(reporter, path, errno);
    if (complete) {
        uint32_t crc = 0;
        std::string check;
        if (!checkValueOf(f, end, crc)) writeFailed(reporter, path, errno);
        appendFixed32(check, crc);
        if (std::fseek(f, end, SEEK_SET) != 0 || !writeAll(f, check) || std::fflush(f) != 0 || std::ferror(f))
            writeFailed(reporter, path, errno);
    }
    sync(f, reporter, path);
    if (!closeFile(file)) writeFailed(reporter, path, errno);
    progress.position = end;
}

// The reader has reached the end of the configuration: this pass stores the
// last areas.
bool lastPass(const Settings& s) { return !s.morePassesPending; }

void writeFirstPass(const Settings& s, CompiledProgress& progress, Reporter& reporter) {
    const std::string& path = s.compiledPath;
    Encoder e(s.charset.has_value());
    encodeSettings(e, s);
    for (const auto& block : s.allBlocks) e.area(*block);
    for (const auto& area : s.areas) e.area(*area);
    File file = openFile(path, true, reporter);
    if (!e.ok()) writeFailed(reporter, path, TOO_LONG);
    const auto count = static_cast<uint32_t>(s.areas.size());
    const auto allCount = static_cast<uint8_t>(s.allBlocks.size());
    const bool charsetMode = s.charset.has_value();
    if (!writeAll(file.get(), fileStart(count, allCount, false, 0, charsetMode))) writeFailed(reporter, path, errno);
    // The new file's name reaches the disk with its directory.
    (void)syncPath(directoryOf(path), true);
    const std::string start = fileStart(count, allCount, lastPass(s), s.dupesDays, charsetMode);
    store(std::move(file), SETTINGS_OFFSET, e.bytes(), start, lastPass(s), progress, reporter, path);
}

void writeLaterPass(const Settings& s, CompiledProgress& progress, Reporter& reporter) {
    const std::string& path = s.compiledPath;
    File file = openFile(path, false, reporter);
    std::FILE* f = file.get();

    // The start of the file as this run wrote it; anything else means the
    // file was replaced under the run.
    char start[SETTINGS_OFFSET];
    if (std::fread(start, 1, sizeof start, f) != sizeof start) writeFailed(reporter, path, REPLACED);
    const std::string_view header(start, HEADER_SIZE);
    uint32_t count = 0;
    if (header == HEADER_V3) {
        count = static_cast<uint8_t>(start[COUNT_OFFSET]);
    } else if (header == HEADER_V4 || header == HEADER_V5 || header == HEADER_V6 || header == HEADER_PARTIAL) {
        count = decodeFixed32(Bytes(reinterpret_cast<const uint8_t*>(start), sizeof start), WIDE_COUNT_OFFSET);
    } else {
        writeFailed(reporter, path, REPLACED);
    }
    const uint64_t total = uint64_t{count} + s.areas.size();
    if (total > UINT32_MAX) writeFailed(reporter, path, TOO_LONG);

    Encoder e(s.charset.has_value());
    for (const auto& area : s.areas) e.area(*area);
    if (!e.ok()) writeFailed(reporter, path, TOO_LONG);

    // The count is rewritten with the whole first 38 bytes, which also turns
    // a file into version 4 when its total passes 127.
    const std::string newStart =
        fileStart(static_cast<uint32_t>(total), static_cast<uint8_t>(start[ALL_COUNT_OFFSET]), lastPass(s), s.dupesDays,
                  s.charset.has_value());
    store(std::move(file), progress.position, e.bytes(), newStart, lastPass(s), progress, reporter, path);
}

}  // namespace

bool writeCompiledConfiguration(const Settings& settings, int passNumber, CompiledProgress& progress,
                                Reporter& reporter) {
    try {
        if (passNumber == 1) writeFirstPass(settings, progress, reporter);
        else writeLaterPass(settings, progress, reporter);
    } catch (const WriteFailed&) {
        return false;
    } catch (const std::bad_alloc&) {
        reporter.fatalOutOfMemory();
    }
    return true;
}

}  // namespace sorvan
