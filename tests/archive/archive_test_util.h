// Small builders shared by the archive tests: hand-made areas and topic
// lines, a fixed clock, scratch directories and file reading.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <initializer_list>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "config/model.h"
#include "config/prepare.h"
#include "support/console.h"
#include "../common/clock.h"
#include "../common/files.h"
#include "../common/scratch.h"

namespace sorvan::testing_util {

// Thursday 5 March 2026, 13:07:42.
inline std::tm fixedTime() { return testing_common::fixedTime(2026, 3, 5, 13, 7, 42); }

// The prefix reportMessage writes at fixedTime() for a given mark.
inline std::string stamp(char mark) { return std::string(1, mark) + " 05 Mar 13:07:42 SRVN "; }

inline TopicTerm plainTerm(const std::string& text, uint8_t joiner = JOIN_LAST) {
    TopicTerm term;
    term.text = text;
    term.joiner = joiner;
    return term;
}

inline std::unique_ptr<TopicLine> topicLine(const std::string& outputPath, uint16_t flags = FLAG_S,
                                            const std::string& archivePath = "") {
    auto line = std::make_unique<TopicLine>();
    line->outputPath = outputPath;
    line->archivePath = archivePath;
    line->flags = flags;
    line->terms.push_back(plainTerm("word"));
    return line;
}

// Records lines `lines` of `area` as ones that copied a message in this pass.
inline void wrote(WrittenLines& written, const AreaEntry& area, std::initializer_list<size_t> lines) {
    for (size_t line : lines) written.insert(area, line);
}

// The pass model of the settings' areas, prepared as a run prepares them
// at fixedTime().
inline Pass passOf(const Settings& settings) {
    StringConsole console;
    return preparePass(settings, fixedTime(), console);
}

// An area as the reader leaves it.
inline std::unique_ptr<AreaEntry> area(const std::string& path, std::vector<std::shared_ptr<const TopicLine>> lines) {
    auto entry = std::make_unique<AreaEntry>();
    entry->path = path;
    entry->kind = KIND_ECHOAREA;
    entry->topics = std::move(lines);
    return entry;
}

template <typename... Lines>
std::vector<std::shared_ptr<const TopicLine>> lines(Lines... items) {
    std::vector<std::shared_ptr<const TopicLine>> result;
    (result.push_back(std::move(items)), ...);
    return result;
}

using testing_common::readFile;
using testing_common::writeFile;

// A scratch directory removed again when the test ends.
using testing_common::ScratchDir;

}  // namespace sorvan::testing_util
