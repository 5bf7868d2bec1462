#include "run/command_line.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "config/usage.h"
#include "run/new_window.h"
#include "support/fatal.h"
#include "support/paths.h"
#include "support/report.h"
#include "support/text.h"

namespace sorvan {

namespace {

using Apply = void (*)(Settings& settings, CommandLine& line, const char* value, Console& console);

// One option: its letter (after '/' or '-'; case does not matter), its long
// name (after "--"), the name of its value (null when it takes none), the
// line of the help table, and what it does; `choice` is the one value a
// long option without `value` may take after '=' (apply gets it, or null);
// `exact` is a short form matched as written, case and all, before the
// letters ("-n" is the dry run while /N, -N and /n are the new window);
// `optionalValue`: the value may follow '=' only, and the option also
// stands alone (apply then gets null). A new option is one entry here.
struct Option {
    char letter;       // 0: long form only
    const char* name;  // null: letter only
    const char* value;
    const char* help;
    Apply apply;
    const char* choice = nullptr;
    const char* exact = nullptr;
    bool optionalValue = false;
};

// Whole seconds (or any count), 0 to INT32_MAX, in decimal digits only.
bool parseSeconds(const char* text, int32_t& seconds) {
    int64_t value = 0;
    if (*text == '\0') return false;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9') return false;
        value = value * 10 + (*text - '0');
        if (value > INT32_MAX) return false;
    }
    seconds = static_cast<int32_t>(value);
    return true;
}

const Option kOptions[] = {
    {'A', "all", nullptr, "scan every message (the default)",
     [](Settings& s, CommandLine&, const char*, Console&) { s.dateWindow = DateWindow::All; }},
    {'C', "config", "FILE", "read the configuration from FILE",
     [](Settings& s, CommandLine& l, const char* v, Console&) {
         s.configPath = v;
         l.configNamed = true;
     }},
    {'N', "new", nullptr, "scan only what no earlier --new run has considered",
     [](Settings& s, CommandLine&, const char*, Console&) { s.dateWindow = DateWindow::New; }},
    {0, "new-from", "DATE", "as --new; arrivals before DATE (YYYY-MM-DD) count as considered",
     [](Settings& s, CommandLine& l, const char* v, Console&) {
         s.dateWindow = DateWindow::New;
         if (!parseNewFromDate(v, s.newFromDate)) l.badValue = true;
     }},
    {'D', "date-debug", nullptr, "show the dates of every message visited",
     [](Settings& s, CommandLine&, const char*, Console& c) {
         c.write("Date debugging mode on!\n\n");
         s.dateDebug = true;
     }},
    {'F', nullptr, nullptr, "accepted with /T or /Y; no further effect",
     [](Settings& s, CommandLine&, const char*, Console&) { s.switchF = true; }},
    {'P', "compiled", nullptr, "use the compiled configuration, rebuilt when out of date",
     [](Settings& s, CommandLine&, const char*, Console&) { s.useCompiled = true; }},
    {'Q', "quiet", nullptr, "show only errors on the console",
     [](Settings& s, CommandLine&, const char*, Console&) { s.quiet = true; }},
    {'T', "today", nullptr, "scan only the messages that arrived today",
     [](Settings& s, CommandLine&, const char*, Console&) { s.dateWindow = DateWindow::Today; }},
    {'Y', "yesterday", nullptr, "scan only the messages that arrived yesterday",
     [](Settings& s, CommandLine&, const char*, Console&) { s.dateWindow = DateWindow::Yesterday; }},
    {0, "check", nullptr, "read the configuration, describe it and end; nothing is scanned",
     [](Settings& s, CommandLine&, const char*, Console&) { s.checkOnly = true; }},
    {0, "dry-run", nullptr, "run, but change nothing on disk",
     [](Settings& s, CommandLine&, const char*, Console&) { s.dryRun = true; }, nullptr, "-n"},
    {0, "wait", "SECONDS", "wait for another run of the configuration to end (at most SECONDS)",
     [](Settings& s, CommandLine& l, const char* v, Console&) {
         s.lockWait = true;
         s.lockWaitSeconds = -1;
         if (v && !parseSeconds(v, s.lockWaitSeconds)) l.badValue = true;
     },
     nullptr, nullptr, true},
    {0, "jobs", "N", "read and search with N threads (default: the cores, at most 8)",
     [](Settings& s, CommandLine& l, const char* v, Console&) {
         int32_t jobs = 0;
         if (!parseSeconds(v, jobs) || jobs < 1 || jobs > 64) l.badValue = true;
         else s.jobs = static_cast<uint32_t>(jobs);
     }},
    {'X', "explain", nullptr, "say why each hit hit (=all: also why each line did not)",
     [](Settings& s, CommandLine&, const char* v, Console&) { s.explain = v ? ExplainMode::All : ExplainMode::Hits; },
     "all"},
    {'H', "help", nullptr, "show this text and end (status 0)",
     [](Settings&, CommandLine& l, const char*, Console&) { l.action = CommandLineAction::Help; }},
    {0, "version", nullptr, "show the version and end (status 0)",
     [](Settings&, CommandLine& l, const char*, Console&) { l.action = CommandLineAction::Version; }},
    {'?', nullptr, nullptr, "show the usage text and end (status 1)",
     [](Settings&, CommandLine&, const char*, Console& c) {
         printUsage(c);
         fatalExit(ExitUsage);
     }},
};

const Option* findLetter(char letter) {
    // Entries with only a long form store 0 as their letter. Without this test a bare "-" or "/"
    // would match the first of them instead of being rejected.
    if (letter == '\0') return nullptr;
    for (const Option& o : kOptions)
        if (o.letter == letter) return &o;
    return nullptr;
}

const Option* findExact(std::string_view arg) {
    for (const Option& o : kOptions)
        if (o.exact && arg == o.exact) return &o;
    return nullptr;
}

const Option* findName(std::string_view name) {
    for (const Option& o : kOptions)
        if (o.name && name == o.name) return &o;
    return nullptr;
}

[[noreturn]] void invalidOption(const std::string& arg, Console& console) {
    // A path with a directory part was most likely meant as the
    // configuration file.
    if (arg.find('/', 1) != std::string::npos)
        console.print("Invalid command-line option: `%s'! (to name a configuration file, use -c FILE)\n\n",
                      arg.c_str());
    else console.print("Invalid command-line option: `%s'!\n\n", arg.c_str());
    printUsage(console);
    fatalExit(ExitUsage);
}

// `arg` with the letter after its prefix upper-cased, as messages show it;
// the argument itself stays as it was given.
std::string shownWithLetter(std::string_view arg) {
    std::string shown(arg);
    if (shown.size() > 1) shown[1] = upperAscii(shown[1]);
    return shown;
}

// The option of one letter after '-' or '/': a form taken as written
// ("-n"), else the letter in either case.
const Option* findShort(char prefix, char letter) {
    const char form[] = {prefix, letter, '\0'};
    if (const Option* exact = findExact(form)) return exact;
    return findLetter(upperAscii(letter));
}

// "-qn": '-' and two or more letters of options that take no value, each
// applied in turn. '/' forms are one letter each. False when `arg` is no
// such bundle.
bool isBundle(std::string_view arg) {
    if (arg.size() < 3 || arg[0] != '-' || arg[1] == '-') return false;
    for (size_t i = 1; i < arg.size(); ++i) {
        const Option* option = findShort('-', arg[i]);
        if (!option || option->value) return false;
    }
    return true;
}

// An argument that starts with '/' and names a regular file is that file,
// not an option ("/etc/fido/sorvan.cfg"); one that names nothing stays an
// option, so /T and /cFILE mean what they always meant.
bool namesConfigurationFile(std::string_view arg) {
    return arg.size() > 1 && arg[0] == '/' && fileExists(std::string(arg));
}

// Applies `option` with `value`; true when reading ends here (--help,
// --version).
bool applyOption(const Option& option, const char* value, std::string_view arg, Settings& settings,
                 CommandLine& line, Console& console) {
    option.apply(settings, line, value, console);
    if (line.badValue) invalidOption(shownWithLetter(arg), console);
    return line.action != CommandLineAction::Run;
}

}  // namespace

CommandLine readCommandLine(int argc, const char* const* argv, Settings& settings, Console& console) {
    CommandLine line;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const std::string_view text(arg);
        const Option* option = nullptr;
        const char* value = nullptr;
        if (options && (option = findExact(text)) != nullptr) {
            // Taken as it stands.
        } else if (options && text.starts_with("--")) {
            if (text.size() == 2) {  // "--": every later argument is a file name
                options = false;
                continue;
            }
            const std::string_view body = text.substr(2);
            const size_t equals = body.find('=');
            option = findName(body.substr(0, equals));
            if (!option) invalidOption(arg, console);
            if (equals != std::string_view::npos) {
                value = arg + 2 + equals + 1;
                if (!option->value && !(option->choice && std::string_view(value) == option->choice))
                    invalidOption(arg, console);
            }
        } else if (options && isBundle(text)) {
            for (size_t k = 1; k < text.size(); ++k)
                if (applyOption(*findShort('-', text[k]), nullptr, text, settings, line, console)) return line;
            continue;
        } else if (options && (text[0] == '/' || text[0] == '-') && !namesConfigurationFile(text)) {
            option = findLetter(upperAscii(text.size() > 1 ? text[1] : '\0'));
            if (!option) invalidOption(shownWithLetter(text), console);
            // A letter without a value is the whole argument: "/tmp/x.cfg"
            // is not /T.
            if (option->value) {
                if (text.size() > 2) value = arg + 2;
            } else if (text.size() > 2) {
                invalidOption(shownWithLetter(text), console);
            }
        } else {
            settings.configPath = arg;
            line.configNamed = true;
            continue;
        }
        if (option->value && !value && !option->optionalValue) {
            if (i + 1 >= argc) invalidOption(shownWithLetter(text), console);
            value = argv[++i];
        }
        if (applyOption(*option, value, text, settings, line, console)) return line;
    }
    if ((settings.dateWindow == DateWindow::All || settings.dateWindow == DateWindow::New) && settings.switchF) {
        console.write("Warning!  -F has no effect if not used in conjunction with -T or -Y!\n");
        settings.switchF = false;
    }
    return line;
}

void printHelp(Console& console) {
    printUsage(console);
    console.write("\nOptions (a letter may follow '/' or '-', in either case):\n");
    for (const Option& o : kOptions) {
        std::string left = "  ";
        if (o.exact) left += std::string(o.exact) + ", ";
        if (o.letter) {
            // A lower-case form taken as written by another option ("-n")
            // leaves this letter its upper-case form ("-N").
            char shown = lowerAscii(o.letter);
            for (const Option& other : kOptions)
                if (other.exact && std::string_view(other.exact) == std::string{'-', shown}) shown = o.letter;
            left += std::string("/") + o.letter + ", -" + shown;
            if (o.value) left += std::string(" ") + o.value;
        }
        if (o.name) {
            if (o.letter) left += ", ";
            left += std::string("--") + o.name;
            if (o.value) left += o.optionalValue ? std::string("[=") + o.value + "]" : std::string("=") + o.value;
            if (o.choice) left += std::string("[=") + o.choice + "]";
        }
        left.resize(left.size() < 32 ? 32 : left.size() + 1, ' ');
        console.write(left + o.help + "\n");
    }
    console.write(
        "  FILE                          the configuration file, as /C FILE\n\n"
        "A value may also follow its letter directly (/cFILE, -cFILE) or stand\n"
        "after \"=\" or as the next argument (--config=FILE, --config FILE).\n"
        "Without a configuration file Sorvan reads SORVAN.CFG, or sorvan.cfg\n"
        "when SORVAN.CFG does not exist.\n");
}

void printVersion(Console& console) { console.print("sorvan %s\n", SORVAN_VERSION); }

// Returns a name even when no file exists, so the result is no proof that it can be opened. The
// upper-case text file wins over the lower-case one, and compiled files are looked at only when
// both are absent.
const char* defaultConfigPath(bool useCompiled) {
    if (fileExists("SORVAN.CFG")) return "SORVAN.CFG";
    if (fileExists("sorvan.cfg")) return "sorvan.cfg";
    // The compiled file may stand alone.
    if (useCompiled && !fileExists("SORVAN.DAT") && fileExists("sorvan.DAT")) return "sorvan.cfg";
    return "SORVAN.CFG";
}

}  // namespace sorvan
