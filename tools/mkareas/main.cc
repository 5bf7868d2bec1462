// mkareas: builds example message areas from a description file.
// Usage: mkareas FILE   (paths in FILE are relative to the working directory)
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "mkareas/description.h"

namespace {

// Parses the whole description file before writing any area, so a mistake in the description
// leaves nothing written. The local date is taken once and handed to the parser, which makes every
// relative date in a run count from the same day. The exit status is 0 for success or help, 2 for
// a wrong argument count and 1 when opening, parsing or writing fails.
constexpr const char* HELP =
    "usage: mkareas DESCRIPTION-FILE\n"
    "Writes the *.MSG directories and JAM bases that DESCRIPTION-FILE describes,\n"
    "for trying Sorvan without a mail system; paths in the file are taken from the\n"
    "working directory. Prints one line for each area written.\n"
    "The description format: man sorvan-mkareas.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(HELP, stdout);
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkareas DESCRIPTION-FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "mkareas: cannot open %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // struct tm counts years from 1900 and months from 0, while Today holds calendar values:
    // tm_year 124 and tm_mon 0 become 2024 and 1.
    sorvan::mkareas::Today today{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    std::vector<sorvan::mkareas::AreaDescription> areas;
    std::string error;
    if (!sorvan::mkareas::parseDescription(text.str(), today, areas, error)) {
        std::fprintf(stderr, "mkareas: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    if (!sorvan::mkareas::writeAreas(areas, error)) {
        std::fprintf(stderr, "mkareas: %s\n", error.c_str());
        return 1;
    }
    for (const auto& area : areas) {
        size_t deleted = 0;
        for (const auto& m : area.messages) deleted += m.deleted ? 1 : 0;
        // The first count leaves the deleted messages out: five messages with two deleted print as
        // "3 messages (2 deleted)".
        std::printf("mkareas: %s %s, %zu messages (%zu deleted)\n", area.jam ? "JAM base" : "*.MSG area",
                    area.path.c_str(), area.messages.size() - deleted, deleted);
    }
    return 0;
}
