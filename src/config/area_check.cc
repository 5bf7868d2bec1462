// The message-base library's existence check, used when a reader is given
// none. Kept apart so that the reader's tests need not link the library.
#include "config/reader_context.h"
#include "vellum/vellum.h"

namespace sorvan {

int defaultAreaExists(int type, const std::string& path) { return vellum::areaExists(type, path); }

}  // namespace sorvan
