#include "platform/host/libraries/zlib_library.h"

namespace rumo::platform {

ZlibLibrary& zlibLibrary() {
    static ZlibLibrary instance;
    return instance;
}

}  // namespace rumo::platform
