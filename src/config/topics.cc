// Topic lines: the flag group, the keywords in double quotes joined by '&'
// and '|', then the output path and the archive path.
// Tested by tests/config/topic_test.cc.
#include <memory>

#include "config/reader_context.h"
#include "config/words.h"
#include "pattern/pattern.h"
#include "support/fatal.h"
#include "support/paths.h"
#include "support/text.h"

namespace sorvan {

namespace {

// Field n of a topic line: field 1 precedes the first double quote, keyword k
// is field 2k + 2, and field 2k + 3 follows it.
std::string field(const ReaderContext& ctx, int n) { return extractWordEscaped(n, QUOTE_SET, ctx.line, '\\'); }

void reportPatternError(ReaderContext& ctx, Pattern::ErrorCode error) {
    ctx.print("Error in regular expression on line %d of configuration file!\n");
    switch (error) {
    case Pattern::ErrorUnterminatedSet: ctx.console.write("Unterminated [] character set!\n"); break;
    case Pattern::ErrorQuoteAtEnd:
        ctx.console.print("There must be a valid character following the quote charcater ('%c')!\n", '\\');
        break;
    case Pattern::ErrorRepeatFirst:
        ctx.console.write("'*' or '+' cannot be the first character in the expression!\n");
        break;
    case Pattern::ErrorEmptySet: ctx.console.write("You cannot specify an empty [] character set!\n"); break;
    default: ctx.console.write("You cannot specify two repeat characters ('+' or '*') in a row!\n"); break;
    }
    fatalExit(ExitConfigError);
}

// Stores keyword k (field 2k + 2) in `term`; with flag R compiles it.
void readKeyword(ReaderContext& ctx, const TopicLine& topic, TopicTerm& term, int k) {
    std::string keyword = field(ctx, 2 * k + 2);
    if (keyword.empty()) {
        ctx.fail(
            "Invalid keyword on line %d of configuration file!\n"
            "(Did you forget to use a keyword on that line, or forget a double-quote?)\n");
    }
    if (topic.flags & FLAG_R) {
        lowerInPlace(keyword);
        auto pattern = std::make_shared<const Pattern>(keyword);
        if (!pattern->ok()) reportPatternError(ctx, pattern->errorCode());
        term.pattern = std::move(pattern);
    }
    term.text = std::move(keyword);
}

[[noreturn]] void invalidOperator(ReaderContext& ctx) {
    ctx.fail(
        "Invalid operator on line %d of configuration file!\n\n"
        "(Could you have forgotten a quote, forgotten an operator, used an operator\n"
        "in the wrong place, used an operator besides `&' or `|', or used an\n"
        "archive path when one wasn't needed?)\n");
}

// Reads the output path (word `outputWord` of `text`) and the archive path
// (the word after it) as the flags ask. The archive path is made absolute
// when `absoluteArchive` is set.
void readPaths(ReaderContext& ctx, TopicLine& topic, std::string_view text, int outputWord, bool absoluteArchive) {
    if (topic.flags & FLAG_N) return;
    std::string output = extractWord(outputWord, BLANK_SET, text);
    if (output.empty()) ctx.invalid("output path");
    topic.outputPath = makeAbsolutePath(output);
    std::string archive = extractWord(outputWord + 1, BLANK_SET, text);
    if (topic.flags & FLAG_A) {
        if (archive.empty()) ctx.invalid("archive path");
        topic.archivePath = absoluteArchive ? makeAbsolutePath(archive) : archive;
    } else if (!archive.empty()) {
        ctx.fail("Error!  Extraneous archive path specified on line %d of configuration file!\n");
    }
}

}  // namespace

void parseTopicLine(ReaderContext& ctx, AreaEntry& block) {
    ParserState& p = ctx.parser;
    std::string group = extractWord(1, BLANK_SET, ctx.line);
    if (group.empty()) {
        // A blank or comment-only line ends the block; its entry is already
        // in its table.
        p.block = Block::Global;
        return;
    }
    if (block.topics.size() >= static_cast<size_t>(MAX_TOPICS)) ctx.tooMany("topics", MAX_TOPICS);
    upperInPlace(group);

    // Built here and read-only once in the table.
    const auto built = std::make_shared<TopicLine>();
    block.topics.push_back(built);
    TopicLine& topic = *built;
    topic.lineNumber = p.lineNumber;
    p.topicStep = TopicStep::Keyword;

    parseFlagGroup(ctx, group, topic);

    topic.terms.emplace_back();
    p.keywordIndex = 0;
    while (p.topicStep != TopicStep::Done) {
        int k = p.keywordIndex;
        if (k == MAX_KEYWORDS) ctx.tooMany("keywords", MAX_KEYWORDS);
        TopicTerm& term = topic.terms[k];
        if (p.topicStep == TopicStep::Keyword) {
            readKeyword(ctx, topic, term, k);
            p.topicStep = TopicStep::AfterKeyword;
        } else if (p.topicStep == TopicStep::AfterKeyword) {
            std::string between = field(ctx, 2 * k + 3);
            int probe = 2 * k + 4;
            if (topic.flags & FLAG_A) ++probe;
            if (topic.flags & FLAG_N) --probe;
            if (!field(ctx, probe).empty()) {
                std::string op = extractWord(1, BLANK_SET, between);
                if (op == "|") term.joiner = JOIN_OR;
                else if (op == "&") term.joiner = JOIN_AND;
                else invalidOperator(ctx);
                ++p.keywordIndex;
                topic.terms.emplace_back();
                p.topicStep = TopicStep::Keyword;
            } else {
                readPaths(ctx, topic, between, 1, true);
                term.joiner = JOIN_LAST;
                p.topicStep = TopicStep::Done;
            }
        } else {
            // Flag F: no keywords; the paths are words 2 and 3 of the line,
            // and the archive path is kept as written.
            readPaths(ctx, topic, ctx.line, 2, false);
            term.joiner = JOIN_LAST;
            p.topicStep = TopicStep::Done;
        }
    }
    p.topicIndex = static_cast<uint8_t>(block.topics.size());
}

}  // namespace sorvan
