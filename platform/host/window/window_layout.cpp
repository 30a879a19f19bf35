/*
 * Uses integer arithmetic on window dots to place the scaled screen and to cut rectangles to the
 * window's edges.
 */
#include "platform/host/window/window_layout.h"

#include <algorithm>

namespace rumo::platform {

ScreenPlacement placeScreen(int windowWidth, int windowHeight, int screenWidth, int screenHeight) {
    ScreenPlacement placement;
    // Screen sizes must not be zero. A 640x400 screen in 1300x900 gets scale 2, left 10 and top
    // 50.
    placement.scale = std::max(1, std::min(windowWidth / screenWidth, windowHeight / screenHeight));
    placement.left = std::max(0, (windowWidth - screenWidth * placement.scale) / 2);
    placement.top = std::max(0, (windowHeight - screenHeight * placement.scale) / 2);
    return placement;
}

WindowRect clipToWindow(const WindowRect& rect, int windowWidth, int windowHeight) {
    const int left = std::max(rect.x, 0);
    const int top = std::max(rect.y, 0);
    const int right = std::min(rect.x + rect.width, windowWidth);
    const int bottom = std::min(rect.y + rect.height, windowHeight);
    // Rectangles that merely touch an edge count as outside.
    if (right <= left || bottom <= top) return {};
    return {left, top, right - left, bottom - top};
}

}  // namespace rumo::platform
