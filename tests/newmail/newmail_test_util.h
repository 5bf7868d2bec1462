// Helpers of the new-mail state tests: the fingerprints of a real area,
// number by number.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/files.h"
#include "../vellum/test_util.h"
#include "newmail/newmail.h"
#include "vellum/vellum.h"

namespace sorvan::newmail::testing {

using testing_common::readFile;
using testing_common::writeFile;

using vellum::testing::ScratchDir;

// The fingerprint of every message of the area in number order, read as
// the scan reads it (header only); 0 for a number that does not open.
inline std::vector<Fingerprint> areaFingerprints(const std::string& path, int type) {
    std::vector<Fingerprint> out;
    auto area = vellum::openArea(path, type);
    if (!area) return out;
    for (uint32_t n = 1; n <= area->messageCount(); ++n) {
        auto message = area->openMessage(n);
        vellum::MessageHeader header;
        if (!message || message->readMessage(&header, 0, 0, nullptr) == vellum::READ_ERROR) {
            out.push_back(0);
            continue;
        }
        out.push_back(fingerprintOf(header, message->textLength()));
        message->closeMessage();
    }
    area->closeArea();
    return out;
}

}  // namespace sorvan::newmail::testing
