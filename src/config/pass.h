// The model of one pass: what the preparation makes of the parsed areas for
// the pass. The parsed records (config/model.h) stay as they were read; a
// pass refers to them and keeps beside them what holds for this pass only:
// the paths with their dates expanded, the keywords' search texts, the
// output groups, the area's message-base type and base, and whether its
// messages need their texts. The run owns a pass while it scans and
// archives it, and drops it before the parsed areas are released.
//
// A prepared line depends on its parsed line and the pass alone, so the
// areas that share an All block's line share its prepared line too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "charset/wide_search.h"
#include "config/model.h"

namespace sorvan {

// Where an area's topic line came from: an All block's line copied into
// the area, or the area's own line.
struct LineOrigin {
    int allBlock = -1;  // index in settings.allBlocks; -1 for the area's own line
    int lineInBlock = -1;
};

// The lines of an area that write one output file form an output group;
// the preparation finds them (linkOutputGroups), from the paths as expanded
// for the pass. A group is named by its first (lowest) line.
struct OutputGroups {
    std::vector<uint8_t> first;  // per line, its group's first line; empty: every line alone

    size_t of(size_t line) const { return line < first.size() ? first[line] : line; }
};

// Charset mode only: a term read in the configuration's set and
// case-folded, a keyword in UTF-8, a pattern compiled over code points.
struct WideTerm {
    std::string folded;
    std::shared_ptr<const charset::WidePattern> pattern;
};

struct PassLine {
    const TopicLine& parsed;
    std::string outputPath;   // dates expanded; empty with flag N
    std::string archivePath;  // dates expanded; flag A only
    // Per term, the search text of a plain keyword (dates expanded, escapes
    // removed, lower-cased); empty for a pattern and for flag F.
    std::vector<std::string> keywords;
    // Per term in charset mode (a `charset` statement); empty otherwise.
    std::vector<WideTerm> wide;
    LineOrigin origin;
};

// The prepared lines of an area, in order; read-only once added. A line
// added as a shared pointer may be shared with other areas of the pass.
class PassLines {
public:
    using Handle = std::shared_ptr<const PassLine>;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = PassLine;
        using difference_type = std::ptrdiff_t;
        using pointer = const PassLine*;
        using reference = const PassLine&;

        const_iterator() = default;
        explicit const_iterator(std::vector<Handle>::const_iterator at) : at_(at) {}
        reference operator*() const { return **at_; }
        pointer operator->() const { return at_->get(); }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        const_iterator operator++(int) { return const_iterator(at_++); }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }

    private:
        std::vector<Handle>::const_iterator at_;
    };

    size_t size() const { return lines_.size(); }
    bool empty() const { return lines_.empty(); }
    const PassLine& operator[](size_t i) const { return *lines_[i]; }
    const PassLine& at(size_t i) const { return *lines_.at(i); }
    const_iterator begin() const { return const_iterator(lines_.begin()); }
    const_iterator end() const { return const_iterator(lines_.end()); }

    void reserve(size_t n) { lines_.reserve(n); }
    void push_back(Handle line) { lines_.push_back(std::move(line)); }
    void push_back(PassLine line) { lines_.push_back(std::make_shared<const PassLine>(std::move(line))); }

private:
    std::vector<Handle> lines_;
};

struct PassArea {
    const AreaEntry& parsed;
    std::string path;  // as configured ('$' for JAM), dates expanded
    AreaType type = AreaType::Msg;
    std::string base;  // what the message-base library opens
    PassLines lines;   // one per topic line of the parsed area, in order
    OutputGroups groups;
    bool needsText = false;  // areaNeedsText of the parsed area
};

// The lines of a pass that copied a message, each as its area and its
// position there: the archiving step archives the files they wrote. A line
// that several areas share counts only in the areas where it copied.
class WrittenLines {
public:
    void insert(const AreaEntry& area, size_t line) { lines_.emplace(&area, line); }
    bool contains(const AreaEntry& area, size_t line) const { return lines_.count({&area, line}) != 0; }
    bool empty() const { return lines_.empty(); }
    void clear() { lines_.clear(); }

private:
    std::set<std::pair<const AreaEntry*, size_t>> lines_;
};

struct Pass {
    std::vector<PassArea> areas;  // the areas of the pass, in configuration order
    uint32_t missingAreas = 0;    // areas reported missing once their paths were expanded
};

}  // namespace sorvan
