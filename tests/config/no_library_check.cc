// Stands in for the message-base library's existence check: every reader
// test injects its own, and one that forgets fails loudly.
#include <stdexcept>

#include "config/reader_context.h"

namespace sorvan {

int defaultAreaExists(int, const std::string&) {
    throw std::logic_error("test did not inject an area-existence check");
}

}  // namespace sorvan
