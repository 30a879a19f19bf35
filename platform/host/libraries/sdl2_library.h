#pragma once
// SDL2 (libSDL2-2.0.so.0), opened by the first run that needs it: a live play's sound through
// SDL's drivers, and the window. One table of the functions the program calls, each named
// once; SDL's own header gives them their types, so every call through them is checked.

#include <SDL.h>
// SDL_GetWindowWMInfo's declaration, without the structure it fills: its members name each
// display system's own types (Xlib's among them), and only the file that reads them includes
// SDL_syswm.h whole, before this header.
#ifndef SDL_syswm_h_
#define SDL_PROTOTYPES_ONLY
#include <SDL_syswm.h>
#undef SDL_PROTOTYPES_ONLY
#endif

#include "platform/common/shared_library.h"

namespace rumo::platform {

struct Sdl2Library {
    SharedLibrary library{"libSDL2-2.0.so.0"};
    // Both parts.
    RUMO_LIBRARY_FUNCTION(setHint, SDL_SetHint);
    RUMO_LIBRARY_FUNCTION(initSubSystem, SDL_InitSubSystem);
    RUMO_LIBRARY_FUNCTION(quitSubSystem, SDL_QuitSubSystem);
    RUMO_LIBRARY_FUNCTION(getError, SDL_GetError);
    // The sound.
    RUMO_LIBRARY_FUNCTION(logSetOutputFunction, SDL_LogSetOutputFunction);
    RUMO_LIBRARY_FUNCTION(openAudioDevice, SDL_OpenAudioDevice);
    RUMO_LIBRARY_FUNCTION(pauseAudioDevice, SDL_PauseAudioDevice);
    RUMO_LIBRARY_FUNCTION(getAudioDeviceStatus, SDL_GetAudioDeviceStatus);
    RUMO_LIBRARY_FUNCTION(closeAudioDevice, SDL_CloseAudioDevice);
    // The window, its surface and its events.
    RUMO_LIBRARY_FUNCTION(getCurrentVideoDriver, SDL_GetCurrentVideoDriver);
    RUMO_LIBRARY_FUNCTION(getWindowWmInfo, SDL_GetWindowWMInfo);
    RUMO_LIBRARY_FUNCTION(createWindow, SDL_CreateWindow);
    RUMO_LIBRARY_FUNCTION(destroyWindow, SDL_DestroyWindow);
    RUMO_LIBRARY_FUNCTION(setWindowTitle, SDL_SetWindowTitle);
    RUMO_LIBRARY_FUNCTION(getWindowSurface, SDL_GetWindowSurface);
    RUMO_LIBRARY_FUNCTION(updateWindowSurfaceRects, SDL_UpdateWindowSurfaceRects);
    RUMO_LIBRARY_FUNCTION(lockSurface, SDL_LockSurface);
    RUMO_LIBRARY_FUNCTION(unlockSurface, SDL_UnlockSurface);
    RUMO_LIBRARY_FUNCTION(mapRgb, SDL_MapRGB);
    RUMO_LIBRARY_FUNCTION(getRgb, SDL_GetRGB);
    RUMO_LIBRARY_FUNCTION(waitEventTimeout, SDL_WaitEventTimeout);
    RUMO_LIBRARY_FUNCTION(pollEvent, SDL_PollEvent);
    RUMO_LIBRARY_FUNCTION(pushEvent, SDL_PushEvent);
    RUMO_LIBRARY_FUNCTION(registerEvents, SDL_RegisterEvents);
    RUMO_LIBRARY_FUNCTION(getModState, SDL_GetModState);
    RUMO_LIBRARY_FUNCTION(startTextInput, SDL_StartTextInput);
    // Whether the library opened with every function above; library.error() says why not.
    bool ready = library.complete();
};

// The process's one instance, opened on first use (from any thread).
const Sdl2Library& sdl2Library();

}  // namespace rumo::platform
