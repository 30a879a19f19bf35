#pragma once
// One glyph as the display draws it: a cell at most 16 dots wide and 16 high, one 16-bit word
// a row, bit 15 the leftmost dot. An 8-dot-wide glyph keeps its dots in the top byte of each
// row.

#include <array>
#include <cstdint>

namespace rumo::platform {

using CellBitmap = std::array<std::uint16_t, 16>;

}  // namespace rumo::platform
