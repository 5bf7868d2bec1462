// Per-pass preparation: date expansion, keyword search texts, output groups.
// Tested by tests/config/prepare_test.cc.
#include <locale.h>
#include <time.h>

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include "charset/transcoder.h"
#include "charset/unicode.h"
#include "config/prepare.h"
#include "config/reader.h"
#include "support/fatal.h"
#include "support/text.h"

namespace sorvan {

namespace {

// The C locale for strftime, whatever locale the process runs in. Created
// once; newlocale for "C" does not fail short of memory.
locale_t cLocale() {
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) throw std::bad_alloc();
    return locale;
}

// The expansion of `text`; an expansion past the limit ends the run.
std::string expandOrFail(const std::string& text, const std::tm& time, Console& console) {
    std::string expanded;
    if (!expandDateText(text, time, expanded)) {
        console.print("Error!  `%s' is longer than %zu characters after date expansion!\n", text.c_str(),
                      DATE_EXPANSION_MAX);
        fatalExit(ExitConfigError);
    }
    return expanded;
}

// Charset mode: the keyword read in the configuration's set and folded
// once, as the matcher searches it; a pattern compiled over code points.
// The date-expanded text is read without its escapes.
WideTerm wideTerm(const TopicTerm& term, const std::string& expanded, charset::Charset set,
                  charset::Transcoder& transcoder) {
    WideTerm wide;
    std::u32string decoded;
    if (term.pattern) {
        transcoder.decode(set, term.text, decoded);
        wide.pattern = std::make_shared<const charset::WidePattern>(decoded);
        return wide;
    }
    std::string unescaped;
    for (size_t i = 0; i < expanded.size(); ++i) {
        if (expanded[i] == '\\' && i + 1 < expanded.size()) ++i;
        unescaped += expanded[i];
    }
    transcoder.decode(set, unescaped, decoded);
    charset::foldInPlace(decoded);
    wide.folded = charset::encodeUtf8(decoded);
    return wide;
}

}  // namespace

bool expandDateText(const std::string& format, const std::tm& time, std::string& out) {
    if (format.find('%') == std::string::npos) {
        out = format;
        return true;
    }
    // strftime returns 0 both for an empty result and for a buffer that is
    // too small. A trailing marker byte makes every successful result
    // non-empty, so 0 always means "too small". (A trailing lone '%' stays a
    // literal '%' either way.)
    const std::string marked = format + '\x01';
    std::vector<char> buffer(256);
    for (;;) {
        size_t n = strftime_l(buffer.data(), buffer.size(), marked.c_str(), &time, cLocale());
        if (n > 0) {
            out.assign(buffer.data(), n - 1);
            return out.size() <= DATE_EXPANSION_MAX;
        }
        if (buffer.size() > DATE_EXPANSION_MAX + 1) return false;
        buffer.resize(buffer.size() * 2);
    }
}

std::string unescapeKeyword(const std::string& expanded) {
    std::string result;
    result.reserve(expanded.size());
    for (size_t i = 0; i < expanded.size(); ++i) {
        char c = expanded[i];
        if (c == '\\' && i + 1 < expanded.size()) c = expanded[++i];
        result += lowerAscii(c);
    }
    return result;
}

void linkOutputGroups(PassArea& area) {
    const auto& lines = area.lines;
    auto& first = area.groups.first;
    // Positions fit 8 bits: an area holds at most MAX_TOPICS lines.
    first.assign(lines.size(), 0);
    for (size_t j = 0; j < lines.size(); ++j) {
        first[j] = static_cast<uint8_t>(j);
        if (lines[j].outputPath.empty()) continue;
        // The lowest earlier line with the same path is its group's first.
        for (size_t i = 0; i < j; ++i) {
            if (lines[i].outputPath != lines[j].outputPath) continue;
            first[j] = static_cast<uint8_t>(i);
            break;
        }
    }
}

namespace {

// The charset of the configuration (charset mode) and what reads it.
struct WideSet {
    charset::Charset set;
    charset::Transcoder& transcoder;
};

PassLine prepareLine(const TopicLine& line, LineOrigin origin, const std::tm& time, const WideSet* wide,
                     Console& console) {
    PassLine pass{line, {}, {}, {}, {}, origin};
    pass.keywords.reserve(line.terms.size());
    for (const auto& term : line.terms) {
        const bool usable = !term.text.empty();
        const bool plain = usable && !term.pattern;
        const std::string expanded = plain ? expandOrFail(term.text, time, console) : std::string();
        pass.keywords.push_back(plain ? unescapeKeyword(expanded) : std::string());
        if (wide) pass.wide.push_back(usable ? wideTerm(term, expanded, wide->set, wide->transcoder) : WideTerm{});
    }
    if (!line.outputPath.empty()) pass.outputPath = expandOrFail(line.outputPath, time, console);
    if (!line.archivePath.empty()) pass.archivePath = expandOrFail(line.archivePath, time, console);
    return pass;
}

// The prepared All-block lines of a pass, by block and line, each made
// when an area first receives it.
using SharedLines = std::vector<std::vector<PassLines::Handle>>;

PassArea prepareAreaSharing(const Settings& settings, const AreaEntry& area, const std::tm& time, Console& console,
                            SharedLines* shared) {
    PassArea pass{area, {}, AreaType::Msg, {}, {}, {}, areaNeedsText(area)};
    charset::Transcoder transcoder;
    const std::optional<WideSet> wide =
        settings.charset ? std::optional<WideSet>(WideSet{*settings.charset, transcoder}) : std::nullopt;
    const WideSet* set = wide ? &*wide : nullptr;
    pass.lines.reserve(area.topics.size());
    // The area's first lines are its copies of the All-block lines, in the
    // order the reader copied them. One that is the block's own record is
    // prepared once for every area that has it.
    forEachAllBlockLine(settings, area.kind, [&](size_t block, size_t line, const TopicLine& blockLine) {
        if (pass.lines.size() >= area.topics.size()) return;
        const TopicLine& parsed = *area.topics[pass.lines.size()];
        const LineOrigin origin{static_cast<int>(block), static_cast<int>(line)};
        if (!shared || &parsed != &blockLine) {
            pass.lines.push_back(prepareLine(parsed, origin, time, set, console));
            return;
        }
        if (shared->size() <= block) shared->resize(settings.allBlocks.size());
        auto& lines = (*shared)[block];
        if (lines.size() <= line) lines.resize(settings.allBlocks[block]->topics.size());
        if (!lines[line])
            lines[line] = std::make_shared<const PassLine>(prepareLine(parsed, origin, time, set, console));
        pass.lines.push_back(lines[line]);
    });
    for (size_t i = pass.lines.size(); i < area.topics.size(); ++i)
        pass.lines.push_back(prepareLine(*area.topics[i], LineOrigin{}, time, set, console));
    pass.path = hasDateConversion(area.path) ? expandOrFail(area.path, time, console) : area.path;
    const AreaLocation where = locateArea(pass.path);
    pass.type = where.type;
    pass.base = where.base;
    linkOutputGroups(pass);
    return pass;
}

}  // namespace

PassArea prepareArea(const Settings& settings, const AreaEntry& area, const std::tm& time, Console& console) {
    return prepareAreaSharing(settings, area, time, console, nullptr);
}

Pass preparePass(const Settings& settings, const std::tm& startLocalTime, Console& console) {
    Pass pass;
    try {
        SharedLines shared;
        pass.areas.reserve(settings.areas.size());
        for (const auto& area : settings.areas) {
            pass.areas.push_back(prepareAreaSharing(settings, *area, startLocalTime, console, &shared));
            // A path with date conversions names its area only now: it is
            // checked here, not when it was read.
            if (hasDateConversion(area->path) && reportMissingArea(pass.areas.back().path, defaultAreaExists, console))
                ++pass.missingAreas;
        }
    } catch (const std::bad_alloc&) {
        readerOutOfMemory(console);
    }
    return pass;
}

}  // namespace sorvan
