#include "e2e_support.h"

#include <signal.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/coding.h"
#include "vellum/jam_format.h"
#include "vellum/vellum.h"

namespace sorvan::e2e {

std::string normalise(const std::string& output) {
    std::string text = output;
    const std::string bannerEnd = "\n\n";
    // The banner is an empty line, the title, two notice lines and an empty line.
    size_t title = text.find("SORVAN 1.11  Topical message searching and extraction system\n");
    // Output without the title is kept whole. The search for the empty line starts at the title,
    // so the empty line before it cannot be taken for the banner's end.
    if (title != std::string::npos) {
        size_t end = text.find(bannerEnd, title);
        if (end != std::string::npos) text = text.substr(end + bannerEnd.size());
    }
    // The character before the stamp is captured and put back, so tests can still tell "!" lines
    // from "#" and "+" lines.
    static const std::regex stamp("(.) [0-9]{2} [A-Z][a-z]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} SRVN ");
    // This figure can differ from run to run, which would break comparisons of whole outputs.
    static const std::regex memory("Available memory: [0-9]+");
    text = std::regex_replace(text, stamp, "$1 TS SRVN ");
    return std::regex_replace(text, memory, "Available memory: N");
}

vellum::WrittenMessage message(const std::string& from, const std::string& to, const std::string& subject,
                               const std::string& text) {
    vellum::WrittenMessage m;
    m.from = from;
    m.to = to;
    m.subject = subject;
    m.text = text;
    m.orig = {2, 250, 101, 0};
    m.dest = {2, 250, 0, 0};
    // A fixed time instead of the clock, so that the same message gives the same bytes in every
    // run.
    m.written = vellum::wallClock(1994, 3, 5, 13, 7, 42);
    m.arrived = m.written;
    return m;
}

DirectorySnapshot snapshot(const fs::path& dir) {
    std::vector<fs::path> files;
    // Lists what is below `dir` but not `dir` itself, so files that run() creates and removes at
    // the top leave no trace in its time stamp.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) files.push_back(entry.path());
    // Directory iteration has no fixed order; without sorting, two listings of an unchanged
    // directory could differ.
    std::sort(files.begin(), files.end());
    DirectorySnapshot shot;
    for (const fs::path& file : files) {
        struct stat st {};
        // lstat describes a symbolic link itself and not its target. An entry that is gone by now
        // is skipped.
        if (::lstat(file.c_str(), &st) != 0) continue;
        // Relative names let snapshots of two different directories compare equal.
        const std::string name = fs::relative(file, dir).string();
        shot.listing += name + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mode) + " " +
                        std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "\n";
        // Directories and links have no bytes entry; they count through their listing line alone.
        if (S_ISREG(st.st_mode)) shot.bytes[name] = readFile(file);
    }
    return shot;
}

std::vector<std::string> subjectsIn(const fs::path& area, bool jam) {
    std::vector<std::string> subjects;
    auto handle = vellum::openArea(area.string(), jam ? vellum::TYPE_JAM : vellum::TYPE_MSG);
    // An area that does not open gives an empty list, just like one without messages.
    if (!handle) return subjects;
    for (uint32_t n = 1; n <= handle->messageCount(); ++n) {
        auto message = handle->openMessage(n);
        // Numbers that do not open are passed over, so a position in the result is not a message
        // number.
        if (!message) continue;
        vellum::MessageHeader header;
        if (message->readMessage(&header, 0, 0, nullptr) != vellum::READ_ERROR) subjects.emplace_back(header.subject);
        message->closeMessage();
    }
    handle->closeArea();
    return subjects;
}

std::string E2E::copiesOf(bool jam, const std::vector<vellum::WrittenMessage>& messages) {
    fs::remove_all(path("reference"));
    const fs::path area = path("reference/area");
    EXPECT_TRUE(jam ? vellum::writeJamBase(area.string(), messages).ok()
                    : vellum::writeMsgArea(area.string(), messages).ok());
    writeFile(path("reference.cfg"),
              std::string("echoarea ") + (jam ? "$" : "") + "reference/area\nS \"note\" reference/copies.txt\n");
    EXPECT_EQ(run({"/creference.cfg"}).status, 0);
    return readFile(path("reference/copies.txt"));
}

void E2E::SetUp() {
    // A parameterised test's name ("Case/Msg") becomes one directory name,
    // so that removing it leaves nothing behind.
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    // The process id keeps test programs running at the same time apart, and the test name keeps
    // the tests of one program apart.
    dir_ = fs::path(testing::TempDir()) / ("sorvan_e2e_" + std::to_string(::getpid()) + "_" + name);
    // Also makes a second call within a test start from an empty directory.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
}

void E2E::TearDown() {
    // After a failure the directory stays, so that its files can be examined.
    if (!HasFailure()) fs::remove_all(dir_);
}

// Inside single quotes the shell takes everything literally except the quote itself, which is
// closed, escaped and reopened: it's becomes 'it'\''s'. An empty string becomes '' and so remains
// an argument.
std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

RunResult E2E::run(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    // env takes the assignments that follow and then starts the binary; without assignments it
    // just starts it.
    std::string command = "cd " + quote(dir_.string()) + " && env";
    for (const auto& e : env) command += " " + quote(e);
    command += " " + quote(SORVAN_BINARY);
    for (const auto& a : args) command += " " + quote(a);
    command += " > " + quote((dir_ / ".stdout").string()) + " 2> " + quote((dir_ / ".stderr").string());
    int raw = std::system(command.c_str());
    RunResult result;
    // -1 stands for a command that did not exit normally, and can't be mistaken for an exit
    // status.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.raw = readFile(dir_ / ".stdout");
    result.output = normalise(result.raw);
    std::string err = readFile(dir_ / ".stderr");
    // Checked on every call, so output on standard error fails the test even when the caller looks
    // only at the status.
    EXPECT_EQ(err, "") << "nothing may go to standard error";
    // Removed before returning, so that snapshots of the directory never contain them.
    fs::remove(dir_ / ".stdout");
    fs::remove(dir_ / ".stderr");
    return result;
}

std::string formatName(const testing::TestParamInfo<Format>& info) { return info.param == Format::Jam ? "Jam" : "Msg"; }

void Area::create(const std::vector<vellum::WrittenMessage>& messages) const {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) fs::remove(path_.string() + ext, ignored);
    if (format_ == Format::Jam) ASSERT_TRUE(vellum::writeJamBase(path_.string(), messages).ok());
    else ASSERT_TRUE(vellum::writeMsgArea(path_.string(), messages, 1).ok());
}

void Area::toss(const std::vector<vellum::WrittenMessage>& messages) const {
    if (format_ == Format::Jam) {
        ASSERT_TRUE(vellum::appendJamBase(path_.string(), messages).ok());
        return;
    }
    uint32_t highest = 0;
    for (const auto& entry : fs::directory_iterator(path_))
        highest = std::max<uint32_t>(highest, static_cast<uint32_t>(std::atoi(entry.path().stem().c_str())));
    ASSERT_TRUE(vellum::writeMsgArea(path_.string(), messages, highest + 1).ok());
}

void Area::remove(const std::vector<std::string>& subjects) const {
    auto area = vellum::openArea(path_.string(), type());
    ASSERT_TRUE(area);
    // The highest number first: later JAM numbers shift down.
    for (uint32_t n = area->messageCount(); n >= 1; --n) {
        auto message = area->openMessage(n);
        vellum::MessageHeader header;
        if (!message || message->readMessage(&header, 0, 0, nullptr) == vellum::READ_ERROR) continue;
        message->closeMessage();
        // Whole subjects are compared, so "spam" does not remove "spam again", while every message
        // with an equal subject goes.
        if (std::find(subjects.begin(), subjects.end(), header.subject) != subjects.end()) {
            ASSERT_TRUE(area->deleteMessage(n)) << n;
        }
    }
    area->closeArea();
}

long Area::messages() const {
    auto area = vellum::openArea(path_.string(), type());
    long count = 0;
    // Testing `area` in the condition makes an area that does not open count as 0.
    for (uint32_t n = 1; area && n <= area->messageCount(); ++n)
        if (auto message = area->openMessage(n)) {
            message->closeMessage();
            ++count;
        }
    return count;
}

void Area::snapshot(const fs::path& to) const {
    // copy_file does not promise to keep the modification time, so it is set afterwards.
    auto copy = [](const fs::path& from, const fs::path& dest) {
        fs::copy_file(from, dest, fs::copy_options::overwrite_existing);
        fs::last_write_time(dest, fs::last_write_time(from));
    };
    // For JAM `to` is a stem like path_, so only its parent directory is created, and only those
    // of the four files that exist are copied.
    if (format_ == Format::Jam) {
        fs::create_directories(to.parent_path());
        for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"})
            if (fs::exists(path_.string() + ext)) copy(path_.string() + ext, to.string() + ext);
        return;
    }
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(path_)) copy(entry.path(), to / entry.path().filename());
}

void Area::pack() const {
    if (format_ == Format::Jam) packJam();
    else packMsg();
}

// Renames the files in number order to 1.msg, 2.msg, ..., as a *.MSG packer
// does (40.msg becomes 3.msg).
void Area::packMsg() const {
    // Expects nothing but N.msg files without leading zeros, because the old names are rebuilt
    // from the numbers.
    std::vector<uint32_t> numbers;
    for (const auto& entry : fs::directory_iterator(path_))
        numbers.push_back(static_cast<uint32_t>(std::atoi(entry.path().stem().c_str())));
    // Ascending order keeps every target name free: with 1, 3 and 40, 3 moves to 2 before 40 moves
    // to 3. In another order a rename could overwrite a message still to be moved.
    std::sort(numbers.begin(), numbers.end());
    for (size_t i = 0; i < numbers.size(); ++i)
        if (numbers[i] != i + 1)
            fs::rename(path_ / (std::to_string(numbers[i]) + ".msg"), path_ / (std::to_string(i + 1) + ".msg"));
}

// Rewrites the JAM base without its deleted messages, as a maintenance
// tool packs one: headers and texts copied byte for byte, message numbers
// from 1, texts moved together, reply links cleared.
void Area::packJam() const {
    namespace jam = vellum::jamfmt;
    const std::string base = path_.string();
    // All three files are read completely before anything is written, since the new ones replace
    // them under the same names.
    const std::string jhr = readFile(base + ".jhr"), jdt = readFile(base + ".jdt"), jdx = readFile(base + ".jdx");
    const Bytes hdr = bytesOf(jhr), idx = bytesOf(jdx);
    ASSERT_GE(jhr.size(), jam::FIXED_HEADER_SIZE);
    // The new header file starts with the old fixed header; its counters are corrected after the
    // loop, when the number of kept messages is known.
    std::string newJhr = jhr.substr(0, jam::FIXED_HEADER_SIZE), newJdt, newJdx;
    uint32_t count = 0;
    // The index decides which messages exist and in what order. Each record holds a CRC and the
    // offset of the header; an incomplete record at the end is ignored.
    for (size_t at = 0; at + jam::INDEX_RECORD_SIZE <= jdx.size(); at += jam::INDEX_RECORD_SIZE) {
        uint32_t toCrc = 0, offset = 0, subfields = 0, attribute = 0, textOffset = 0, textLength = 0;
        ASSERT_TRUE(getFixed32(idx, at, toCrc) && getFixed32(idx, at + 4, offset));
        if (offset == jam::NO_HEADER) continue;
        ASSERT_TRUE(getFixed32(hdr, offset + jam::MH_SUBFIELD_LEN, subfields) &&
                    getFixed32(hdr, offset + jam::MH_ATTRIBUTE, attribute) &&
                    getFixed32(hdr, offset + jam::MH_TXT_OFFSET, textOffset) &&
                    getFixed32(hdr, offset + jam::MH_TXT_LEN, textLength));
        // Neither header nor text has been copied yet, so a deleted message leaves no gap.
        if (attribute & jam::MSG_DELETED) continue;
        const size_t size = jam::MESSAGE_HEADER_SIZE + subfields;
        ASSERT_LE(offset + size, jhr.size());
        // Widened before adding, so that a large offset and length cannot wrap around in 32 bits
        // and pass the check.
        ASSERT_LE(static_cast<size_t>(textOffset) + textLength, jdt.size());
        std::string header = jhr.substr(offset, size);
        std::span<uint8_t> fields(reinterpret_cast<uint8_t*>(header.data()), header.size());
        ++count;
        putFixed32(fields, jam::MH_MESSAGE_NUMBER, count);
        // The offset is the size of the new text file before this text is appended, so the first
        // kept message gets 0.
        putFixed32(fields, jam::MH_TXT_OFFSET, static_cast<uint32_t>(newJdt.size()));
        // The links hold old message numbers, which after renumbering could point to the wrong
        // messages.
        for (size_t link : {jam::MH_REPLY_TO, jam::MH_REPLY_1ST, jam::MH_REPLY_NEXT}) putFixed32(fields, link, 0);
        appendFixed32(newJdx, toCrc);
        // Must precede the append below: the size now is where this header will start,
        // FIXED_HEADER_SIZE for the first kept message.
        appendFixed32(newJdx, static_cast<uint32_t>(newJhr.size()));
        newJhr += header;
        newJdt += jdt.substr(textOffset, textLength);
    }
    // Taken only now that newJhr has stopped growing, since an append may move its buffer and
    // leave the span dangling.
    std::span<uint8_t> fixed(reinterpret_cast<uint8_t*>(newJhr.data()), jam::FIXED_HEADER_SIZE);
    uint32_t modCounter = 0;
    getFixed32(hdr, jam::FH_MOD_COUNTER, modCounter);
    putFixed32(fixed, jam::FH_ACTIVE_MSGS, count);
    putFixed32(fixed, jam::FH_BASE_MSG_NUM, 1);
    // The raised counter shows other programs that the base has changed.
    putFixed32(fixed, jam::FH_MOD_COUNTER, modCounter + 1);
    writeFile(base + ".jhr", newJhr);
    writeFile(base + ".jdt", newJdt);
    writeFile(base + ".jdx", newJdx);
}

void enableHolds() {
    ::setenv("LD_PRELOAD", HOLD_PRELOAD, 1);
    const char* asan = ::getenv("ASAN_OPTIONS");
    const std::string options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
}

namespace {

void onHoldAlarm(int) {}

}  // namespace

int awaitHold(const fs::path& file) {
    struct sigaction action {};
    action.sa_handler = onHoldAlarm;  // no SA_RESTART: the open gives up
    ::sigaction(SIGALRM, &action, nullptr);
    ::alarm(60);
    const int fd = ::open((file.string() + ".hold").c_str(), O_RDONLY | O_CLOEXEC);
    char arrived = 0;
    const bool ok = fd >= 0 && ::read(fd, &arrived, 1) == 1;
    ::alarm(0);
    if (!ok && fd >= 0) ::close(fd);
    return ok ? fd : -1;
}

pid_t startSorvan(const fs::path& cwd, const std::vector<std::string>& args, const fs::path& output, bool held) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (held) enableHolds();
        if (::chdir(cwd.c_str()) != 0) ::_exit(127);
        int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) ::_exit(127);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        std::vector<char*> argv = {const_cast<char*>(SORVAN_BINARY)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(SORVAN_BINARY, argv.data());
        ::_exit(127);
    }
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    // Blocks until the child ends. -1000 lies well outside the negated signal numbers, where a
    // killed run gives -9 for SIGKILL.
    if (::waitpid(pid, &status, 0) != pid) return -1000;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

std::vector<std::string> copyBlocks(const std::string& file) {
    std::vector<std::string> blocks;
    size_t start = 0;
    while (start < file.size()) {
        size_t divider = file.find(kDivider, start);
        if (divider == std::string::npos) break;
        size_t end = divider + kDivider.size();
        // One round for the divider's own line end, one for the empty line after it. Either may be
        // CR LF or LF, and one that is missing is simply not skipped.
        for (int line = 0; line < 2; ++line) {
            if (file.compare(end, 2, "\r\n") == 0) end += 2;
            else if (file.compare(end, 1, "\n") == 0) end += 1;
        }
        // The block keeps its divider and line ends, so the blocks joined together give the start
        // of the file byte for byte.
        blocks.push_back(file.substr(start, end - start));
        start = end;
    }
    return blocks;
}

std::string subjectOf(const std::string& copy) {
    const size_t subject = copy.find("Subject: ");
    if (subject == std::string::npos) return "";
    // npos is the largest value, so min ignores an end that was not found.
    const size_t lineEnd = std::min(copy.find('\n', subject), copy.find('\r', subject));
    // The 9 is the length of "Subject: ". In "Subject: Old cars   " the double blank ends the
    // subject, giving "Old cars"; a subject that itself contains two blanks is cut there.
    const size_t stop = std::min(copy.find("  ", subject + 9), lineEnd);
    return stop == std::string::npos ? "" : copy.substr(subject + 9, stop - subject - 9);
}

Copies splitCopies(const std::string& file) {
    Copies copies;
    for (std::string& copy : copyBlocks(file)) {
        std::string subject = subjectOf(copy);
        // Of several copies with one subject the last is kept, and copies without a subject are
        // dropped, so the map can be smaller than the list of copyBlocks().
        if (!subject.empty()) copies[subject] = std::move(copy);
    }
    return copies;
}

}  // namespace sorvan::e2e
