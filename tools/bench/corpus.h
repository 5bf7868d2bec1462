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

// `count` (at most 60) keywords as a sysop writes them: words and phrases
// the texts hold, from common to rare, short (`qwk`, `os/2`) and long,
// and CP866 words of the 8-bit texts. Most messages hold one of them.
std::vector<std::string> sysopKeywords(size_t count);

// `count` (at most 20) patterns built around words the texts hold.
std::vector<std::string> sysopPatterns(size_t count);

// A pattern, and a keyword, as an expression of the Rust-style regex
// syntax other searchers take: Unicode off, bytes from 0x80 escaped.
std::string patternAsRegex(const std::string& pattern);
std::string keywordAsRegex(const std::string& keyword);

// `count` rare words of the vocabulary (half of them absent from the
// texts), lower case, five bytes and up.
std::vector<std::string> keywords(uint64_t seed, size_t count);

// `count` patterns built around those rare words.
std::vector<std::string> patterns(uint64_t seed, size_t count);

// The Cyrillic corpus: message `index` written in CP866 with a CHRS line,
// its text Russian-like words with the Cyrillic keywords planted.
vellum::WrittenMessage generateCyrillicMessage(uint64_t seed, uint32_t index);

// `count` (at most 60) Cyrillic keywords in UTF-8, most frequent first,
// as a sysop types them; toCp866 gives the bytes a byte-mode
// configuration needs to find them.
std::vector<std::string> cyrillicKeywords(size_t count);
std::string toCp866(const std::string& utf8);

// Writes messages [0, count) of the Cyrillic corpus as a JAM base.
bool writeCyrillicCorpus(uint64_t seed, uint32_t count, const std::string& jamBase, std::string& error);

// Writes messages [0, count) as `areas` JAM bases in `dir` (named a0000,
// a0001, ...), consecutive runs of nearly equal size; their paths in
// `bases`. False on a failure (reason in `error`).
bool writeJamAreas(uint64_t seed, uint32_t count, uint32_t areas, const std::string& dir,
                   std::vector<std::string>& bases, std::string& error);

// Writes messages [0, count) as a JAM base at `jamBase`, a *.MSG area in
// `msgDir` and, when `flatPath` is not empty, their texts NUL-separated in
// one file. Any of the two area paths may be empty to skip it. False on a
// failure (reason in `error`).
bool writeCorpus(uint64_t seed, uint32_t count, const std::string& jamBase, const std::string& msgDir,
                 const std::string& flatPath, std::string& error);

}  // namespace sorvan::corpus
