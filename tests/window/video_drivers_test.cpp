// Which video drivers the window tries, from the environment, and which driver SDL settled on
// the window refuses: one that shows nothing, unless SDL_VIDEODRIVER named it.

#include "platform/host/window/video_drivers.h"

#include <gtest/gtest.h>

namespace rumo::platform {
namespace {

TEST(VideoDrivers, TheDisplaysTheEnvironmentNamesAreTriedAndNoOther) {
    struct Case {
        // Rows fill this in the order SDL_VIDEODRIVER, DISPLAY, WAYLAND_DISPLAY; an empty string
        // stands for a variable that names nothing.
        VideoEnvironment environment;
        // The list is comma-separated and its order counts: with both displays named, x11 comes
        // before wayland.
        const char* drivers;
        bool refused;
    };
    // clang-format off
    const Case cases[] = {
        {{"",       ":0", ""},          "x11",         false},
        {{"",       "",   "wayland-0"}, "wayland",     false},
        {{"",       ":0", "wayland-0"}, "x11,wayland", false},
        {{"",       "",   ""},          "",            true},
        {{"kmsdrm", "",   ""},          "",            false},
    };
    // clang-format on
    for (const Case& c : cases) {
        const VideoDriverChoice choice = chooseVideoDrivers(c.environment);
        const std::string name = c.environment.sdlVideoDriver + "|" + c.environment.display + "|" +
                                 c.environment.waylandDisplay;
        EXPECT_EQ(choice.drivers, c.drivers) << name;
        // An empty driver list has two meanings, and only the error tells them apart: with nothing
        // named it is a refusal, with kmsdrm asked for it is not.
        EXPECT_EQ(!choice.error.empty(), c.refused) << name << ": " << choice.error;
    }
}

TEST(VideoDrivers, ADriverThatShowsNothingIsTakenOnlyWhenAskedFor) {
    struct Case {
        // May be a list, matched entry by entry and without regard to case: "x11,Offscreen" lets
        // "offscreen" through, while "x11" does not excuse "dummy".
        const char* asked;  // SDL_VIDEODRIVER
        const char* taken;
        bool refused;
    };
    // clang-format off
    const Case cases[] = {
        {"",              "x11",       false},
        {"",              "wayland",   false},
        {"",              "offscreen", true},
        {"",              "dummy",     true},
        {"",              "evdev",     true},
        {"x11",           "dummy",     true},
        {"offscreen",     "offscreen", false},
        {"x11,Offscreen", "offscreen", false},
        {"dummy",         "dummy",     false},
    };
    // clang-format on
    for (const Case& c : cases) {
        // DISPLAY is set in every row, so a named display alone does not make "offscreen" or
        // "dummy" acceptable.
        const VideoEnvironment environment{c.asked, ":0", ""};
        EXPECT_EQ(showsNothingUnasked(environment, c.taken), c.refused)
            << "asked " << c.asked << ", taken " << c.taken;
    }
}

}  // namespace
}  // namespace rumo::platform
