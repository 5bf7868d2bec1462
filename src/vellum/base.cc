// Tested through the areas that use it: tests/vellum/area_test.cc,
// damage_test.cc and msg_variant_test.cc.
#include "vellum/base.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/paths.h"
#include "support/text.h"

namespace sorvan::vellum {

void FileDescriptor::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

FileDescriptor openRegularReadOnly(const std::string& path, uint64_t& size) {
    // O_NONBLOCK: a FIFO or a device under a message file's name must not
    // hold the open up; it is turned off again for the regular file.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) return fd;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return FileDescriptor();
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return FileDescriptor();
    size = static_cast<uint64_t>(st.st_size);
    return fd;
}

FileDescriptor openListedFileAt(int dirFd, const char* name) {
    return FileDescriptor(::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
}

FileDescriptor openRegularFileAt(int dirFd, const char* name, struct stat& info) {
    FileDescriptor fd = openListedFileAt(dirFd, name);
    if (!fd.valid()) return fd;
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return FileDescriptor();
    return fd;
}

bool stoppedAt(const AreaOptions& options, DeletionStep step, sorvan::Status& status) {
    if (!options.deletionStep || options.deletionStep(step)) return false;
    status = sorvan::Status::notFound("the deletion was stopped");
    return true;
}

bool readAt(int fd, uint64_t offset, void* buffer, size_t length) {
    auto* out = static_cast<char*>(buffer);
    while (length > 0) {
        ssize_t got = ::pread(fd, out, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        offset += static_cast<uint64_t>(got);
        length -= static_cast<size_t>(got);
    }
    return true;
}

const uint8_t* BlockReader::fill(uint64_t offset, size_t length) {
    if (length > BLOCK_SIZE || offset > size_ || length > size_ - offset) return nullptr;
    // The block starts at the record asked for: a walk in file order reads
    // each byte once.
    // No block is larger than the file: a small base takes little memory.
    const size_t room = static_cast<size_t>(std::min<uint64_t>(BLOCK_SIZE, size_));
    if (block_.size() < room) block_.resize(room);
    const size_t want = static_cast<size_t>(std::min<uint64_t>(BLOCK_SIZE, size_ - offset));
    filled_ = 0;
    if (!readAt(fd_, offset, block_.data(), want)) {
        // The file may have shrunk since it was opened: the record alone
        // may still be there.
        if (!readAt(fd_, offset, block_.data(), length)) return nullptr;
        start_ = offset;
        filled_ = length;
        return block_.data();
    }
    start_ = offset;
    filled_ = want;
    return block_.data();
}

void BlockReader::update(uint64_t offset, const void* bytes, size_t length) {
    const uint64_t end = start_ + filled_;
    if (filled_ == 0 || length == 0 || offset >= end || offset + length <= start_) return;
    const uint64_t from = std::max(offset, start_);
    const uint64_t to = std::min(offset + length, end);
    std::memcpy(block_.data() + (from - start_), static_cast<const uint8_t*>(bytes) + (from - offset), to - from);
}

bool writeAt(int fd, uint64_t offset, const void* buffer, size_t length) {
    const auto* in = static_cast<const char*>(buffer);
    while (length > 0) {
        ssize_t put = ::pwrite(fd, in, length, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        in += put;
        offset += static_cast<uint64_t>(put);
        length -= static_cast<size_t>(put);
    }
    return true;
}

std::string findWithExtension(const std::string& base, const std::string& extension) {
    std::string lower = base + "." + extension;
    if (sorvan::fileExists(lower)) return lower;
    std::string upper = base + "." + sorvan::upperCopy(extension);
    if (sorvan::fileExists(upper)) return upper;
    return "";
}

void copyFieldString(char* out, size_t outSize, Bytes field) {
    if (outSize == 0) return;
    size_t n = std::min(field.size(), outSize - 1);
    if (n > 0) {
        if (const void* nul = std::memchr(field.data(), 0, n))
            n = static_cast<size_t>(static_cast<const uint8_t*>(nul) - field.data());
        std::memcpy(out, field.data(), n);
    }
    out[n] = '\0';
}

bool takeNumber16(std::string_view& text, uint16_t& value) {
    size_t i = 0;
    uint32_t v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        v = v * 10 + static_cast<uint32_t>(text[i] - '0');
        if (v > 0xFFFF) return false;
        ++i;
    }
    if (i == 0) return false;
    value = static_cast<uint16_t>(v);
    text.remove_prefix(i);
    return true;
}

namespace {

// The address at [p, end), in one pass: it ends at `end` or at the first
// blank (with NUL_ENDS also at the first NUL), and every number stops at a
// non-digit. A separator is looked for where a number stopped: no
// separator is a blank, so the end need not be asked for there.
template <bool NUL_ENDS>
bool parseAddressBytes(const char* p, const char* const end, NetAddress& out, bool zoneOptional) {
    // The byte where a number stopped, or a NUL at the end.
    auto next = [&] { return p == end ? '\0' : *p; };
    auto number = [&](uint16_t& value) {
        const char* const start = p;
        uint32_t v = 0;
        for (unsigned digit; p != end && (digit = static_cast<unsigned char>(*p) - '0') <= 9u; ++p) {
            v = v * 10 + digit;
            if (v > 0xFFFF) return false;
        }
        value = static_cast<uint16_t>(v);
        return p != start;
    };
    NetAddress a;
    uint16_t first = 0;
    if (!number(first)) return false;
    if (next() == ':') {
        a.zone = first;
        ++p;
        if (!number(a.net)) return false;
    } else if (zoneOptional) {
        a.net = first;
    } else {
        return false;
    }
    if (next() != '/') return false;
    ++p;
    if (!number(a.node)) return false;
    if (next() == '.') {
        ++p;
        if (!number(a.point)) return false;
    }
    // What follows: nothing, a blank, a domain, or (NUL_ENDS) a NUL.
    if (p != end) {
        const char c = *p;
        if (c != '@' && c != ' ' && c != '\t' && c != '\r' && c != '\n' && !(NUL_ENDS && c == '\0')) return false;
    }
    out = a;
    return true;
}

}  // namespace

bool parseNetAddress(std::string_view text, NetAddress& out, bool zoneOptional) {
    return parseAddressBytes<false>(text.data(), text.data() + text.size(), out, zoneOptional);
}

bool parseNetAddressField(Bytes field, NetAddress& out) {
    const char* p = reinterpret_cast<const char*>(field.data());
    return parseAddressBytes<true>(p, p + field.size(), out, true);
}

}  // namespace sorvan::vellum
