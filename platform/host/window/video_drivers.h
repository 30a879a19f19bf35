#pragma once
// Which of SDL's video drivers the window may use. SDL tries every driver it has until one
// opens, and when no display answers it settles on one that shows nothing (offscreen,
// dummy): the program would then play in a window no one sees, deaf to the keys. So the
// drivers tried are those the environment names a display for, and a driver that shows
// nothing is taken only when SDL_VIDEODRIVER asks for it by name.

#include <string>
#include <string_view>

namespace rumo::platform {

// The environment's say, each value empty when the variable is not set or empty.
struct VideoEnvironment {
    std::string sdlVideoDriver;  // SDL_VIDEODRIVER
    std::string display;         // DISPLAY (X11)
    std::string waylandDisplay;  // WAYLAND_DISPLAY
};

struct VideoDriverChoice {
    // The drivers SDL is to try, in its own order ("x11,wayland"), or empty to leave the
    // choice to SDL_VIDEODRIVER.
    std::string drivers;
    // Why there is no display to try, or empty.
    std::string error;
};

VideoEnvironment videoEnvironment();
VideoDriverChoice chooseVideoDrivers(const VideoEnvironment& environment);

// The one-line message for displays the environment names that did not answer.
std::string displayDidNotAnswer(const VideoEnvironment& environment);

// Whether a driver SDL settled on is one that shows nothing, not asked for by name.
bool showsNothingUnasked(const VideoEnvironment& environment, std::string_view driver);

}  // namespace rumo::platform
