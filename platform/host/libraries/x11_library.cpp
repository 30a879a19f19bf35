/*
 * The first call opens Xlib; threads arriving meanwhile wait for it.
 */
#include "platform/host/libraries/x11_library.h"

namespace rumo::platform {

const X11Library& x11Library() {
    static const X11Library instance;
    return instance;
}

}  // namespace rumo::platform
