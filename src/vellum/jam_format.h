// JAM message base (JAM-001), all integers little-endian. A base is four
// files named after the base path: .jhr (headers), .jdt (texts), .jdx
// (index), .jlr (last-read; not used here). Extensions may be upper case.
//
// .jhr fixed header, 1024 bytes at offset 0:
//   0  4 Signature "JAM\0"       12  4 ActiveMsgs (not deleted)
//   4  4 DateCreated             16  4 PasswordCRC (may be garbage)
//   8  4 ModCounter (+1 on every 20  4 BaseMsgNum
//        change)                 24 1000 reserved
//
// .jhr message header, 76 fixed bytes followed by SubfieldLen bytes:
//   0  4 Signature "JAM\0"       36  4 DateWritten   } local time as
//   4  2 Revision (1)            40  4 DateReceived  } seconds since
//   6  2 ReservedWord            44  4 DateProcessed } 1970 (gmtime)
//   8  4 SubfieldLen             48  4 MessageNumber
//  12  4 TimesRead               52  4 Attribute (MSG_* bits below)
//  16  4 MSGIDcrc                56  4 Attribute2
//  20  4 REPLYcrc                60  4 TxtOffset (in .jdt)
//  24  4 ReplyTo                 64  4 TxtLen
//  28  4 Reply1st                68  4 PasswordCRC
//  32  4 ReplyNext               72  4 Cost
//
// Subfield: 0 LoID (16), 2 HiID (16), 4 DatLen (32), 8 DatLen data bytes.
//
// .jdx record, 8 bytes, one per message number from BaseMsgNum on:
//   0  4 ToCRC (CRC-32 of the lower-cased recipient; often wrong in the
//        wild, never checked)
//   4  4 HdrOffset (offset of the message header in .jhr); ffffffff for
//        no header
//
// CRCs are CRC-32 (polynomial edb88320, initial ffffffff, no final XOR).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/text.h"

namespace sorvan::vellum::jamfmt {

inline constexpr size_t FIXED_HEADER_SIZE = 1024;
inline constexpr size_t FH_SIGNATURE = 0, FH_DATE_CREATED = 4, FH_MOD_COUNTER = 8, FH_ACTIVE_MSGS = 12,
                        FH_PASSWORD_CRC = 16, FH_BASE_MSG_NUM = 20;

inline constexpr size_t MESSAGE_HEADER_SIZE = 76;
inline constexpr size_t MH_SIGNATURE = 0, MH_REVISION = 4, MH_RESERVED = 6, MH_SUBFIELD_LEN = 8, MH_TIMES_READ = 12,
                        MH_MSGID_CRC = 16, MH_REPLY_CRC = 20, MH_REPLY_TO = 24, MH_REPLY_1ST = 28, MH_REPLY_NEXT = 32,
                        MH_DATE_WRITTEN = 36, MH_DATE_RECEIVED = 40, MH_DATE_PROCESSED = 44, MH_MESSAGE_NUMBER = 48,
                        MH_ATTRIBUTE = 52, MH_ATTRIBUTE2 = 56, MH_TXT_OFFSET = 60, MH_TXT_LEN = 64,
                        MH_PASSWORD_CRC = 68, MH_COST = 72;

inline constexpr size_t SUBFIELD_HEAD_SIZE = 8;
inline constexpr size_t INDEX_RECORD_SIZE = 8;
inline constexpr uint32_t NO_HEADER = 0xFFFFFFFFu;

// "JAM\0" read as a little-endian 32-bit value.
inline constexpr uint32_t SIGNATURE = 0x004D414Au;

// Subfield ids.
inline constexpr uint16_t SF_OADDRESS = 0, SF_DADDRESS = 1, SF_SENDERNAME = 2, SF_RECEIVERNAME = 3, SF_MSGID = 4,
                          SF_REPLYID = 5, SF_SUBJECT = 6, SF_PID = 7, SF_TRACE = 8, SF_FTSKLUDGE = 2000,
                          SF_SEENBY2D = 2001, SF_PATH2D = 2002, SF_FLAGS = 2003, SF_TZUTCINFO = 2004;

// Attribute bits.
inline constexpr uint32_t MSG_LOCAL = 0x00000001, MSG_INTRANSIT = 0x00000002, MSG_PRIVATE = 0x00000004,
                          MSG_READ = 0x00000008, MSG_SENT = 0x00000010, MSG_KILLSENT = 0x00000020,
                          MSG_ARCHIVESENT = 0x00000040, MSG_HOLD = 0x00000080, MSG_CRASH = 0x00000100,
                          MSG_IMMEDIATE = 0x00000200, MSG_DIRECT = 0x00000400, MSG_GATE = 0x00000800,
                          MSG_FILEREQUEST = 0x00001000, MSG_FILEATTACH = 0x00002000, MSG_TRUNCFILE = 0x00004000,
                          MSG_KILLFILE = 0x00008000, MSG_RECEIPTREQ = 0x00010000, MSG_CONFIRMREQ = 0x00020000,
                          MSG_ORPHAN = 0x00040000, MSG_ENCRYPT = 0x00080000, MSG_COMPRESS = 0x00100000,
                          MSG_ESCAPED = 0x00200000, MSG_FPU = 0x00400000, MSG_TYPELOCAL = 0x00800000,
                          MSG_TYPEECHO = 0x01000000, MSG_TYPENET = 0x02000000, MSG_NODISP = 0x20000000,
                          MSG_LOCKED = 0x40000000, MSG_DELETED = 0x80000000u;

// JAM attribute bit -> FTS-0001 attribute bit.
struct AttributePair {
    uint32_t jam;
    uint16_t fts;
};
inline constexpr AttributePair ATTRIBUTE_MAP[] = {
    {MSG_PRIVATE, 1u << 0},    {MSG_CRASH, 1u << 1},     {MSG_READ, 1u << 2},         {MSG_SENT, 1u << 3},
    {MSG_FILEATTACH, 1u << 4}, {MSG_INTRANSIT, 1u << 5}, {MSG_ORPHAN, 1u << 6},       {MSG_KILLSENT, 1u << 7},
    {MSG_LOCAL, 1u << 8},      {MSG_HOLD, 1u << 9},      {MSG_FILEREQUEST, 1u << 11}, {MSG_RECEIPTREQ, 1u << 12},
};

// The FTS-0001 bits each value of one byte of a JAM attribute gives.
struct AttributeBytes {
    uint16_t fts[3][256] = {};
    constexpr AttributeBytes() {
        for (int b = 0; b < 3; ++b)
            for (uint32_t value = 0; value < 256; ++value)
                for (const auto& pair : ATTRIBUTE_MAP)
                    if ((value << (8 * b)) & pair.jam) fts[b][value] |= pair.fts;
    }
};
inline constexpr AttributeBytes ATTRIBUTE_BYTES{};
// Every mapped bit lies in the low three bytes.
static_assert([] {
    for (const auto& pair : ATTRIBUTE_MAP)
        if (pair.jam > 0xFFFFFFu) return false;
    return true;
}());

// One look-up per byte: this runs for every message header.
inline uint32_t ftsAttributeOf(uint32_t jam) {
    return uint32_t{ATTRIBUTE_BYTES.fts[0][jam & 0xFF]} | ATTRIBUTE_BYTES.fts[1][(jam >> 8) & 0xFF] |
           ATTRIBUTE_BYTES.fts[2][(jam >> 16) & 0xFF];
}

inline uint32_t jamAttributeOf(uint32_t fts) {
    uint32_t jam = 0;
    for (const auto& pair : ATTRIBUTE_MAP)
        if (fts & pair.fts) jam |= pair.jam;
    return jam;
}

// CRC-32 of `text` with A-Z folded to lower case, as JAM keys it.
inline uint32_t crcLowerCase(std::string_view text) {
    uint32_t crc = 0xFFFFFFFFu;
    for (char ch : text) {
        crc ^= static_cast<uint8_t>(sorvan::lowerAscii(ch));
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

}  // namespace sorvan::vellum::jamfmt
