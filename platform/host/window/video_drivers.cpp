/*
 * Takes a snapshot of three environment variables and derives from it both the driver list for SDL
 * and the texts for displays that fail. The functions given a snapshot read nothing else from the
 * environment, so equal values give equal answers. A non-empty SDL_VIDEODRIVER overrides the two
 * display variables, in the choice as in the message.
 */
#include "platform/host/window/video_drivers.h"

#include <array>
#include <cctype>
#include <cstdlib>

namespace rumo::platform {
namespace {

// Building a string from getenv's null would be undefined, so an unset variable becomes an empty
// one.
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// SDL's drivers that open without any display: nothing they draw is seen, no key comes.
constexpr std::array<std::string_view, 3> kInvisibleDrivers = {"offscreen", "dummy", "evdev"};

// SDL matches the names it is given without regard to case.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts matter: tolower is undefined for negative char values other than EOF.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

VideoEnvironment videoEnvironment() {
    return {variable("SDL_VIDEODRIVER"), variable("DISPLAY"), variable("WAYLAND_DISPLAY")};
}

VideoDriverChoice chooseVideoDrivers(const VideoEnvironment& environment) {
    // Both fields stay empty here, so empty drivers alone do not mean failure; error tells.
    if (!environment.sdlVideoDriver.empty()) return {};
    std::string drivers;
    if (!environment.display.empty()) drivers = "x11";
    if (!environment.waylandDisplay.empty()) drivers += drivers.empty() ? "wayland" : ",wayland";
    if (drivers.empty()) {
        return {"", "--window needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set"};
    }
    return {drivers, ""};
}

std::string displayDidNotAnswer(const VideoEnvironment& environment) {
    if (!environment.sdlVideoDriver.empty()) {
        return "--window needs a display, and SDL_VIDEODRIVER=" + environment.sdlVideoDriver +
               " opened none";
    }
    // With DISPLAY=:0 alone the text ends "DISPLAY=:0 does not answer"; with both set it reads
    // "neither DISPLAY=:0 nor WAYLAND_DISPLAY=wayland-0 answers".
    std::string named;
    if (!environment.display.empty()) named = "DISPLAY=" + environment.display;
    if (!environment.waylandDisplay.empty()) {
        named += (named.empty() ? "" : " nor ") + std::string("WAYLAND_DISPLAY=") +
                 environment.waylandDisplay;
    }
    const bool both = !environment.display.empty() && !environment.waylandDisplay.empty();
    return "--window needs a display, and " + std::string(both ? "neither " : "") + named +
           (both ? " answers" : " does not answer");
}

bool showsNothingUnasked(const VideoEnvironment& environment, std::string_view driver) {
    bool invisible = false;
    for (std::string_view name : kInvisibleDrivers) invisible = invisible || driver == name;
    if (!invisible) return false;
    // SDL_VIDEODRIVER may name a list of drivers to try; the one SDL took is asked for when
    // it is among them.
    std::string_view asked = environment.sdlVideoDriver;
    while (!asked.empty()) {
        const std::size_t comma = asked.find(',');
        if (sameName(asked.substr(0, comma), driver)) return false;
        // For "x11,dummy" the first pass drops four characters and the second compares "dummy".
        // The last name has no comma, and npos + 1 would wrap to 0 and loop forever, hence the
        // separate case.
        asked.remove_prefix(comma == std::string_view::npos ? asked.size() : comma + 1);
    }
    return true;
}

}  // namespace rumo::platform
