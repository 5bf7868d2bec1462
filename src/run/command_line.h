// The command line: the letter options ("/X" or "-X", a value glued to the
// letter), their GNU long forms ("--name", "--name=VALUE", "--name VALUE"),
// "-c FILE", bundles of letters without values ("-qn") and a bare argument
// naming the configuration file (also one that starts with '/' and names a
// regular file).
#pragma once

#include "config/model.h"
#include "support/console.h"

namespace sorvan {

enum class CommandLineAction { Run, Help, Version };

struct CommandLine {
    CommandLineAction action = CommandLineAction::Run;
    // A configuration file was named (by /C, -c, --config or a bare
    // argument); otherwise the default name and its fallback apply.
    bool configNamed = false;
    // Set by an option that refused its value: the argument is invalid.
    bool badValue = false;
};

// Applies the arguments left to right. A bad argument prints its message
// and the usage text and ends with status 1 (options applied before it stay
// applied); "/?" prints the usage text and ends with status 1. "--help" and
// "--version" stop reading and are returned for the caller to print.
// Nothing in `argv` is changed.
CommandLine readCommandLine(int argc, const char* const* argv, Settings& settings, Console& console);

// The usage text followed by the table of every option in both forms.
void printHelp(Console& console);

// "sorvan 1.11".
void printVersion(Console& console);

// The default configuration file: SORVAN.CFG, or sorvan.cfg when only that
// exists (with `useCompiled`, when only its compiled file sorvan.DAT does).
// With neither, SORVAN.CFG, whose message and ".CFG" retry then follow.
const char* defaultConfigPath(bool useCompiled);

}  // namespace sorvan
