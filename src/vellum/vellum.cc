// Tested by tests/vellum/area_test.cc.
#include "vellum/vellum.h"

#include "support/paths.h"
#include "vellum/base.h"

namespace vellum {

std::unique_ptr<AreaHandle> openArea(const std::string& path, int mode, int type) {
    return openArea(path, mode, type, AreaOptions{});
}

std::unique_ptr<AreaHandle> openArea(const std::string& path, int /*mode*/, int type, const AreaOptions& options) {
    if (type == TYPE_MSG) return openMsgArea(path);
    if (type == TYPE_JAM) return openJamArea(path, options);
    return nullptr;
}

int areaExists(int type, const std::string& path) {
    if (type == TYPE_MSG) return sorvan::directoryExists(path) ? 1 : 0;
    if (type == TYPE_JAM) return jamBaseExists(path) ? 1 : 0;
    return 0;
}

}  // namespace vellum
