// Explaining decisions (--explain): a sink that passes everything on to the
// sink it wraps and adds, after every hit, a "#Why" report line naming the
// configuration line, the deciding term, the field it matched and an
// excerpt of the match; with --explain=all also a "#Why not" line for every
// line that did not hit a message and for every message or area that was
// not tested. Everything it says is what the scanner recorded as it
// decided: the hit's field and offset, and the explanations of the lines
// that did not hit.
#pragma once

#include <string>
#include <string_view>

#include "config/model.h"
#include "output/forwarding_sink.h"
#include "support/report.h"

namespace sorvan {

// At most this many characters of the matched text are shown.
inline constexpr size_t EXPLAIN_EXCERPT_MAX = 60;

// Up to EXPLAIN_EXCERPT_MAX characters of `text` around `offset` (a little
// context before it), control bytes shown as ^A.
std::string explainExcerpt(std::string_view text, size_t offset);
// The same in charset mode: characters of the decoded field, `offset`
// counting characters, written in the configuration's set.
std::string explainExcerpt(const DecodedMessage& message, SearchField field, size_t offset);

class ExplainSink : public ForwardingSink {
public:
    // The explanations name lines by `settings.configPath` and by the All
    // blocks of `settings`.
    ExplainSink(HitSink& inner, ExplainMode mode, const Settings& settings, Reporter& reporter)
        : ForwardingSink(inner), mode_(mode), settings_(settings), reporter_(reporter) {}

    void hit(const Hit& hit) override;
    // The explanation of a hit shows the text around the match.
    bool wantsMatchOffset() const override { return true; }
    void examined(const Examined& message) override;
    void passedOver(const PassedOver& what) override;

private:
    // "SORVAN.CFG line 12", with the area for a line copied from an All block.
    std::string where(const PassArea& area, size_t index) const;
    // The "#Why not" line of topic line `index`, which did not hit.
    void explainMiss(const Examined& message, size_t index, const LineExplanation& why);

    ExplainMode mode_;
    const Settings& settings_;
    Reporter& reporter_;
};

}  // namespace sorvan
