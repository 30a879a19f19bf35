#pragma once
// The machine's own glyphs, which no font package has: the graphics of its single-byte set
// (blocks, lines, corners, triangles, card suits, arrows) and the line drawing of its
// double-byte row 12, drawn from the program's own table.

#include <cstdint>
#include <optional>

#include "platform/display/cell_bitmap.h"

namespace rumo::platform {

// The glyph of a single-byte graphic (80h..9Fh, E0h..FFh, and the cells of 00h..1Fh and 7Fh),
// 8 x 16; nothing for the bytes the fonts supply.
std::optional<CellBitmap> machineGraphicGlyph(std::uint8_t byte);
// The glyph of a cell (1..94) of row 12, 16 x 16; nothing past its line drawing.
std::optional<CellBitmap> machineLineDrawingGlyph(int cell);

}  // namespace rumo::platform
