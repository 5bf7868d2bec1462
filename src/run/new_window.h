// The new date window in a run: the state is loaded before the first area,
// each area gets a tally, and the area's part of the state is saved once
// its copies are on the disk and its deletions done.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "config/model.h"
#include "newmail/newmail.h"
#include "scan/scan.h"

namespace sorvan {

struct Program;

// Reads the date of --new-from: "YYYY-MM-DD", a real calendar date from
// 1980-01-01 to 2107-12-31 (what a DOS date holds), into a DOS date word.
bool parseNewFromDate(std::string_view text, uint16_t& dosDate);

// Loads the state file of a --new run and reports a damaged or foreign one.
// Does nothing in other runs.
void startNewWindow(Program& program);

// The tally for `area` in a --new run; none in other runs.
std::optional<newmail::AreaTally> newAreaTally(const Program& program, const PassArea& area);

// After the area's output files are closed: pushes the area's topic files
// to the disk, then saves the area's part of the state. Failures are
// reported; the area's messages are then considered again by the next run.
void finishNewArea(Program& program, const PassArea& area, const newmail::AreaTally& tally);

// The new window of one area: a message is considered when no earlier --new
// run considered it; what stays in the base after its handling is kept in
// the area's tally.
class NewMailWindow : public MessageWindow {
public:
    explicit NewMailWindow(newmail::AreaTally& tally) : tally_(tally) {}

    bool consider(const vellum::MessageHeader& header, vellum::MessageHandle& message) override;
    bool mayConsider(const vellum::MessageHeader& header, vellum::MessageHandle& message) const override;
    void handled(bool stays) override;
    void walkedWhole() override { tally_.markComplete(); }

private:
    newmail::AreaTally& tally_;
    newmail::Fingerprint last_ = 0;  // of the message considered last
};

}  // namespace sorvan
