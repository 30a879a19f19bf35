// Where the screen of 640 x 400 dots goes in a window of any size, and what of a row of cells
// drawn is sent to a window too small for it.

#include "platform/host/window/window_layout.h"

#include <gtest/gtest.h>

namespace rumo::platform {
namespace {

TEST(WindowLayout, TheScreenTakesTheLargestWholeScaleThatFitsCentredOrClippedAtTheTopLeft) {
    struct Case {
        int width;
        int height;
        ScreenPlacement placement;
    };
    // clang-format off
    const Case cases[] = {
        {1280, 800, {2,  0,   0}},
        {1400, 900, {2, 60,  50}},
        {1279, 800, {1, 319, 200}},
        {2000, 801, {2, 360,   0}},
        { 640,  15, {1,  0,   0}},
        {   1,   1, {1,  0,   0}},
        {   3, 700, {1,  0, 150}},
    };
    // clang-format on
    for (const Case& c : cases) {
        const ScreenPlacement p = placeScreen(c.width, c.height, 640, 400);
        EXPECT_EQ(p.scale, c.placement.scale) << c.width << "x" << c.height;
        EXPECT_EQ(p.left, c.placement.left) << c.width << "x" << c.height;
        EXPECT_EQ(p.top, c.placement.top) << c.width << "x" << c.height;
    }
}

TEST(WindowLayout, OnlyWhatLiesWithinTheWindowIsSent) {
    struct Case {
        const char* name;
        WindowRect rect;
        WindowRect sent;
    };
    // A window of 640 x 15 dots: the first row of cells reaches below it, the next lies
    // wholly below.
    // clang-format off
    const Case cases[] = {
        {"within",        {0,  0, 640, 15}, {0, 0, 640, 15}},
        {"reaching below", {0,  0, 640, 16}, {0, 0, 640, 15}},
        {"wholly below",  {0, 16, 640, 16}, {}},
        {"wider",         {-4, 2, 700,  4}, {0, 2, 640,  4}},
        {"beside",        {640, 0,  8, 15}, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        const WindowRect sent = clipToWindow(c.rect, 640, 15);
        EXPECT_EQ(sent, c.sent) << c.name;
        EXPECT_EQ(sent.empty(), c.sent.empty()) << c.name;
    }
}

}  // namespace
}  // namespace rumo::platform
