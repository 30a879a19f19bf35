#pragma once
// libsndfile (libsndfile.so.1), opened by a render, the one run that writes a sound file: it
// and the codecs it links are loaded only then. One table of the functions the render calls,
// each named once; libsndfile's own header gives them their types.

#include <sndfile.h>

#include "platform/common/shared_library.h"

namespace rumo::platform {

struct SndfileLibrary {
    SharedLibrary library{"libsndfile.so.1"};
    RUMO_LIBRARY_FUNCTION(openVirtual, sf_open_virtual);
    RUMO_LIBRARY_FUNCTION(writeShort, sf_write_short);
    RUMO_LIBRARY_FUNCTION(close, sf_close);
    RUMO_LIBRARY_FUNCTION(strerror, sf_strerror);
    RUMO_LIBRARY_FUNCTION(command, sf_command);
    bool ready = library.complete();
};

// The process's one instance, opened on first use.
const SndfileLibrary& sndfileLibrary();

}  // namespace rumo::platform
