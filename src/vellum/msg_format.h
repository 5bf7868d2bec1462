// FTS-0001 stored message (*.MSG file), all integers little-endian:
//
//   offset size field
//        0   36 fromUserName   NUL-terminated (some writers omit the NUL
//       36   36 toUserName     or leave garbage after it)
//       72   72 subject
//      144   20 dateTime       ASCII "DD Mon YY  HH:MM:SS" (or the older
//                              "Www DD Mon YY HH:MM")
//      164    2 timesRead
//      166    2 destNode
//      168    2 origNode
//      170    2 cost
//      172    2 origNet
//      174    2 destNet
//      176    8 either two DOS stamps (dateWritten, dateArrived: date word,
//                 time word each) or destZone, origZone, destPoint,
//                 origPoint (16 bits each; tossers write zeros for echomail)
//      184    2 replyTo
//      186    2 attribute      FTS-0001 bits 0-15
//      188    2 nextReply
//      190    - text, up to the first NUL or the end of the file. Lines end
//               in CR; ^A lines are kludges (INTL, FMPT, TOPT, MSGID, ...).
#pragma once

#include <cstddef>

namespace sorvan::vellum::msgfmt {

inline constexpr size_t FROM = 0, FROM_SIZE = 36;
inline constexpr size_t TO = 36, TO_SIZE = 36;
inline constexpr size_t SUBJECT = 72, SUBJECT_SIZE = 72;
inline constexpr size_t DATE_TIME = 144, DATE_TIME_SIZE = 20;
inline constexpr size_t TIMES_READ = 164;
inline constexpr size_t DEST_NODE = 166;
inline constexpr size_t ORIG_NODE = 168;
inline constexpr size_t COST = 170;
inline constexpr size_t ORIG_NET = 172;
inline constexpr size_t DEST_NET = 174;
inline constexpr size_t EXTRA = 176;  // stamps or zones/points
inline constexpr size_t DEST_ZONE = 176, ORIG_ZONE = 178, DEST_POINT = 180, ORIG_POINT = 182;
inline constexpr size_t WRITTEN_DATE = 176, WRITTEN_TIME = 178, ARRIVED_DATE = 180, ARRIVED_TIME = 182;
inline constexpr size_t REPLY_TO = 184;
inline constexpr size_t ATTRIBUTE = 186;
inline constexpr size_t NEXT_REPLY = 188;
inline constexpr size_t HEADER_SIZE = 190;

}  // namespace sorvan::vellum::msgfmt
