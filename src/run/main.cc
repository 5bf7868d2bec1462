#include <csignal>

#include "run/driver.h"

int main(int argc, char** argv) {
    // A console that goes away (`sorvan | head`) must not stop the run: its
    // write errors are ignored, and the copies, the log and the archiving
    // go on to their end. The archiver gets the default action back.
    std::signal(SIGPIPE, SIG_IGN);
    sorvan::StdoutConsole console;
    return sorvan::runProgram(argc, argv, console, sorvan::systemLocalTime, sorvan::systemFreeMemory);
}
