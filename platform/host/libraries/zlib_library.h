#pragma once
// zlib, opened by the runs that read a compressed font or write a PNG picture, like the other
// optional libraries: a run that needs neither never loads it.

#include <zlib.h>

#include "platform/common/shared_library.h"

namespace rumo::platform {

struct ZlibLibrary {
    SharedLibrary library{"libz.so.1"};
    decltype(&::gzopen) gzopen = nullptr;
    decltype(&::gzread) gzread = nullptr;
    decltype(&::gzclose) gzclose = nullptr;
    decltype(&::compress2) compress2 = nullptr;
    decltype(&::compressBound) compressBound = nullptr;
    decltype(&::crc32) crc32 = nullptr;
    bool ready = library.resolve(gzopen, "gzopen") && library.resolve(gzread, "gzread") &&
                 library.resolve(gzclose, "gzclose") && library.resolve(compress2, "compress2") &&
                 library.resolve(compressBound, "compressBound") && library.resolve(crc32, "crc32");
};

// The process's one instance, opened on first use.
ZlibLibrary& zlibLibrary();

}  // namespace rumo::platform
