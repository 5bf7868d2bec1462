// The copy of a message in charset mode. Internal to src/output.
#pragma once

#include <string>

#include "output/output.h"

namespace sorvan {

// Lays out `message` (decoded is set) as appendTopicMessage does, on its
// characters: columns counted by display width, 0x8D whatever the
// message's set makes it (only U+008D is a soft CR), the whole copy
// written in the configuration's set; characters that set cannot hold are
// written as '?' and counted.
void appendCharsetTopicMessage(std::string& out, const MessageCopy& message, const RenderOptions& options);

}  // namespace sorvan
