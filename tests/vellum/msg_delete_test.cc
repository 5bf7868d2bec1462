// Deleting from a *.MSG area deletes only the file that was read. Each row
// changes the directory at a fixed point between the read and the delete
// (as a packer renumbering the area would) and says what must be left.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "test_util.h"
#include "vellum/writer.h"

namespace sorvan::vellum::testing {
namespace {

namespace fs = std::filesystem;

WrittenMessage numbered(int n) {
    WrittenMessage m;
    m.from = "Sender";
    m.to = "All";
    m.subject = "message " + std::to_string(n);
    m.text = "text of message " + std::to_string(n) + "\r";
    m.written = wallClock(2024, 1, n, 10, 0, 0);
    return m;
}

// The subjects in the directory, by file name, and whether any file but
// the messages is left.
std::string listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& name : names) {
        const std::string bytes = readFile(dir + "/" + name);
        const std::string subject = bytes.size() > 72 ? std::string(bytes.c_str() + 72) : "?";
        out += (out.empty() ? "" : " ") + (name.starts_with(".sorvan-deleting-") ? std::string(".taken") : name) + "=" +
               subject.substr(subject.size() - 1);
    }
    return out;
}

struct Row {
    const char* what;
    bool read;  // message 3 is opened before the delete
    std::function<void(const std::string& dir)> beforeDelete;
    std::function<void(const std::string& dir)> afterRename;
    bool deleted;
    const char* reason;  // deleteError() after a failure
    const char* left;    // listing() afterwards
};

void renumber4To3(const std::string& dir) { fs::rename(dir + "/4.msg", dir + "/3.msg"); }

TEST(MsgDelete, OnlyTheFileThatWasReadIsDeleted) {
    const Row rows[] = {
        {"nothing changes", true, nullptr, nullptr, true, "", "1.msg=1 2.msg=2 4.msg=4"},
        {"never read", false, nullptr, nullptr, false, "the message was not read", "1.msg=1 2.msg=2 3.msg=3 4.msg=4"},
        {"renumbered before the delete", true, renumber4To3, nullptr, false, "its file changed after it was read",
         "1.msg=1 2.msg=2 3.msg=4"},
        {"removed before the delete", true, [](const std::string& d) { fs::remove(d + "/3.msg"); }, nullptr, false,
         "its file is gone", "1.msg=1 2.msg=2 4.msg=4"},
        {"rewritten in place", true,
         [](const std::string& d) {
             std::string bytes = readFile(d + "/3.msg");
             std::ofstream(d + "/3.msg", std::ios::binary | std::ios::trunc) << bytes << "more\r";
         },
         nullptr, false, "its file changed after it was read", "1.msg=1 2.msg=2 3.msg=3 4.msg=4"},
        // The name is taken again while the delete holds the file: the new
        // file is never replaced, and the taken one is kept beside it.
        {"renumbered, then the name taken again", true, renumber4To3,
         [](const std::string& d) { fs::copy_file(d + "/1.msg", d + "/3.msg"); }, false,
         "its file changed after it was read; another file now has its name, so it is kept as ",
         ".taken=4 1.msg=1 2.msg=2 3.msg=1"},
        {"the read file, with a new file under its name", true, nullptr,
         [](const std::string& d) { fs::copy_file(d + "/1.msg", d + "/3.msg"); }, true, "",
         "1.msg=1 2.msg=2 3.msg=1 4.msg=4"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDir scratch;
        const std::string dir = scratch / "area";
        ASSERT_TRUE(writeMsgArea(dir, {numbered(1), numbered(2), numbered(3), numbered(4)}).ok());
        AreaOptions options;
        if (row.afterRename) options.afterMsgDeleteRename = [&] { row.afterRename(dir); };
        auto area = openArea(dir, TYPE_MSG, options);
        ASSERT_NE(area, nullptr);
        if (row.read) {
            auto message = area->openMessage(3);
            ASSERT_NE(message, nullptr);
            MessageHeader header;
            ASSERT_NE(message->readMessage(&header, 0, 0, nullptr), READ_ERROR);
            EXPECT_STREQ(header.subject, "message 3");
            message->closeMessage();
        }
        if (row.beforeDelete) row.beforeDelete(dir);
        EXPECT_EQ(area->deleteMessage(3), row.deleted);
        EXPECT_TRUE(area->deleteStatus().reason().starts_with(row.reason)) << area->deleteStatus().reason();
        EXPECT_EQ(row.deleted, area->deleteStatus().reason().empty());
        EXPECT_EQ(listing(dir), row.left);
        area->closeArea();
    }
}

TEST(MsgDelete, ATakenFileIsNamedInTheReason) {
    ScratchDir scratch;
    const std::string dir = scratch / "area";
    ASSERT_TRUE(writeMsgArea(dir, {numbered(1), numbered(2)}).ok());
    AreaOptions options;
    options.afterMsgDeleteRename = [&] { writeFile(dir + "/2.msg", "a new file"); };
    auto area = openArea(dir, TYPE_MSG, options);
    ASSERT_NE(area->openMessage(2), nullptr);
    fs::rename(dir + "/1.msg", dir + "/2.msg");
    ASSERT_FALSE(area->deleteMessage(2));
    const std::string why = area->deleteStatus().reason();
    const std::string kept = why.substr(why.rfind(' ') + 1);
    EXPECT_TRUE(kept.starts_with(dir + "/.sorvan-deleting-")) << why;
    EXPECT_EQ(readFile(kept).substr(72, 9), "message 1");
}

}  // namespace
}  // namespace sorvan::vellum::testing
