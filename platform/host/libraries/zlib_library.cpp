/*
 * Nothing loads zlib until the first call builds this static table.
 */
#include "platform/host/libraries/zlib_library.h"

namespace rumo::platform {

const ZlibLibrary& zlibLibrary() {
    static const ZlibLibrary instance;
    return instance;
}

}  // namespace rumo::platform
