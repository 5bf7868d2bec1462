// Byte layout of the compiled configuration file. Internal to src/compiled.
//
// All numbers are little-endian; a string is its bytes and one 0x00 (an
// empty string stands for a text that is none); records follow each other
// without padding.
//
//   0   28  header: "Sorvan Version 3 Data File", 0x1A, 0x00
//   28  1   area count
//   29  1   All-block count (0 to 10)
//   30  8   eight reserved empty strings (0x00 each)
//   38      settings: log, archiver, arcbatch, arcerror, divider (strings);
//           skipBlank, originNoScan, originNoPrint, multipassMemory (words);
//           a multipass statement was read (byte, then 0x00);
//           localMode (byte, then 0x00)
//           then the All-block records and the area records, in order.
//
// Area record (an All block has an empty path and description, its kind
// mask and counts of 0): path (with its '$'), description, two reserved
// empty strings, needsText, kind, topicCount (bytes), maxMessages,
// minMessages (signed words, -1 for none), then the topic lines.
//
// Topic line: the index of its last term (byte), outputPath, archivePath,
// two reserved empty strings, flags, attrAllSet, attrAllClear, attrAnySet,
// attrAnyClear (words), then the terms.
//
// Term: joiner (byte), pattern marker (byte: 0 a pattern follows the text,
// 1 none), text, and with marker 0 the pattern: elementCount (word, 0 to
// 64), the element codes, the literals, and per element a set marker (0 a
// 32-byte bitmap follows: code k is in the set when bit k%8 of byte k/8 is
// set; bit 255 is written 0 and ignored; 1 no set).
//
// More than 127 areas. The count at offset 28 is one byte (and older
// loaders read it as signed), so a file holding 128 or more areas is
// written as version 4: the header text says "Version 4", offset 28 holds 0,
// 29 the All-block count, 30 to 33 the area count as a 32-bit number and 34
// to 37 four 0x00 bytes. Everything from offset 38 on is laid out as in
// version 3, so a multipass run whose total passes 127 can turn its file into
// version 4 in place, by rewriting the first 38 bytes. Files of fewer than
// 128 areas are always version 3.
//
// Version 5: a configuration with a `dupes` statement. Older loaders
// reject the file as another version and read the text, which they then
// take without the statement; a file without it is version 3 or 4 as
// before. The header text says "Version 5"; the first 38 bytes are laid out
// as in version 4 (with any area count) except that offsets 34 and 35 hold
// the statement's days (a word, 1 to MAX_DUPES_DAYS). The rest is as in
// version 3. The days sit in the first 38 bytes, which every pass rewrites,
// so a statement read in any pass reaches the file.
//
// Version 6: a configuration with a `charset` statement (with or without
// `dupes`). The header text says "Version 6"; the first 38 bytes are laid
// out as in version 5, the days 0 when there is no `dupes` statement; the
// settings end with one more string, the `charset` identifier ("UTF-8"),
// and the first reserved string of every area record holds the area's
// default set ("CP437"); All-block records keep it empty. A configuration
// without `charset` is written as version 3, 4 or 5, exactly as before.
//
// Unfinished files. A run can die without its exit handler (killed, or a
// crash) while a pass is being written or, in a multipass run, between
// passes; what it leaves must never pass for the whole configuration. So
// every pass writes its records under the header "Sorvan Partial 3 Data
// File" (count laid out as in version 4), and only the pass that stores the
// last area, once everything else is written, puts the real header in place.
// The currency test takes a partial file for none, so the next run reads the
// text and writes the file anew; a loader rejects it as another version.
//
// Check value. A complete file ends with 4 more bytes: the CRC-32 (zlib's,
// see support/crc32.h) of every byte before them, little-endian. They
// follow the last area record, so every offset above stays where it is;
// they are written last, after the real header, and a partial file has
// none. A loader verifies them before it uses anything of the file, and
// then checks every field against what the configuration reader can
// produce (the flag rules of a topic line, the paths its flags ask for,
// each pattern against its text, no byte after the last area). A file
// that fails is damaged: the run reads the configuration text instead and
// writes the file anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/model.h"

namespace sorvan::compiled {

inline constexpr size_t HEADER_SIZE = 28;
inline constexpr std::string_view HEADER_V3{"Sorvan Version 3 Data File\x1A\0", HEADER_SIZE};
inline constexpr std::string_view HEADER_V4{"Sorvan Version 4 Data File\x1A\0", HEADER_SIZE};
inline constexpr std::string_view HEADER_V5{"Sorvan Version 5 Data File\x1A\0", HEADER_SIZE};
inline constexpr std::string_view HEADER_V6{"Sorvan Version 6 Data File\x1A\0", HEADER_SIZE};
inline constexpr std::string_view HEADER_PARTIAL{"Sorvan Partial 3 Data File\x1A\0", HEADER_SIZE};

inline constexpr size_t COUNT_OFFSET = 28;       // version 3 area count (byte)
inline constexpr size_t ALL_COUNT_OFFSET = 29;   // All-block count (byte)
inline constexpr size_t WIDE_COUNT_OFFSET = 30;  // version 4 area count (32 bits)
inline constexpr size_t DUPES_OFFSET = 34;       // version 5 dupes days (word)
inline constexpr size_t SETTINGS_OFFSET = 38;
inline constexpr uint32_t V3_MAX_AREAS = 127;
inline constexpr size_t CHECK_SIZE = 4;  // CRC-32 after the last area record

// Longest strings a loader accepts, as the reader limits them. Paths are
// made absolute from the working directory, so they may be longer than a
// configuration line; they are bounded by the system's path length.
inline constexpr size_t NAME_MAX_LENGTH = MAX_NAME_FIELD;  // log, archiver, arcbatch, arcerror
inline constexpr size_t DIVIDER_MAX_LENGTH = MAX_DIVIDER;
inline constexpr size_t TEXT_MAX_LENGTH = 255;   // descriptions, keywords, reserved strings
inline constexpr size_t PATH_MAX_LENGTH = 4095;  // area, output and archive paths
inline constexpr size_t CHARSET_MAX_LENGTH = 15;  // a character set identifier

inline constexpr uint8_t MARK_PATTERN = 0;
inline constexpr uint8_t MARK_NONE = 1;
inline constexpr size_t SET_BITMAP_SIZE = 32;

}  // namespace sorvan::compiled
