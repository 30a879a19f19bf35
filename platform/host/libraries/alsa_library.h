#pragma once
// ALSA's library (libasound.so.2), opened only to quiet its error messages where SDL2 may
// reach for ALSA: it is the same copy that SDL2 loads, and it stays loaded either way.

#include <alsa/asoundlib.h>

#include "platform/common/shared_library.h"

namespace rumo::platform {

struct AlsaLibrary {
    SharedLibrary library{"libasound.so.2"};
    RUMO_LIBRARY_FUNCTION(setErrorHandler, snd_lib_error_set_handler);
    bool ready = library.complete();
};

// The process's one instance, opened on first use (from any thread).
const AlsaLibrary& alsaLibrary();

}  // namespace rumo::platform
