// The flag group of a topic line: search and action letters, then attribute
// sections opened by '&' (all must hold) or '|' (one suffices).
// Tested by tests/config/flag_group_test.cc.
#include "config/reader_context.h"
#include "support/fatal.h"
#include "vellum/vellum.h"

namespace sorvan {

namespace {

// Bit of `flags` for a search or action letter; 0 for any other character.
uint16_t flagBit(char c) {
    // Only capitals match; the case is not changed here.
    switch (c) {
    case 'S': return FLAG_S;
    case 'T': return FLAG_T;
    case 'M': return FLAG_M;
    case 'F': return FLAG_F;
    case 'N': return FLAG_N;
    case 'D': return FLAG_D;
    case 'L': return FLAG_L;
    case 'A': return FLAG_A;
    case 'X': return FLAG_X;
    case 'R': return FLAG_R;
    default: return 0;
    }
}

constexpr const char* INVALID_ATTRIBUTE = "Invalid attribute type `%c' on line %d of configuration file!\n";
// Used for a plain letter in the '|' section; a bad letter after '~' gets the other text in both
// sections.
constexpr const char* INVALID_MESSAGE_ATTRIBUTE =
    "Invalid message attribute type `%c' on line %d of configuration file!\n";

}  // namespace

// Reads the group left to right and adds to the bits already in `topic`. With a and b standing for
// attribute letters, "SD&a~b" sets FLAG_S and FLAG_D, puts a in attrAllSet and b in attrAllClear.
void parseFlagGroup(ReaderContext& ctx, const std::string& group, TopicLine& topic) {
    enum class Section { Letters, All, Any } section = Section::Letters;
    for (size_t i = 0; i < group.size(); ++i) {
        char c = group[i];
        if (section == Section::Letters) {
            if (c == '&') {
                // There is no way back to the letters section: from here on an 'S' is looked up as
                // an attribute, so search and action letters must come first.
                section = Section::All;
            } else if (c == '|') {
                section = Section::Any;
            } else if (uint16_t bit = flagBit(c)) {
                // Compared with the flags gathered so far, so the clash is found in either order,
                // at the second of the two letters.
                if ((bit == FLAG_N && (topic.flags & FLAG_A)) || (bit == FLAG_A && (topic.flags & FLAG_N)))
                    ctx.fail("Error!  Scan types N and A cannot be mixed in line %d of configuration file!\n");
                topic.flags |= bit;
                // Tells the reader to expect the paths next, since an F line has no keywords.
                if (bit == FLAG_F) ctx.parser.topicStep = TopicStep::PathsOnly;
            } else {
                ctx.print("Invalid flag `%c' on line %d of configuration file!\n", c);
                // Without a blank line, the next area statement is read as a topic line and its
                // verb as a flag group. In "AREA" the A and R pass as flags and the E ends up
                // here.
                if (group == "AREA" || group == "NETAREA" || group == "ECHOAREA")
                    ctx.console.write("(Could you have forgotten to insert a blank line between each area?)\n");
                fatalExit(ExitConfigError);
            }
            continue;
        }
        bool all = section == Section::All;
        // Only the other section's sign switches; a repeat of the current one goes on to the
        // attribute lookup.
        if (c == (all ? '|' : '&')) {
            section = all ? Section::Any : Section::All;
        } else if (c == '~') {
            // A '~' at the end of the group names the zero character.
            char next = i + 1 < group.size() ? group[++i] : '\0';
            uint16_t bit = vellum::attributeMaskOfLetter(next);
            if (bit == 0) ctx.fail(INVALID_ATTRIBUTE, next);
            (all ? topic.attrAllClear : topic.attrAnyClear) |= bit;
        } else if (uint16_t bit = vellum::attributeMaskOfLetter(c)) {
            (all ? topic.attrAllSet : topic.attrAnySet) |= bit;
        } else {
            ctx.fail(all ? INVALID_ATTRIBUTE : INVALID_MESSAGE_ATTRIBUTE, c);
        }
    }
    // These checks wait for the end of the group because the letters may come in any order. An
    // empty group fails the first one.
    const uint16_t search = FLAG_S | FLAG_T | FLAG_M;
    if ((topic.flags & (search | FLAG_F)) == 0)
        ctx.fail(
            "Error!  No searching operation specified in flag group on\n"
            "line %d of configuration file!  (Each line must have either a\n"
            "T, M, S, or F flag!)\n");
    if ((topic.flags & FLAG_F) && (topic.flags & search))
        ctx.fail(
            "Error on line %d of configuration file!  The F flag cannot be\n"
            "specified with either the T, M, or S flags!\n");
}

}  // namespace sorvan
