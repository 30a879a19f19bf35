#pragma once
// The text video memory drawn as the machine's display shows it: 640 dots a row, 16 dots a
// cell row, the eight digital colours, reverse, underline, the vertical line, blink and secret
// cells, and the cursor. Only the cells whose look changed since the last frame are drawn.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/host/window/machine_font.h"
#include "platform/text_screen.h"

namespace rumo::platform {

inline constexpr int kCellWidthDots = 8;
inline constexpr int kCellHeightDots = 16;
inline constexpr int kScreenWidthDots = kScreenColumns * kCellWidthDots;

struct RasterFrame {
    int lines = kMaxScreenRows;
    int cursorAddress = 0;
    bool cursorShown = false;
    // The phase of the machine's blink: characters with the blink bit and the cursor are
    // shown while it is set.
    bool blinkOn = true;
};

// The rows of cells drawn by the last frame, first and last inclusive.
struct ChangedRows {
    int first = 0;
    int last = 0;
};

// An attribute's colour as 0xRRGGBB: bit 6 red, bit 7 green, bit 5 blue, each full or off.
std::uint32_t attributeColour(std::uint8_t attribute);

class ScreenRaster {
  public:
    explicit ScreenRaster(const MachineFont& font) : font_(font) {}

    // Draws the cells that look different from the last frame; nothing when none does.
    std::optional<ChangedRows> draw(const TextMemory& memory, const RasterFrame& frame);
    // The next draw() draws every cell.
    void invalidate() { valid_ = false; }

    int width() const { return kScreenWidthDots; }
    int height() const { return lines_ * kCellHeightDots; }
    // 0xRRGGBB dots, row by row, width() to a row.
    const std::vector<std::uint32_t>& pixels() const { return pixels_; }

  private:
    // What decides a cell's dots: its word and attribute, and whether blink hides it or the
    // cursor stands on it.
    struct CellLook {
        TextCell cell;
        bool hidden = false;
        bool cursor = false;
        friend bool operator==(const CellLook&, const CellLook&) = default;
    };
    CellLook lookOf(const TextMemory& memory, int index, const RasterFrame& frame) const;
    void drawCell(int index, const CellLook& look);
    // The glyph dots of a cell, in the top 8 bits of each row.
    CellBitmap cellDots(const TextCell& cell) const;

    const MachineFont& font_;
    std::vector<std::uint32_t> pixels_;
    std::vector<CellLook> shown_;
    int lines_ = kMaxScreenRows;
    bool valid_ = false;
};

}  // namespace rumo::platform
