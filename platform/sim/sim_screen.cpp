/*
 * Turns 1-based screen positions into text memory cells; single-cell access and whole-row reading
 * share one bounds-checked index.
 */
#include "platform/sim/sim_screen.h"

#include <cassert>

namespace rumo::platform {

namespace {
std::size_t cellIndex(int row, int column) {
    assert(row >= 1 && row <= kMaxScreenRows && column >= 1 && column <= kScreenColumns);
    // Row 2, column 1 gives kScreenColumns, the cell right after row 1's last.
    return static_cast<std::size_t>((row - 1) * kScreenColumns + (column - 1));
}
}  // namespace

const TextCell& SimScreen::cell(int row, int column) const {
    return memory_[cellIndex(row, column)];
}

TextCell& SimScreen::cell(int row, int column) {
    return memory_[cellIndex(row, column)];
}

std::string SimScreen::rowText(int row) const {
    std::string text;
    for (int column = 1; column <= kScreenColumns; ++column) {
        const std::uint16_t word = cell(row, column).character;
        // Each cell adds exactly one byte, so column c is at text[c - 1].
        text.push_back(cellHalf(word) != CellHalf::Single ? '#' : static_cast<char>(word & 0xFF));
    }
    return text;
}

}  // namespace rumo::platform
