#pragma once
// Xlib (libX11.so.6), as SDL2's X11 video driver has already opened it: the window sets the
// handlers Xlib calls when the display refuses a request or its connection is lost, whose
// defaults end the process at once (exit(1)), and waits on the connection itself. Opening it
// again gives the same library, so the handlers set here are the ones SDL's Xlib calls. Only
// the window includes this header: Xlib's own defines many short macros.

#include <X11/Xlib.h>

#include "platform/common/shared_library.h"

namespace rumo::platform {

struct X11Library {
    SharedLibrary library{"libX11.so.6"};
    RUMO_LIBRARY_FUNCTION(setErrorHandler, XSetErrorHandler);
    RUMO_LIBRARY_FUNCTION(setIoErrorHandler, XSetIOErrorHandler);
    RUMO_LIBRARY_FUNCTION(connectionNumber, XConnectionNumber);
    // Since libX11 1.7: without it a lost connection still ends the process at once.
    decltype(&::XSetIOErrorExitHandler) setIoErrorExitHandler = nullptr;
    bool ready = library.complete();
    bool canOutliveItsDisplay = library.resolve(setIoErrorExitHandler, "XSetIOErrorExitHandler");
};

// The process's one instance, opened on first use (from any thread).
const X11Library& x11Library();

}  // namespace rumo::platform
