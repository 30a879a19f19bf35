/*
 * The static is built by the first caller; later calls reuse it.
 */
#include "platform/host/libraries/sdl2_library.h"

namespace rumo::platform {

const Sdl2Library& sdl2Library() {
    static const Sdl2Library instance;
    return instance;
}

}  // namespace rumo::platform
