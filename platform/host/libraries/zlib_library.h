#pragma once
// zlib (libz.so.1), opened by the runs that read a compressed font or write a PNG picture,
// like the other optional libraries: a run that needs neither never loads it. One table of
// the functions used, each named once and typed by zlib's own header.

#include <zlib.h>

#include "platform/common/shared_library.h"

namespace rumo::platform {

struct ZlibLibrary {
    SharedLibrary library{"libz.so.1"};
    RUMO_LIBRARY_FUNCTION(gzdopen, gzdopen);
    RUMO_LIBRARY_FUNCTION(gzread, gzread);
    RUMO_LIBRARY_FUNCTION(gzclose, gzclose);
    RUMO_LIBRARY_FUNCTION(compress2, compress2);
    RUMO_LIBRARY_FUNCTION(compressBound, compressBound);
    RUMO_LIBRARY_FUNCTION(crc32, crc32);
    // Whether the library opened with every function above.
    bool ready = library.complete();
};

// The process's one instance, opened on first use (from any thread).
const ZlibLibrary& zlibLibrary();

}  // namespace rumo::platform
