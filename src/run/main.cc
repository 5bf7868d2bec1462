/*
 * Hands the process's signal handlers, console and clock to one run.
 */
#include "run/driver.h"
#include "run/signals.h"

int main(int argc, char** argv) {
    sorvan::RunOptions options;
    // Must precede the console, which shares this stop request with the run.
    options.stopRequest = sorvan::installSignalHandlers();
    sorvan::StdoutConsole console(options.stopRequest);
    return sorvan::runProgram(argc, argv, console, sorvan::CachedLocalClock(), sorvan::systemFreeMemory, options);
}
