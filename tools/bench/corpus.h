// A deterministic synthetic FidoNet corpus: messages with kludges, quotes,
// tear and origin lines, SEEN-BY and PATH lines and 8-bit text, and the
// keyword and pattern sets the benchmark configurations search for. The
// same seed and count always give the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vellum/writer.h"

namespace sorvan::corpus {

// Message `index` (0-based) of the corpus of `seed`.
vellum::WrittenMessage generateMessage(uint64_t seed, uint32_t index);

// `count` keywords of the corpus vocabulary, each found in a small share
// of the messages, lower case.
std::vector<std::string> keywords(uint64_t seed, size_t count);

// `count` patterns built around words of the vocabulary.
std::vector<std::string> patterns(uint64_t seed, size_t count);

// Writes messages [0, count) as a JAM base at `jamBase`, a *.MSG area in
// `msgDir` and, when `flatPath` is not empty, their texts NUL-separated in
// one file. Any of the two area paths may be empty to skip it. False on a
// failure (reason in `error`).
bool writeCorpus(uint64_t seed, uint32_t count, const std::string& jamBase, const std::string& msgDir,
                 const std::string& flatPath, std::string& error);

}  // namespace sorvan::corpus
