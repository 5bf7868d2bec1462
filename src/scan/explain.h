// Explaining decisions (--explain): a sink that passes everything on to the
// sink it wraps and adds, after every hit, a "#Why" report line naming the
// configuration line, the deciding term, the field it matched and an
// excerpt of the match; with --explain=all also a "#Why not" line for every
// line that did not hit a message and for every message or area that was
// not tested. The explanation is a second look at the deciding term, made
// only here, so the search itself stays as it is.
#pragma once

#include <string>
#include <vector>

#include "config/model.h"
#include "scan/hit_sink.h"
#include "support/report.h"

namespace sorvan {

// At most this many characters of the matched text are shown.
inline constexpr size_t EXPLAIN_EXCERPT_MAX = 60;

// Up to EXPLAIN_EXCERPT_MAX characters of `text` around `offset` (a little
// context before it), control bytes shown as ^A.
std::string explainExcerpt(const std::string& text, size_t offset);

class ExplainSink : public HitSink {
public:
    // `configPath` names the configuration file in the explanations.
    ExplainSink(HitSink& inner, ExplainMode mode, const Settings& settings, Reporter& reporter)
        : inner_(inner), mode_(mode), settings_(settings), reporter_(reporter) {}

    void hit(const Hit& hit) override;
    bool mayDelete(const Deletion& deletion) override { return inner_.mayDelete(deletion); }
    const char* deletionNote() const override { return inner_.deletionNote(); }
    void deleted(const Deletion& deletion) override { inner_.deleted(deletion); }
    void examined(const Examined& message) override;
    void passedOver(const PassedOver& what) override;

private:
    // "SORVAN.CFG line 12", with the area for a line copied from an All block.
    std::string where(const AreaEntry& area, size_t index) const;

    HitSink& inner_;
    ExplainMode mode_;
    const Settings& settings_;
    Reporter& reporter_;
    std::vector<bool> hitLines_;  // the lines of the current message that hit
};

}  // namespace sorvan
