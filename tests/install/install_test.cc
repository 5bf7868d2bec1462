// The man page renders without warnings, and the install rules put the
// program, the man page and the documentation under DESTDIR and the prefix.
#include <sys/stat.h>

#include <algorithm>
#include <regex>
#include <vector>

#include "shell.h"

namespace sorvan::doctest {
namespace {

TEST(ManPage, RendersWithoutWarnings) {
    if (!haveProgram("groff")) GTEST_SKIP() << "groff is not installed; the man page check is skipped";
    for (const char* name : {"docs/sorvan.1", "docs/sorvan-mkareas.1"}) {
        const std::string page = fs::path(SORVAN_SOURCE_DIR) / name;
        CommandResult r = runShell("groff -man -ww -z " + shellQuote(page), fs::temp_directory_path());
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_EQ(r.err, "") << "groff warnings for " << name;
    }
}

// The options the command line accepts: the letters and the long names of
// the option table in src/run/command_line.cc.
struct Options {
    // The two lists are filled independently: an option with only one form adds to only one of
    // them, so equal indexes need not belong to the same option.
    std::vector<char> letters;
    std::vector<std::string> names;
};

Options commandLineOptions() {
    const std::string source = sourceFile("src/run/command_line.cc");
    Options options;
    // Group 2 is the letter and group 4 the long name. An entry starting {'x', nullptr, gives only
    // the letter x, and one starting {0, "some-name", gives only some-name. The match depends on
    // the table's exact spacing, including the space after each comma.
    static const std::regex entry(R"re(\{('(.)'|0), (nullptr|"([a-z-]+)"), )re");
    for (std::sregex_iterator it(source.begin(), source.end(), entry), stop; it != stop; ++it) {
        // Without the matched test, an entry with 0 for its letter would add a NUL character, the
        // [0] of an empty string.
        if ((*it)[2].matched) options.letters.push_back((*it)[2].str()[0]);
        if ((*it)[4].matched) options.names.push_back((*it)[4].str());
    }
    return options;
}

// The man page writes '-' as "\-".
std::string manHyphens(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

TEST(ManPage, DocumentsEveryOption) {
    const Options options = commandLineOptions();
    // The loops below pass trivially on empty lists, so these minimums make the test fail when the
    // regex no longer matches the table.
    EXPECT_GE(options.letters.size(), 10u) << "the option table was not found in src/run/command_line.cc";
    EXPECT_GE(options.names.size(), 9u);
    const std::string page = sourceFile("docs/sorvan.1");
    const std::string readme = sourceFile("README.md");
    const std::string reference = sourceFile("docs/configuration.md");
    for (char c : options.letters) {
        // A tagged paragraph of OPTIONS in the man page, a table row in the
        // README and the configuration reference.
        const std::string option = std::string("/") + c;
        // A .B tag must end right after the option and a .BR tag must have a space there, while
        // .BI accepts anything after it, such as an argument.
        EXPECT_TRUE(page.find(".TP\n.B " + option + "\n") != std::string::npos ||
                    page.find(".TP\n.BR " + option + " ") != std::string::npos ||
                    page.find(".TP\n.BI " + option) != std::string::npos)
            << option << " is not in the OPTIONS of docs/sorvan.1";
        EXPECT_NE(readme.find("| `" + option), std::string::npos) << option << " is not in the README";
        EXPECT_NE(reference.find("| `" + option), std::string::npos) << option << " is not in configuration.md";
    }
    for (const std::string& name : options.names) {
        // The leading dashes are converted too: --some-name is looked up as \-\-some\-name here,
        // but with plain hyphens in the two Markdown files.
        EXPECT_NE(page.find(manHyphens("--" + name)), std::string::npos) << "--" << name << " in docs/sorvan.1";
        EXPECT_NE(readme.find("`--" + name), std::string::npos) << "--" << name << " in the README";
        EXPECT_NE(reference.find("`--" + name), std::string::npos) << "--" << name << " in configuration.md";
    }
}

// A tag of OPTIONS names the '-' form of a letter as the usage text does:
// the case after '-' matters (-n is the dry run, -N the new window).
TEST(ManPage, TagsGiveTheDashFormsOfTheUsageText) {
    const CommandResult help = runShell(shellQuote(SORVAN_BINARY) + " --help", fs::temp_directory_path());
    ASSERT_EQ(help.status, 0) << help.err;
    const std::string page = sourceFile("docs/sorvan.1");
    static const std::regex usage(R"re(\n  /([A-Z?]), -(.)[ ,])re");
    size_t checked = 0;
    for (std::sregex_iterator it(help.out.begin(), help.out.end(), usage), stop; it != stop; ++it) {
        const std::string tag = ".TP\n.BR /" + (*it)[1].str() + " \", \" \\-";
        const size_t at = page.find(tag);
        if (at == std::string::npos) continue;  // a tag of another shape (.BI)
        EXPECT_EQ(page.substr(at + tag.size(), 1), (*it)[2].str()) << "the tag of /" << (*it)[1] << " in docs/sorvan.1";
        ++checked;
    }
    EXPECT_GE(checked, 8u);
}

// Every match of `pattern`'s first group in `text`.
std::vector<std::string> captures(const std::string& text, const std::string& pattern) {
    std::vector<std::string> found;
    // The iterator keeps a pointer to the regex, so it needs a named object that outlives the
    // loop. The results are copies and stay valid after `text` is gone.
    const std::regex re(pattern);
    for (std::sregex_iterator it(text.begin(), text.end(), re), stop; it != stop; ++it) found.push_back((*it)[1]);
    return found;
}

TEST(ManPage, DocumentsEveryStatementAndFlag) {
    const std::string page = sourceFile("docs/sorvan.1");
    const size_t start = page.find(".SH CONFIGURATION\n");
    const size_t end = page.find(".SH ", start + 1);
    ASSERT_NE(start, std::string::npos);
    const std::string section = page.substr(start, end - start);

    // The verbs of the reader's verb table, each named in a tag of the
    // section.
    const std::vector<std::string> verbs = captures(sourceFile("src/config/reader.cc"), R"re(\{"([a-z]+)", Verb::)re");
    EXPECT_GE(verbs.size(), 14u);
    const std::vector<std::string> tags = captures(section, R"(\.TP\n(\.[^\n]*))");
    for (const std::string& verb : verbs) {
        const std::regex word("\\b" + verb + "\\b");
        EXPECT_TRUE(
            std::any_of(tags.begin(), tags.end(), [&](const std::string& t) { return std::regex_search(t, word); }))
            << "statement " << verb << " is not in the CONFIGURATION of docs/sorvan.1";
    }

    // Flag letters as the flag-group parser knows them, attribute letters as
    // the attribute table holds them.
    const std::string flags = sourceFile("src/config/flags.cc");
    const std::vector<std::string> flagLetters = captures(flags, R"(case '([A-Z])': return FLAG_)");
    const std::vector<std::string> attributeLetters =
        captures(sourceFile("src/vellum/vellum.h"), R"(\{1u << [0-9]+, '([A-Z])', ")");
    EXPECT_GE(flagLetters.size(), 10u);
    EXPECT_GE(attributeLetters.size(), 15u);
    for (const std::string& letter : flagLetters)
        EXPECT_NE(section.find(".TP\n.B " + letter + "\n"), std::string::npos) << "flag " << letter;
    const size_t attributes = section.find("The letters:");
    ASSERT_NE(attributes, std::string::npos);
    for (const std::string& letter : attributeLetters)
        EXPECT_NE(section.find(".B " + letter + "\n", attributes), std::string::npos) << "attribute letter " << letter;
}

class Install : public ScratchTest {};

TEST_F(Install, PlacesEveryFileUnderDestdirAndPrefix) {
    const fs::path stage = dir_ / "stage";
    const std::string prefix = "/opt/sorvan-test";
    CommandResult r = runShell(kDirsUnderPrefix + std::string("DESTDIR=") + shellQuote(stage.string()) + " " +
                                   shellQuote(SORVAN_CMAKE) + " --install " + shellQuote(SORVAN_BUILD_DIR) +
                                   " --prefix " + shellQuote(prefix),
                               dir_);
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    const fs::path root = stage / prefix.substr(1);
    struct Expected {
        const char* path;
        const char* source;  // the file it is a copy of; empty for one made by the build
    };
    const Expected files[] = {
        {"bin/sorvan", ""},
        {"bin/sorvan-mkareas", ""},
        {"share/man/man1/sorvan.1", "docs/sorvan.1"},
        {"share/man/man1/sorvan-mkareas.1", "docs/sorvan-mkareas.1"},
        {"share/doc/sorvan/README.md", "README.md"},
        {"share/doc/sorvan/NEWS.md", "NEWS.md"},
        {"share/doc/sorvan/LICENSE", "LICENSE"},
        {"share/doc/sorvan/docs/messages.md", "docs/messages.md"},
        {"share/doc/sorvan/docs/configuration.md", "docs/configuration.md"},
        {"share/doc/sorvan/examples/SORVAN.CFG", "examples/SORVAN.CFG"},
        {"share/doc/sorvan/examples/areas.txt", "examples/areas.txt"},
        {"share/doc/sorvan/examples/crashmail/crashmail.prefs", "examples/crashmail/crashmail.prefs"},
        {"share/doc/sorvan/examples/crashmail/sorvan.cfg", "examples/crashmail/sorvan.cfg"},
        {"lib/systemd/system/sorvan.service", ""},  // names the installed program
        {"lib/systemd/system/sorvan.timer", "dist/sorvan.timer"},
        {"etc/logrotate.d/sorvan", "dist/sorvan.logrotate"},
        {"share/bash-completion/completions/sorvan", "dist/sorvan.bash-completion"},
    };
    for (const Expected& f : files) {
        SCOPED_TRACE(f.path);
        ASSERT_TRUE(fs::is_regular_file(root / f.path));
        if (*f.source) {
            EXPECT_EQ(readFile(root / f.path), sourceFile(f.source));
        }
    }
    // Nothing lands outside the prefix.
    for (const auto& entry : fs::recursive_directory_iterator(stage)) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(entry.path().string().rfind(root.string() + "/", 0), 0u) << entry.path();
        }
    }

    // The service runs the installed program.
    const std::string unit = readFile(root / "lib/systemd/system/sorvan.service");
    EXPECT_NE(unit.find("\nExecStart=" + prefix + "/bin/sorvan -q --new --wait -c /etc/fido/sorvan.cfg\n"),
              std::string::npos)
        << unit;

    // The installed program runs: /? prints the usage text, status 1.
    const fs::path program = root / "bin/sorvan";
    struct stat st;
    ASSERT_EQ(::stat(program.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IXUSR, 0u);
    CommandResult usage = runShell(shellQuote(program.string()) + " '/?'", dir_);
    EXPECT_EQ(usage.status, 1);
    EXPECT_NE(usage.out.find("Command Format:\n\nSorvan [[/X]...]\n\n"
                             "If no configuration file is specified, then Sorvan will use SORVAN.CFG\nby default.\n"),
              std::string::npos)
        << usage.out;
    EXPECT_EQ(usage.err, "");
}

}  // namespace
}  // namespace sorvan::doctest
