/*
 * A function-local static opens libasound once, even when threads race here.
 */
#include "platform/host/libraries/alsa_library.h"

namespace rumo::platform {

const AlsaLibrary& alsaLibrary() {
    static const AlsaLibrary instance;
    return instance;
}

}  // namespace rumo::platform
