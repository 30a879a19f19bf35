#pragma once
// Where the machine's screen goes in a window of any size: scaled by the largest whole factor
// that fits (at least 1), centred, the rest of the window black; a window smaller than the
// screen at one dot per dot shows the screen's top left part, clipped. Pure arithmetic, so
// that every size, down to a single dot, is checked without a display.

namespace rumo::platform {

// A rectangle of window dots.
struct WindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    bool operator==(const WindowRect&) const = default;
};

struct ScreenPlacement {
    int scale = 1;
    // The screen's top left corner in the window; never negative.
    int left = 0;
    int top = 0;
};

ScreenPlacement placeScreen(int windowWidth, int windowHeight, int screenWidth, int screenHeight);

// The part of `rect` within a window of that size; empty when none of it is.
WindowRect clipToWindow(const WindowRect& rect, int windowWidth, int windowHeight);

}  // namespace rumo::platform
