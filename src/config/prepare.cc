// Per-pass preparation: date expansion, keyword search texts, output groups.
// Tested by tests/config/prepare_test.cc.
#include <locale.h>
#include <time.h>

#include <algorithm>
#include <new>
#include <unordered_set>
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
// once, in both forms the matcher searches; a pattern compiled over code
// points. The date-expanded text is read without its escapes.
void prepareWideTerm(TopicTerm& term, const std::string& expanded, charset::Charset set,
                     charset::Transcoder& transcoder) {
    term.wideKeyword.clear();
    if (term.pattern) {
        transcoder.decode(set, term.text, term.wideKeyword);
        term.widePattern = std::make_shared<const charset::WidePattern>(term.wideKeyword);
        term.wideKeyword.clear();
        return;
    }
    std::string unescaped;
    for (size_t i = 0; i < expanded.size(); ++i) {
        if (expanded[i] == '\\' && i + 1 < expanded.size()) ++i;
        unescaped += expanded[i];
    }
    transcoder.decode(set, unescaped, term.wideKeyword);
    charset::foldInPlace(term.wideKeyword);
    term.foldedKeyword = charset::encodeUtf8(term.wideKeyword);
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

void linkOutputGroups(AreaEntry& area) {
    const auto& topics = area.topics;
    auto& first = area.groups.first;
    // Positions fit 8 bits: an area holds at most MAX_TOPICS lines.
    first.assign(topics.size(), 0);
    for (size_t j = 0; j < topics.size(); ++j) {
        first[j] = static_cast<uint8_t>(j);
        if (topics[j]->outputPath.empty()) continue;
        // The lowest earlier line with the same path is its group's first.
        for (size_t i = 0; i < j; ++i) {
            if (topics[i]->outputPath != topics[j]->outputPath) continue;
            first[j] = static_cast<uint8_t>(i);
            break;
        }
    }
}

uint32_t preparePass(Settings& settings, const std::tm& startLocalTime, Console& console) {
    uint32_t missing = 0;
    try {
        // A term shared by an All block and several areas is prepared once.
        // Its search text always comes from the text as read, so preparing
        // it again in a later pass gives the same keyword.
        std::unordered_set<const TopicTerm*> prepared;
        charset::Transcoder transcoder;
        for (auto& area : settings.areas) {
            for (auto& linePtr : area->topics) {
                TopicLine& line = *linePtr;
                for (const auto& shared : line.terms) {
                    TopicTerm* term = shared.get();
                    if (!term || term->text.empty()) continue;
                    if (!prepared.insert(term).second) continue;
                    if (term->pattern) {
                        if (settings.charset) prepareWideTerm(*term, term->text, *settings.charset, transcoder);
                        continue;
                    }
                    const std::string expanded = expandOrFail(term->text, startLocalTime, console);
                    term->keyword = unescapeKeyword(expanded);
                    if (settings.charset) prepareWideTerm(*term, expanded, *settings.charset, transcoder);
                }
                // Area-owned paths are fresh each pass: rewritten in place.
                if (!line.outputPath.empty()) line.outputPath = expandOrFail(line.outputPath, startLocalTime, console);
                if (!line.archivePath.empty())
                    line.archivePath = expandOrFail(line.archivePath, startLocalTime, console);
            }
            linkOutputGroups(*area);
            // A path with date conversions names its area only now: it is
            // checked here, not when it was read.
            if (hasDateConversion(area->path)) {
                area->path = expandOrFail(area->path, startLocalTime, console);
                if (reportMissingArea(area->path, defaultAreaExists, console)) ++missing;
            }
        }
    } catch (const std::bad_alloc&) {
        readerOutOfMemory(console);
    }
    return missing;
}

}  // namespace sorvan
