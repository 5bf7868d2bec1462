// Internals shared by the two area formats and the writer: file access
// with checked reads, name lookup with either case of extension, address
// and string decoding.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/coding.h"
#include "vellum/vellum.h"

namespace sorvan::vellum {

// The little-endian helpers are the program's own; the library uses them
// under its own names.
using sorvan::appendFixed16;
using sorvan::appendFixed32;
using sorvan::Bytes;
using sorvan::bytesOf;
using sorvan::decodeFixed16;
using sorvan::decodeFixed32;
using sorvan::getFixed16;
using sorvan::getFixed32;
using sorvan::putFixed32;

// An owned file descriptor, closed on destruction.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset();

private:
    int fd_ = -1;
};

// Opens `path` read-only; the result is invalid unless it is a regular
// file. `size` receives its size.
FileDescriptor openRegularReadOnly(const std::string& path, uint64_t& size);

// The same in two system calls (openat, fstat) for the file `name` in the
// directory open as `dirFd`, for one file of many: the descriptor keeps
// O_NONBLOCK, which reads of a regular file ignore. `info` receives the
// file's status.
FileDescriptor openRegularFileAt(int dirFd, const char* name, struct stat& info);

// Opens `name` in the directory open as `dirFd` as openRegularFileAt does,
// in one system call and without the status: for a file the directory
// listing named as regular. The caller takes the status when it needs it.
FileDescriptor openListedFileAt(int dirFd, const char* name);

// Reads exactly `length` bytes at `offset`; false on error or end of file.
bool readAt(int fd, uint64_t offset, void* buffer, size_t length);

// Reads a file through one large block, so that a walk of small records in
// file order costs one read per block instead of one per record. The bytes
// are those of the file when their block was read.
class BlockReader {
public:
    static constexpr size_t BLOCK_SIZE = size_t{1} << 20;

    BlockReader() = default;
    // `fd` (not owned) holds a file of `size` bytes.
    BlockReader(int fd, uint64_t size) : fd_(fd), size_(size) {}

    // The `length` bytes at `offset`, valid until the next call; null when
    // they lie outside the file or cannot be read, or when `length` is more
    // than a block (use readAt for those).
    const uint8_t* view(uint64_t offset, size_t length) {
        // Bytes within the block are the common case of a walk: inline.
        if (filled_ > 0 && offset >= start_ && length <= filled_ && offset - start_ <= filled_ - length)
            return block_.data() + (offset - start_);
        return fill(offset, length);
    }

    // Forgets the block, after the file was written to.
    void invalidate() { filled_ = 0; }
    // Puts `length` bytes this process has just written at `offset` of the
    // file into the block, where it holds them, so that the block stays
    // what the file holds.
    void update(uint64_t offset, const void* bytes, size_t length);

private:
    // Reads the block that starts at `offset`; view's answer for it.
    const uint8_t* fill(uint64_t offset, size_t length);

    int fd_ = -1;
    uint64_t size_ = 0;
    std::vector<uint8_t> block_;
    uint64_t start_ = 0;
    size_t filled_ = 0;
};
// Writes exactly `length` bytes at `offset`.
bool writeAt(int fd, uint64_t offset, const void* buffer, size_t length);

// `base` + "." + `extension` when that file exists in lower case, else the
// upper-case form when that exists, else "" (extension given lower case).
std::string findWithExtension(const std::string& base, const std::string& extension);

// Copies the bytes of `field` up to its first NUL into `out` of `outSize`
// bytes, cut to outSize - 1 bytes, and NUL-terminates it.
void copyFieldString(char* out, size_t outSize, Bytes field);

// Takes the decimal digits at the start of `text` (up to the first
// non-digit) as a 16-bit number and removes them from `text`. False, with
// `text` unchanged, when there are none or the value exceeds 65535.
bool takeNumber16(std::string_view& text, uint16_t& value);

// Parses "zone:net/node[.point][@domain]"; with `zoneOptional` also
// "net/node[.point]". Stops at the first blank. False when malformed.
bool parseNetAddress(std::string_view text, NetAddress& out, bool zoneOptional);
// The same, zone optional, for the bytes of `field` up to its first NUL.
bool parseNetAddressField(Bytes field, NetAddress& out);

// The two formats behind openArea.
// `status` says why when they return null.
std::unique_ptr<AreaHandle> openMsgArea(const std::string& path, const AreaOptions& options, sorvan::Status& status);
std::unique_ptr<AreaHandle> openJamArea(const std::string& path, const AreaOptions& options, sorvan::Status& status);
bool jamBaseExists(const std::string& path);

}  // namespace sorvan::vellum
