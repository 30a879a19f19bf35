#pragma once
// The text video memory drawn as the machine's display shows it: 640 dots a row, 16 dots a
// cell row, the eight digital colours, reverse, underline, the vertical line, blink and secret
// cells, and the cursor. Each dot is a palette index (palette.h); only the cells whose look
// changed since the last frame are drawn. A presenter (the window) copies the dots out and
// keeps the blink phase.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/display/machine_font.h"
#include "platform/display/palette.h"
#include "platform/text_screen.h"

namespace rumo::platform {

inline constexpr int kCellWidthDots = 8;
inline constexpr int kCellHeightDots = 16;
inline constexpr int kScreenWidthDots = kScreenColumns * kCellWidthDots;

// Characters with the blink attribute, and the cursor, turn on and off every half period.
inline constexpr std::chrono::milliseconds kBlinkHalfPeriod{500};

struct RasterFrame {
    int lines = kMaxScreenRows;
    int cursorAddress = 0;
    bool cursorShown = false;
    // The phase of the machine's blink: characters with the blink bit and the cursor are
    // shown while it is set.
    bool blinkOn = true;
};

// True when the frame looks different in the other blink phase: the cursor is shown or a
// visible cell blinks.
bool anythingBlinks(const TextMemory& memory, const RasterFrame& frame);

// The rows of cells drawn by the last frame, first and last inclusive.
struct ChangedRows {
    int first = 0;
    int last = 0;
};

class ScreenRaster {
  public:
    explicit ScreenRaster(const MachineFont& font) : font_(font) {}

    // Draws the cells that look different from the last frame; nothing when none does.
    std::optional<ChangedRows> draw(const TextMemory& memory, const RasterFrame& frame);
    // The next draw() draws every cell.
    void invalidate() { valid_ = false; }

    int width() const { return kScreenWidthDots; }
    int height() const { return lines_ * kCellHeightDots; }
    // The dots as palette indices, row by row, width() to a row.
    const std::vector<PaletteIndex>& dots() const { return dots_; }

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
    std::vector<PaletteIndex> dots_;
    std::vector<CellLook> shown_;
    int lines_ = kMaxScreenRows;
    bool valid_ = false;
};

}  // namespace rumo::platform
