// Tested by tests/support/state_text_test.cc and through the state files
// that use it.
#include "support/state_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sorvan {

void appendHex(std::string& out, uint64_t value, size_t digits) {
    static constexpr char HEX_DIGITS[] = "0123456789abcdef";
    for (size_t i = digits; i-- > 0;) out.push_back(HEX_DIGITS[(value >> (4 * i)) & 0xF]);
}

void appendHex64(std::string& out, uint64_t value) { appendHex(out, value, 16); }

bool parseHex(std::string_view text, size_t digits, uint64_t& value) {
    if (digits == 0 || digits > 16 || text.size() != digits) return false;
    value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else return false;
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    return true;
}

bool parseDecimal(std::string_view text, uint64_t& value, size_t maxDigits) {
    if (text.empty() || maxDigits > 19 || text.size() > maxDigits) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

bool readStateStart(LineReader& reader, std::string_view bytes, std::string_view magic, int version,
                    const char* kind, bool& foreign, std::string& reason) {
    foreign = !bytes.empty();
    std::string_view line;
    if (bytes.empty()) reason = "the file is empty";
    else if (reader.next(line) && line == std::string(magic) + std::to_string(version)) return true;
    else if (bytes.starts_with(magic)) reason = "it is of another version than " + std::to_string(version);
    else reason = std::string("it is not a ") + kind + " state file";
    return false;
}

void appendCheckLine(std::string& out, uint64_t check) {
    out += "check ";
    appendHex64(out, check);
    out += '\n';
}

void appendEndLine(std::string& out, size_t records) {
    out += "end ";
    out += std::to_string(records);
    out += '\n';
}

StateBytes readStateBytes(const std::string& path, uint64_t maxSize) {
    StateBytes out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT) {
            out.result = StateRead::Unreadable;
            out.reason = std::strerror(errno);
        }
        return out;
    }
    out.result = StateRead::Read;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        out.result = StateRead::Unreadable;
        out.reason = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        out.result = StateRead::Unreadable;
        out.reason = "it is not a regular file";
    } else if (static_cast<uint64_t>(st.st_size) > maxSize) {
        out.result = StateRead::Unreadable;
        out.reason = "it is too large";
    } else {
        out.bytes.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (done < out.bytes.size()) {
            const ssize_t n = ::read(fd, out.bytes.data() + done, out.bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                out.result = StateRead::Unreadable;
                out.reason = std::strerror(errno);
                break;
            }
            if (n == 0) break;  // shorter than it was: read what is there
            done += static_cast<size_t>(n);
        }
        out.bytes.resize(done);
    }
    ::close(fd);
    if (out.result == StateRead::Unreadable) out.bytes.clear();
    return out;
}

}  // namespace sorvan
