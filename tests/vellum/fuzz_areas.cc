// libFuzzer target: the input is laid out as the files of one area, which
// is then opened, read over every number and has one message deleted.
// Built only with -DVELLUM_FUZZ=ON and clang (see tests.cmake); not part
// of the test run.
//
// Input: byte 0 picks the format (even: *.MSG directory, odd: JAM base);
// then each file as a 16-bit little-endian length and its bytes (a length
// past the end takes what is left). *.MSG: up to three files 1.msg to
// 3.msg. JAM: .jhr, .jdt, .jdx.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "vellum/vellum.h"

namespace {

// The scratch directory, removed at exit. A plain array: it must outlive
// every destructor that runs before the exit handler.
char scratchPath[4096];

std::string scratch() {
    if (!scratchPath[0]) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/vellum-fuzz-XXXXXX";
        if (pattern.size() >= sizeof scratchPath || !::mkdtemp(pattern.data())) std::abort();
        std::memcpy(scratchPath, pattern.c_str(), pattern.size() + 1);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratchPath, ignored);
        });
    }
    return scratchPath;
}

void put(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

void drive(vellum::AreaHandle& area) {
    for (uint32_t n = 0; n <= area.messageCount() + 1; ++n) {
        auto m = area.openMessage(1, n);
        if (!m) continue;
        vellum::MessageHeader h;
        m->readMessage(&h, 0, 0, nullptr, 0, nullptr);
        uint32_t length = m->textLength();
        std::vector<char> text(std::min<uint32_t>(length, 1u << 20) + 1);
        uint32_t got = m->readMessage(nullptr, m->readPosition(), static_cast<uint32_t>(text.size() - 1), text.data(),
                                      0, nullptr);
        if (got != vellum::READ_ERROR && got > text.size() - 1) std::abort();
        if (std::memchr(h.senderName, 0, sizeof h.senderName) == nullptr ||
            std::memchr(h.subject, 0, sizeof h.subject) == nullptr ||
            std::memchr(h.asciiDate, 0, sizeof h.asciiDate) == nullptr)
            std::abort();
        m->closeMessage();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string dir = scratch();
    const bool jam = data[0] & 1;
    size_t pos = 1;
    std::vector<std::string> names = jam ? std::vector<std::string>{"base.jhr", "base.jdt", "base.jdx"}
                                         : std::vector<std::string>{"1.msg", "2.msg", "3.msg"};
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
    const std::string area = jam ? dir + "/base" : dir;
    for (const auto& name : names) {
        if (pos >= size) break;
        size_t length = data[pos] | (pos + 1 < size ? data[pos + 1] << 8 : 0);
        pos += 2;
        if (pos > size) pos = size;
        length = std::min(length, size - pos);
        put(dir + "/" + name, data + pos, length);
        pos += length;
    }
    vellum::AreaOptions options;
    options.lockWait = std::chrono::milliseconds(0);
    auto handle = vellum::openArea(area, 0, jam ? vellum::TYPE_JAM : vellum::TYPE_MSG, options);
    if (!handle) return 0;
    drive(*handle);
    handle->deleteMessage(1 + (data[0] >> 1) % 4);
    drive(*handle);
    return 0;
}
