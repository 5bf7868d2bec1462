// The record of what each topic file holds, in memory. Tested by
// tests/dupes/book_test.cc.
#include <sys/stat.h>

#include <algorithm>

#include "dupes/dupes.h"

namespace sorvan::dupes {

namespace {

// The entries of `entries` with the identity of `key`, as a range.
std::pair<std::vector<Entry>::const_iterator, std::vector<Entry>::const_iterator> sameIdentity(
    const std::vector<Entry>& entries, uint64_t identity) {
    auto first = std::lower_bound(entries.begin(), entries.end(), Entry{identity, 0, 0});
    auto last = first;
    while (last != entries.end() && last->identity == identity) ++last;
    return {first, last};
}

// How `key` stands in `entries`.
Seen lookIn(const std::vector<Entry>& entries, const MessageKey& key) {
    const auto [first, last] = sameIdentity(entries, key.identity);
    if (first == last) return Seen::New;
    for (auto it = first; it != last; ++it)
        if (it->author == key.author) return Seen::Held;
    return Seen::OtherAuthor;
}

Seen combined(Seen a, Seen b) {
    if (a == Seen::Held || b == Seen::Held) return Seen::Held;
    if (a == Seen::OtherAuthor || b == Seen::OtherAuthor) return Seen::OtherAuthor;
    return Seen::New;
}

}  // namespace

bool identifyFile(const std::string& path, FileIdentity& identity) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    identity.device = static_cast<uint64_t>(st.st_dev);
    identity.inode = static_cast<uint64_t>(st.st_ino);
    identity.size = static_cast<uint64_t>(st.st_size);
    return true;
}

void DuplicateBook::load(std::vector<TopicRecord> records) {
    files_.clear();
    for (TopicRecord& record : records) {
        FileIdentity now;
        if (!identifyFile(record.path, now) || !stillHolds(record.file, now)) continue;
        // A day after today (the clock was set back) is kept.
        std::erase_if(record.entries, [this](const Entry& e) { return e.day < today_ && today_ - e.day > days_; });
        if (record.entries.empty()) continue;
        files_.push_back(File{std::move(record), {}, true});
    }
}

const DuplicateBook::File* DuplicateBook::find(const std::string& path) const {
    for (const File& file : files_)
        if (file.record.path == path) return &file;
    return nullptr;
}

DuplicateBook::File& DuplicateBook::at(const std::string& path) {
    if (const File* file = find(path)) return const_cast<File&>(*file);
    File file;
    file.record.path = path;
    files_.push_back(std::move(file));
    return files_.back();
}

Seen DuplicateBook::look(const std::string& path, const MessageKey& key) const {
    const File* file = find(path);
    if (!file) return Seen::New;
    return combined(lookIn(file->record.entries, key), lookIn(file->added, key));
}

bool DuplicateBook::add(const std::string& path, const MessageKey& key) {
    if (look(path, key) == Seen::Held) return false;
    File& file = at(path);
    const Entry entry{key.identity, key.author, today_};
    file.added.insert(std::upper_bound(file.added.begin(), file.added.end(), entry), entry);
    return true;
}

bool DuplicateBook::heldSinceLoad(const std::string& path, const MessageKey& key) const {
    const File* file = find(path);
    return file && lookIn(file->added, key) == Seen::Held;
}

bool DuplicateBook::recheck(const std::string& path) {
    const File* found = find(path);
    if (!found || !found->identified) return false;
    FileIdentity now;
    if (identifyFile(path, now) && stillHolds(found->record.file, now)) return false;
    std::erase_if(files_, [&path](const File& f) { return f.record.path == path; });
    return true;
}

void DuplicateBook::settle(const std::string& path) {
    const File* found = find(path);
    if (!found) return;
    File& file = const_cast<File&>(*found);
    std::vector<Entry>& entries = file.record.entries;
    FileIdentity now;
    const bool present = identifyFile(path, now);
    // A file replaced or cut since it was last looked at keeps only what
    // this run put in it.
    if (file.identified && (!present || !stillHolds(file.record.file, now))) entries.clear();
    const size_t old = entries.size();
    entries.insert(entries.end(), file.added.begin(), file.added.end());
    std::inplace_merge(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(old), entries.end());
    file.added.clear();
    file.identified = present;
    file.record.file = now;
}

std::vector<TopicRecord> DuplicateBook::records() const {
    std::vector<TopicRecord> out;
    for (const File& file : files_) {
        // A file whose copies have not settled, or that cannot be looked
        // at, vouches for nothing on the disk.
        if (!file.identified || file.record.entries.empty()) continue;
        // The state file holds a name on one line.
        if (file.record.path.find('\n') != std::string::npos || !file.record.path.starts_with('/')) continue;
        out.push_back(file.record);
    }
    return out;
}

size_t DuplicateBook::entryCount() const {
    size_t count = 0;
    for (const File& file : files_) count += file.record.entries.size() + file.added.size();
    return count;
}

}  // namespace sorvan::dupes
