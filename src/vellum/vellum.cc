// Tested by tests/vellum/area_test.cc.
#include "vellum/vellum.h"

#include "support/paths.h"
#include "vellum/base.h"

namespace sorvan::vellum {

// Hands a path and a type number to the matching format's opener, and answers with 1 or 0 whether
// an area of that type is there. An unknown type gives null or 0.
std::unique_ptr<AreaHandle> openArea(const std::string& path, int type, const AreaOptions& options,
                                     sorvan::Status* status) {
    sorvan::Status why;
    std::unique_ptr<AreaHandle> area;
    if (type == TYPE_MSG) area = openMsgArea(path, options, why);
    else if (type == TYPE_JAM) area = openJamArea(path, options, why);
    else why = sorvan::Status::notFound("unknown area type");
    // Anything an opener left in why despite succeeding is dropped.
    if (status) *status = area ? sorvan::Status() : why;
    return area;
}

int areaExists(int type, const std::string& path) {
    if (type == TYPE_MSG) return sorvan::directoryExists(path) ? 1 : 0;
    if (type == TYPE_JAM) return jamBaseExists(path) ? 1 : 0;
    return 0;
}

}  // namespace sorvan::vellum
