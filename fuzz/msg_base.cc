// libFuzzer target: a *.MSG directory built from the input. Byte 0 picks
// the message to delete; then the files 1.msg, 2.msg and 3.msg, each a
// 16-bit little-endian length and its bytes.
#include "fuzz/base_reader.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string dir = sorvan::fuzz::scratchDirectory();
    sorvan::fuzz::putFiles(dir, {"1.msg", "2.msg", "3.msg"}, data + 1, size - 1);
    sorvan::fuzz::exerciseArea(dir, sorvan::vellum::TYPE_MSG, data[0]);
    return 0;
}
