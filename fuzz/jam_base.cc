// libFuzzer target: a JAM base built from the input. Byte 0 picks the
// message to delete; then the files .jhr, .jdt and .jdx, each a 16-bit
// little-endian length and its bytes.
#include "fuzz/base_reader.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string dir = sorvan::fuzz::scratchDirectory();
    sorvan::fuzz::putFiles(dir, {"base.jhr", "base.jdt", "base.jdx"}, data + 1, size - 1);
    sorvan::fuzz::exerciseArea(dir + "/base", sorvan::vellum::TYPE_JAM, data[0]);
    return 0;
}
