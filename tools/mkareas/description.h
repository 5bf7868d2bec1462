// The area description language of mkareas (described at the top of
// examples/areas.txt): areas, each followed by its messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vellum/writer.h"

namespace sorvan::mkareas {

struct AreaDescription {
    bool jam = false;  // JAM base, else *.MSG directory
    std::string path;  // directory, or JAM base without extension
    uint32_t firstNumber = 1;
    vellum::MsgWriteOptions msgOptions;
    vellum::JamWriteOptions jamOptions;
    std::vector<vellum::WrittenMessage> messages;
};

// The date "today" refers to (local calendar date).
struct Today {
    int year = 0, month = 0, day = 0;
};

// Parses a whole description. On failure returns false and sets `error`
// to "line N: reason".
bool parseDescription(const std::string& text, const Today& today, std::vector<AreaDescription>& areas,
                      std::string& error);

// Writes every described area; false with `error` on the first failure.
bool writeAreas(const std::vector<AreaDescription>& areas, std::string& error);

}  // namespace sorvan::mkareas
