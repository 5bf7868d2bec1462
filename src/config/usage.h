// The usage text, shown for a bad command line and when the configuration
// file cannot be opened.
#pragma once

#include "support/console.h"

namespace sorvan {

// Prints the usage text; the caller ends the run (status 1).
void printUsage(Console& console);

}  // namespace sorvan
