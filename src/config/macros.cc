// Macro definitions and the expansion of every configuration line.
// Tested by tests/config/macro_test.cc.
#include <string_view>

#include "config/reader_context.h"
#include "config/words.h"
#include "support/fatal.h"
#include "support/text.h"

namespace sorvan {

namespace {

// The line buffer holds 255 characters; an expanded line must fit it.
constexpr size_t EXPANDED_LIMIT = 255;
// A macro name in a reference is taken up to this many characters.
constexpr size_t REFERENCE_NAME_LIMIT = 255;

// The two-byte markers that archiving replaces by the archive path and the
// output file path.
constexpr char ARCHIVE_MARKER[] = {'@', ARCHIVE_PATH_MARK, '\0'};
constexpr char EXTRACT_MARKER[] = {'@', OUTPUT_PATH_MARK, '\0'};

const Macro* findMacro(const Settings& settings, const std::string& name) {
    for (const Macro& m : settings.macros)
        if (equalsIgnoreCase(m.name, name)) return &m;
    return nullptr;
}

}  // namespace

void defineMacro(ReaderContext& ctx) {
    Settings& s = ctx.settings;
    if (!s.areas.empty())
        ctx.fail(
            "Error on line %d of configuration file!  Macros must be defined before\n"
            "the first Area/NetArea/EchoArea verb!\n");
    std::string name = extractWord(2, BLANK_SET, ctx.line);

    size_t slot = s.macros.size();
    for (size_t i = 0; i < s.macros.size(); ++i)
        if (equalsIgnoreCase(s.macros[i].name, name)) {
            slot = i;
            break;
        }
    if (equalsIgnoreCase(name, "archive") || equalsIgnoreCase(name, "extract")) {
        ctx.fail(
            "Error on line %d of configuration file!  You cannot use `archive'\n"
            "or `extract' as a macro name!\n");
    }
    if (slot >= static_cast<size_t>(MAX_MACROS)) ctx.tooMany("macros", MAX_MACROS);
    titleCaseInPlace(name);
    if (name.size() > static_cast<size_t>(MAX_MACRO_NAME)) ctx.tooLong("Macro name");

    std::string text(wordsFrom(3, BLANK_SET, ctx.line));
    if (slot == s.macros.size()) s.macros.push_back(Macro{});
    s.macros[slot].name = name;
    s.macros[slot].text = text;
    if (text.empty() || name.empty()) ctx.invalid("macro");
}

void expandMacros(ReaderContext& ctx) {
    const std::string& in = ctx.line;
    if (in.find('@') == std::string::npos) return;

    std::string first = extractWord(1, BLANK_SET, in);
    bool archiverLine = first.size() >= 3 && equalsIgnoreCase(first.substr(0, 3), "arc");

    std::string out;
    size_t i = 0;
    while (i < in.size()) {
        if (in[i] != '@') {
            out.push_back(in[i++]);
        } else if (i + 1 < in.size() && in[i + 1] == '@') {
            out.push_back('@');
            i += 2;
        } else {
            ++i;
            size_t start = i;
            while (i < in.size() && in[i] != '@' && i - start < REFERENCE_NAME_LIMIT) ++i;
            std::string name = in.substr(start, i - start);
            // The closing '@'; a name cut at the limit has none, and scanning
            // goes on with the next character.
            if (i - start < REFERENCE_NAME_LIMIT && i < in.size()) ++i;

            if (const Macro* m = findMacro(ctx.settings, name)) {
                out += m->text;
            } else if (archiverLine) {
                if (equalsIgnoreCase(name, "archive")) out += ARCHIVE_MARKER;
                else if (equalsIgnoreCase(name, "extract")) out += EXTRACT_MARKER;
            } else {
                ctx.fail("Error!  Undefined macro '%s' in line %d of configuration file!\n", name.c_str());
            }
        }
        // Checked as the line grows, so a long macro text cannot blow it up.
        if (out.size() > EXPANDED_LIMIT) {
            ctx.fail(
                "Error!  Line %d of configuration file is longer than %d characters "
                "after macro expansion!\n",
                static_cast<int>(EXPANDED_LIMIT));
        }
    }
    ctx.line = std::move(out);
}

}  // namespace sorvan
