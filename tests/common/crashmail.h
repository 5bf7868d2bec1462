// A crashmail tosser system in a scratch directory, for the tests that
// check Sorvan against mail the tosser stored: packets written with
// crashwrite, tossed with crashmail, maintained with crashmaint, each with
// its clock pinned by faketime. The tests skip where the tools are missing.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "files.h"

extern char** environ;

namespace sorvan::testing_common {

inline bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// The first of the tosser's tools that is not installed; empty when all are.
inline std::string missingCrashmailTool() {
    for (const char* tool : {"crashmail", "crashwrite", "crashmaint", "faketime"})
        if (!onPath(tool)) return tool;
    return "";
}

// Runs `argv` with its output thrown away; returns the exit status.
inline int runQuietly(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Post {
    std::string from, fromAddr, to, toAddr, subject, area, text;
};

// AKA 2:200/100 with the link 2:200/1, a *.MSG netmail area and a *.MSG
// BAD area, and the echo areas of `areaLines` ("AREA ..." statements with
// their options).
class CrashmailSystem {
public:
    CrashmailSystem(std::string dir, const std::string& areaLines) : dir_(std::move(dir)) {
        for (const char* d : {"pkt", "in", "out", "tmp"}) ::mkdir((dir_ + "/" + d).c_str(), 0755);
        const std::string& r = dir_;
        writeFile(prefs(), "SYSOP \"Sysop Test\"\nLOGFILE \"" + r + "/cm.log\"\nLOGLEVEL 1\nDUPEFILE \"" + r +
                               "/dupes\" 200\nDUPEMODE IGNORE\nDEFAULTZONE 2\nINBOUND \"" + r + "/in\"\nOUTBOUND \"" +
                               r + "/out\"\nTEMPDIR \"" + r + "/tmp\"\nCREATEPKTDIR \"" + r + "/tmp\"\nPACKETDIR \"" +
                               r + "/out\"\nSTATSFILE \"" + r + "/stats\"\nAKA 2:200/100.0\nDOMAIN \"FidoNet\"\n" +
                               "NODE 2:200/1.0 \"\" \"\"\n" + "NETMAIL \"NETMAIL\" 2:200/100.0 MSG \"" + netmail() +
                               "\"\nAREA \"BAD\" 2:200/100.0 MSG \"" + r + "/bad\"\n" + areaLines);
    }
    std::string prefs() const { return dir_ + "/crashmail.prefs"; }
    std::string netmail() const { return dir_ + "/netmail"; }

    // Writes a packet holding `p`, with the clock at `when` (local time).
    bool post(const Post& p, const std::string& when) {
        std::string textFile = dir_ + "/text.txt";
        writeFile(textFile, p.text);
        std::vector<std::string> argv = {"faketime", "-f",      when,       "crashwrite", "DIR",    dir_ + "/pkt",
                                         "FROMNAME", p.from,    "FROMADDR", p.fromAddr,   "TONAME", p.to,
                                         "SUBJECT",  p.subject, "TEXT",     textFile};
        if (!p.toAddr.empty()) argv.insert(argv.end(), {"TOADDR", p.toAddr});
        if (!p.area.empty()) argv.insert(argv.end(), {"AREA", p.area, "ORIGIN", "Test BBS"});
        return runQuietly(argv) == 0;
    }
    // Tosses the packets written so far.
    bool toss(const std::string& when) {
        return runQuietly({"faketime", "-f", when, "crashmail", "SETTINGS", prefs(), "TOSSDIR", dir_ + "/pkt",
                           "NOSECURITY"}) == 0;
    }
    // crashmaint: MAINT deletes by KEEPNUM; PACK renumbers *.MSG areas.
    bool maintain(bool pack = false) {
        std::vector<std::string> argv = {"crashmaint", "SETTINGS", prefs(), "MAINT"};
        if (pack) argv.push_back("PACK");
        return runQuietly(argv) == 0;
    }

private:
    std::string dir_;
};

}  // namespace sorvan::testing_common
