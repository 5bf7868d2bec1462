// End to end: deletions an earlier run left half done (stopped at a fixed
// step through the library's test hook, as a kill would leave them) are
// finished or undone by the next run of the real binary before it scans
// the area; a file put back is reported and the run ends with status 6. A
// dry run changes nothing.
#include <unistd.h>

#include <algorithm>

#include "e2e_support.h"
#include "vellum/vellum.h"

namespace sorvan::e2e {
namespace {

// Opens `dir`, reads message `number` and stops its deletion once the file
// is under its private name, with `copy` as the topic file of its copy.
void cutDeletion(const fs::path& dir, uint32_t number, const fs::path& copy) {
    vellum::AreaOptions options;
    options.deletionStep = [](vellum::DeletionStep step) { return step != vellum::DeletionStep::Renamed; };
    auto area = vellum::openArea(dir.string(), vellum::TYPE_MSG, options);
    ASSERT_TRUE(area);
    auto message = area->openMessage(number);
    ASSERT_TRUE(message);
    message->closeMessage();
    ASSERT_FALSE(area->deleteMessage(number, {{{copy.string(), static_cast<uint64_t>(fs::file_size(copy))}}}));
}

TEST_F(E2E, ACutDeletionIsFinishedOrUndoneBeforeTheAreaIsScanned) {
    ASSERT_TRUE(vellum::writeMsgArea(path("net").string(),
                                     {message("A", "B", "note 1", "x\r"), message("A", "B", "spam 2", "x\r"),
                                      message("A", "B", "spam 3", "x\r"), message("A", "B", "note 4", "x\r")}).ok());
    writeFile(path("kept.txt"), "the copy of message 2\n");
    writeFile(path("lost.txt"), "the copy of message 3\n");
    cutDeletion(path("net"), 2, path("kept.txt"));
    cutDeletion(path("net"), 3, path("lost.txt"));
    fs::remove(path("lost.txt"));  // the copy of message 3 is gone
    writeFile(path("SORVAN.CFG"), "netarea net\nS \"note\" notes.txt\n");
    const std::string pid = std::to_string(::getpid());

    const DirectorySnapshot before = snapshot(path("net"));
    RunResult dry = run({"--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.raw;
    EXPECT_EQ(snapshot(path("net")), before);

    RunResult r = run({});
    EXPECT_EQ(r.status, 6) << r.raw;
    EXPECT_NE(r.output.find("! TS SRVN Restored `3.msg' that an interrupted deletion left as `.sorvan-deleting-" +
                            pid + "-3'\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("Restored `2.msg'"), std::string::npos) << r.output;
    // Message 2 had its copy: its deletion is done. Message 3 is back and
    // scanned with the others.
    EXPECT_EQ(subjectsIn(path("net"), false), (std::vector<std::string>{"note 1", "spam 3", "note 4"}));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(path("net"))) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"1.msg", "3.msg", "4.msg"}));

    RunResult again = run({});
    EXPECT_EQ(again.status, 0) << again.raw;
    EXPECT_EQ(again.output.find("Restored"), std::string::npos) << again.output;
}

}  // namespace
}  // namespace sorvan::e2e
