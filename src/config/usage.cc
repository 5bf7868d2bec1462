/*
 * Sends a fixed help text to the console it is given and returns, keeping no state.
 */
#include "config/usage.h"

namespace sorvan {

void printUsage(Console& console) {
    console.write("Command Format:\n\n");
    console.write("Sorvan [[/X]...]\n\n");
    console.write("If no configuration file is specified, then Sorvan will use SORVAN.CFG\n");
    console.write("by default.\n");
}

}  // namespace sorvan
