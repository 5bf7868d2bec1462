// The area formats the behaviour tables run over: each writes given
// messages with the writer and names the area path and type to open.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vellum/vellum.h"
#include "vellum/writer.h"

namespace sorvan::vellum::testing {

struct Format {
    const char* name;
    int type;
    // Writes `messages` below `root`; returns the area path.
    std::function<std::string(const std::string& root, const std::vector<WrittenMessage>& messages)> write;
    bool shiftsOnDelete;  // a deletion renumbers the later messages
};

inline const std::vector<Format>& allFormats() {
    static const std::vector<Format> formats = {
        {"msg-stamps", TYPE_MSG,
         [](const std::string& root, const std::vector<WrittenMessage>& m) {
             std::string dir = root + "/area";
             EXPECT_TRUE(writeMsgArea(dir, m, 1, MsgWriteOptions{MsgExtra::Stamps, false, false}).ok());
             return dir;
         },
         false},
        {"msg-zones-upper", TYPE_MSG,
         [](const std::string& root, const std::vector<WrittenMessage>& m) {
             std::string dir = root + "/area";
             EXPECT_TRUE(writeMsgArea(dir, m, 1, MsgWriteOptions{MsgExtra::ZonesPoints, false, true}).ok());
             return dir;
         },
         false},
        {"jam", TYPE_JAM,
         [](const std::string& root, const std::vector<WrittenMessage>& m) {
             std::string base = root + "/base";
             EXPECT_TRUE(writeJamBase(base, m, JamWriteOptions{false, false}).ok());
             return base;
         },
         true},
        {"jam-upper", TYPE_JAM,
         [](const std::string& root, const std::vector<WrittenMessage>& m) {
             std::string base = root + "/BASE";
             EXPECT_TRUE(writeJamBase(base, m, JamWriteOptions{false, true}).ok());
             return base;
         },
         true},
    };
    return formats;
}

}  // namespace sorvan::vellum::testing
