// Renders every stored field of a configuration model as text, so a model
// restored from the compiled file can be compared with the one the reader
// built in one assertion, and a difference shows where it is.
#pragma once

#include <string>

#include "config/model.h"

namespace sorvan::test {

// Two lowercase hex digits per byte, high nibble first, so 0x4F becomes "4f". The caller must own
// at least n readable bytes at data; an n of zero gives an empty string.
inline std::string dumpBytes(const uint8_t* data, int n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// Only the first elementCount entries of each table are rendered. Sets are written out by content,
// not by address, so two patterns with tables of their own still compare equal: a set at element 2
// with entries 97 and 98 on gives " set2=97,98,".
inline std::string dumpPattern(const PatternElements& p) {
    std::string out = "pattern " + std::to_string(p.elementCount) + " ";
    const int m = p.elementCount;
    out += dumpBytes(p.elementCode.data(), m) + " " + dumpBytes(p.literal.data(), m);
    for (int i = 0; i < m; ++i) {
        // An element without a set has a null entry here, which must be skipped before it is
        // dereferenced below.
        if (!p.setTable[i]) continue;
        out += " set" + std::to_string(i) + "=";
        for (int k = 0; k < PATTERN_SET_SIZE; ++k)
            if ((*p.setTable[i])[k]) out += std::to_string(k) + ",";
    }
    return out;
}

// Everything the loader restores of a line.
inline std::string dumpLine(const TopicLine& t) {
    std::string out = "  line flags=" + std::to_string(t.flags) + " attr=" + std::to_string(t.attrAllSet) + "/" +
                      std::to_string(t.attrAllClear) + "/" + std::to_string(t.attrAnySet) + "/" +
                      std::to_string(t.attrAnyClear) + " out=[" + t.outputPath + "] arc=[" + t.archivePath + "]\n";
    for (const auto& term : t.terms) {
        out += "    term " + std::to_string(term.joiner) + " [" + term.text + "]";
        // A pattern lost or gained on the way through the file changes the dump, even when the
        // term's text is the same.
        if (term.pattern) out += " " + dumpPattern(term.pattern->elements());
        out += "\n";
    }
    return out;
}

// The area's default character set is not rendered, so a test that cares about it must compare it
// separately.
inline std::string dumpEntry(const AreaEntry& a) {
    std::string out = "area [" + a.path + "] [" + a.description + "] text=" + std::to_string(areaNeedsText(a)) +
                      " kind=" + std::to_string(a.kind) + " min=" + std::to_string(a.minMessages) +
                      " max=" + std::to_string(a.maxMessages) + "\n";
    for (const auto& t : a.topics) out += dumpLine(*t);
    return out;
}

// Covers the All blocks but not the areas, which dumpAreaList renders, so that areas loaded over
// several passes can be joined and compared on their own.
inline std::string dumpSettings(const Settings& s) {
    std::string out = "log=[" + s.logPath + "] arc=[" + s.archiverCommand + "] batch=[" + s.archiverBatchPath +
                      "] err=[" + s.archiverErrorCommand + "] div=[" + s.divider +
                      "] skip=" + std::to_string(s.skipBlank) + " origin=" + std::to_string(s.originNoScan) + "," +
                      std::to_string(s.originNoPrint) + " multipass=" + std::to_string(s.multipassMemory) + "," +
                      std::to_string(s.holdsMultipass) + " local=" + std::to_string(s.localMode) +
                      (s.dupesDays ? " dupes=" + std::to_string(s.dupesDays) : "") + "\n";
    for (const auto& b : s.allBlocks) out += "all " + dumpEntry(*b);
    return out;
}

inline std::string dumpAreaList(const Settings& s) {
    std::string out;
    for (const auto& a : s.areas) out += dumpEntry(*a);
    return out;
}

}  // namespace sorvan::test
