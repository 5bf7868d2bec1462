// Tested by tests/tools/mkareas_test.cc.
#include "mkareas/description.h"

#include "support/text.h"
#include "vellum/base.h"

#include <cstdio>
#include <ctime>
#include <sstream>
#include <string_view>

namespace sorvan::mkareas {

namespace {

using vellum::WrittenMessage;

// Turns a description text into a list of areas with their messages and has vellum write them out.
// parseDescription goes line by line: inside a text block a line is kept nearly as it stands,
// otherwise it is trimmed and taken as an area line, a message line or a field. A message joins
// the last area and a field the last message, so line order alone carries the structure. The small
// parsers return false on bad input, which parseDescription reports with the line number.
// writeAreas takes the finished list.
std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return std::string(s.substr(b, e - b));
}

std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Accepts plain decimal digits only, so a sign, a blank or an empty string fails. The limit of ten
// digits keeps the sum well inside a 64-bit long. `value` may already be changed when the result
// is false.
bool number(const std::string& s, long min, long max, long& value) {
    if (s.empty() || s.size() > 10) return false;
    value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value >= min && value <= max;
}

// "zone:net/node[.point][@domain]".
bool parseAddress(const std::string& s, vellum::NetAddress& a) {
    return s.find_first_of(" \t") == std::string::npos && vellum::parseNetAddress(s, a, false);
}

// Attribute names (FTS-0001 bits 0-15, bit 10 has no name).
bool parseAttributes(const std::string& s, uint32_t& bits) {
    // The index is the bit number: "crash" at 1 gives 0x2 and "hold" at 9 gives 0x200, so "crash
    // hold" yields 0x202. Reordering the names would change the bits written.
    static const char* const names[16] = {"pvt",   "crash", "rcvd", "sent", "file", "transit", "orphan", "kill",
                                          "local", "hold",  "",     "freq", "rrq",  "irr",     "audit",  "urq"};
    bits = 0;
    for (const std::string& w : words(s)) {
        std::string name = sorvan::lowerCopy(w);
        bool found = false;
        for (int i = 0; i < 16 && !found; ++i) {
            if (names[i][0] && name == names[i]) {
                bits |= 1u << i;
                found = true;
            }
        }
        if (!found) return false;
    }
    return true;
}

bool validDate(long y, long m, long d) {
    static const int days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1 || d > days[m - 1]) return false;
    // Century years are leap only when 400 divides them: 2000-02-29 passes, 2100-02-29 does not,
    // and both lie in the year range parseWhen allows.
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return !(m == 2 && d == 29 && !leap);
}

// "YYYY-MM-DD HH:MM[:SS]", "today[+-N] HH:MM[:SS]" or "yesterday HH:MM[:SS]".
bool parseWhen(const std::string& s, const Today& today, std::time_t& out) {
    std::vector<std::string> w = words(s);
    // Exactly two words, so the time is required and a shift must touch its word: "today-3 08:30"
    // parses, "today -3 08:30" does not.
    if (w.size() != 2) return false;
    long y = 0, m = 0, d = 0;
    std::string day = sorvan::lowerCopy(w[0]);
    long shift = 0;
    bool relative = false;
    if (day == "yesterday") {
        relative = true;
        shift = -1;
    } else if (day.starts_with("today")) {
        relative = true;
        std::string rest = day.substr(5);
        // For "today-3" the rest is "-3": number() reads the 3 and the sign is applied afterwards,
        // giving a shift of -3. A bare "today" keeps shift 0, while "today+" fails because
        // number() refuses an empty string.
        if (!rest.empty()) {
            if ((rest[0] != '-' && rest[0] != '+') || !number(rest.substr(1), 0, 36500, shift)) return false;
            if (rest[0] == '-') shift = -shift;
        }
    } else {
        // The length test comes first, since the fixed positions after it rely on ten characters.
        // number() lets day 31 through for any month; validDate then refuses a date such as
        // 2024-04-31.
        if (day.size() != 10 || day[4] != '-' || day[7] != '-' || !number(day.substr(0, 4), 1980, 2107, y) ||
            !number(day.substr(5, 2), 1, 12, m) || !number(day.substr(8, 2), 1, 31, d) || !validDate(y, m, d))
            return false;
    }
    long hh = 0, mm = 0, ss = 0;
    std::string t = w[1];
    if (t.size() != 5 && t.size() != 8) return false;
    if (t[2] != ':' || !number(t.substr(0, 2), 0, 23, hh) || !number(t.substr(3, 2), 0, 59, mm)) return false;
    if (t.size() == 8 && (t[5] != ':' || !number(t.substr(6, 2), 0, 59, ss))) return false;
    if (relative) {
        // Shifting in seconds from the start of today needs no calendar arithmetic: on 1 March,
        // "yesterday" lands in February without a look at month lengths.
        std::time_t base = vellum::wallClock(today.year, today.month, today.day, 0, 0, 0) + shift * 86400;
        out = base + hh * 3600 + mm * 60 + ss;
    } else {
        out = vellum::wallClock(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d), static_cast<int>(hh),
                                static_cast<int>(mm), static_cast<int>(ss));
    }
    return true;
}

bool parseAreaLine(const std::vector<std::string>& w, AreaDescription& area, std::string& why) {
    if (w.size() < 3) return (why = "area needs a kind (msg or jam) and a path"), false;
    std::string kind = sorvan::lowerCopy(w[1]);
    if (kind != "msg" && kind != "jam") return (why = "unknown area kind `" + w[1] + "'"), false;
    area.jam = kind == "jam";
    area.path = w[2];
    for (size_t i = 3; i < w.size(); ++i) {
        std::string option = sorvan::lowerCopy(w[i]);
        long n = 0;
        // A missing or out-of-range number makes this condition false, so the line ends in the
        // unknown option error below. The extra increment skips the number, which would otherwise
        // be read as an option itself.
        if (option == "first" && !area.jam && i + 1 < w.size() && number(w[i + 1], 1, 0x7FFFFFFF, n)) {
            area.firstNumber = static_cast<uint32_t>(n);
            ++i;
        } else if (option == "stamps" && !area.jam) {
            // `stamps` and `zones` set the same member, so the later one on the line wins.
            area.msgOptions.extra = vellum::MsgExtra::Stamps;
        } else if (option == "zones" && !area.jam) {
            area.msgOptions.extra = vellum::MsgExtra::ZonesPoints;
        } else if (option == "kludges" && !area.jam) {
            area.msgOptions.addressKludges = true;
        } else if (option == "raw" && area.jam) {
            area.jamOptions.kludgesToSubfields = false;
        } else if (option == "upper") {
            // Both option sets are filled because the option holds for either kind; writeAreas
            // passes on only the one that matches area.jam.
            area.msgOptions.upperCaseNames = true;
            area.jamOptions.upperCaseNames = true;
        } else {
            return (why = "unknown area option `" + w[i] + "'"), false;
        }
    }
    return true;
}

}  // namespace

// Appends to `areas` without clearing it, and on failure leaves there what was parsed before the
// bad line, so callers should use the list only after true.
bool parseDescription(const std::string& text, const Today& today, std::vector<AreaDescription>& areas,
                      std::string& error) {
    std::istringstream in(text);
    std::string raw;
    int lineNumber = 0;
    bool inText = false;
    auto failAt = [&](const std::string& why) {
        error = "line " + std::to_string(lineNumber) + ": " + why;
        return false;
    };
    while (std::getline(in, raw)) {
        ++lineNumber;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        // Tested before trimming and the comment check, so blank lines, indentation and lines
        // starting with # survive inside a text.
        if (inText) {
            if (raw == ".") {
                inText = false;
                continue;
            }
            // A leading ^A typed as two characters becomes the control byte 0x01, and each line
            // ends in a lone CR: "^AINTL" is stored as 0x01, "INTL", CR.
            std::string line = raw.starts_with("^A") ? "\x01" + raw.substr(2) : raw;
            areas.back().messages.back().text += line + "\r";
            continue;
        }
        std::string line = trim(raw);
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> w = words(line);
        std::string verb = sorvan::lowerCopy(w[0]);
        if (verb == "area") {
            AreaDescription area;
            std::string why;
            if (!parseAreaLine(w, area, why)) return failAt(why);
            areas.push_back(std::move(area));
            continue;
        }
        if (verb == "message") {
            if (areas.empty()) return failAt("message before the first area");
            areas.back().messages.emplace_back();
            continue;
        }
        // Only the first colon separates, so "subject: Re: hello" keeps "Re: hello" as its value,
        // and addresses and times keep their own colons.
        size_t colon = line.find(':');
        if (colon == std::string::npos) return failAt("unknown line `" + line + "'");
        if (areas.empty() || areas.back().messages.empty()) return failAt("field outside a message");
        // Taken afresh for each field line, because a later emplace_back or push_back may move the
        // messages and invalidate the reference.
        WrittenMessage& m = areas.back().messages.back();
        std::string field = sorvan::lowerCopy(trim(line.substr(0, colon)));
        std::string value = trim(line.substr(colon + 1));
        if (field == "from") {
            m.from = value;
        } else if (field == "to") {
            m.to = value;
        } else if (field == "subject") {
            m.subject = value;
        } else if (field == "orig" || field == "dest") {
            if (!parseAddress(value, field == "orig" ? m.orig : m.dest)) return failAt("bad address `" + value + "'");
        } else if (field == "attr") {
            if (!parseAttributes(value, m.attribute)) return failAt("bad attributes `" + value + "'");
        } else if (field == "written" || field == "arrived") {
            if (!parseWhen(value, today, field == "written" ? m.written : m.arrived))
                return failAt("bad date `" + value + "'");
        } else if (field == "deleted") {
            m.deleted = sorvan::lowerCopy(value) == "yes";
        } else if (field == "text") {
            if (!value.empty()) return failAt("the text starts on the line after `text:'");
            inText = true;
        } else {
            return failAt("unknown field `" + field + "'");
        }
    }
    if (inText) return failAt("text not ended by a line with a single `.'");
    return true;
}

bool writeAreas(const std::vector<AreaDescription>& areas, std::string& error) {
    for (const AreaDescription& area : areas) {
        const sorvan::Status written =
            area.jam ? vellum::writeJamBase(area.path, area.messages, area.jamOptions)
                     : vellum::writeMsgArea(area.path, area.messages, area.firstNumber, area.msgOptions);
        // Stops at the first failure without undoing anything, so areas written earlier in the
        // list stay in place.
        if (!written.ok()) {
            error = area.path + ": " + written.reason();
            return false;
        }
    }
    return true;
}

}  // namespace sorvan::mkareas
