/*
 * Keeps the function table in a local static, initialised thread-safely.
 */
#include "platform/sim/sndfile_library.h"

namespace rumo::platform {

const SndfileLibrary& sndfileLibrary() {
    static const SndfileLibrary api;
    return api;
}

}  // namespace rumo::platform
