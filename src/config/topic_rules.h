// The rules a topic line holds to once read: what the reader builds, and
// what the compiled loader accepts of a stored line.
#pragma once

#include "config/model.h"
#include "support/status.h"

namespace sorvan {

// Ok when `line` is one the reader could have built: known flags and their
// rules, the paths the flags ask for and no others, the terms the flags ask
// for, each pattern the one its text compiles to. Otherwise a corruption
// naming the first rule that does not hold.
Status checkTopicLine(const TopicLine& line);

}  // namespace sorvan
