#pragma once
// The text video memory and the display controller: L rows of 80 cells, each a 16-bit
// character word and an attribute byte, as the machine lays them out.

#include <array>
#include <cstdint>

#include "platform/text_cells.h"

namespace rumo::platform {

inline constexpr int kScreenColumns = 80;
inline constexpr int kMaxScreenRows = 25;

using TextMemory = std::array<TextCell, kScreenColumns * kMaxScreenRows>;

class TextScreen {
  public:
    virtual ~TextScreen() = default;
    // The video memory itself; the console writes it directly. The machine shows it.
    virtual TextMemory& memory() = 0;
    // Tells the machine that cells changed (the host redraws what differs at its next frame).
    virtual void memoryChanged() = 0;
    // The number of lines the console shows: 25, or 20 when it cannot show 25.
    virtual int consoleLines() = 0;
    // CRT mode (read and set), as a mode byte.
    virtual std::uint8_t crtMode() = 0;
    virtual void setCrtMode(std::uint8_t mode) = 0;
    // The display cursor: its address is the cell's index ((row - 1) * 80 + column - 1).
    virtual int cursorAddress() = 0;
    virtual void setCursorAddress(int address) = 0;
    virtual void setCursorShown(bool shown) = 0;
    // The console's function-key line (the bottom row's normal use).
    virtual void setFunctionKeyLineShown(bool shown) = 0;
    // Clears the graphics pages (the first screen operation of a run).
    virtual void clearGraphics() = 0;
};

}  // namespace rumo::platform
