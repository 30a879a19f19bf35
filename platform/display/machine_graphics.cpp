// The machine's own glyphs are drawn by rule where the shape is a rule (blocks, lines,
// corners), by dot pattern where it is a picture (suits, circles).

#include "platform/display/machine_graphics.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace rumo::platform {
namespace {

// Column 0 is the highest bit of a row, so the dot in column x is kLeftDot >> x for x from 0 to
// 15.
constexpr std::uint16_t kLeftDot = 0x8000;

// An 8 x 16 cell keeps its dots in the top byte of each row.
constexpr std::uint16_t dots8(std::uint8_t pattern) {
    // The low byte stays zero, so columns 8 to 15 are empty: 0xF0 becomes 0xF000, the dots of
    // columns 0 to 3.
    return static_cast<std::uint16_t>(pattern << 8);
}

// Each eighth is two of the 16 rows, counted up from the bottom. One eighth starts at row 14 and
// fills rows 14 and 15; eight start at row 0 and fill the cell. More than eight would make the
// first row negative.
CellBitmap lowerBlock(int eighths) {
    CellBitmap cell{};
    for (int y = 16 - 2 * eighths; y < 16; ++y) cell[static_cast<std::size_t>(y)] = dots8(0xFF);
    return cell;
}

CellBitmap leftBlock(int eighths) {
    CellBitmap cell{};
    // The shift moves set bits from the high byte into the low one, and the cast keeps just that
    // low byte. For three eighths 0xFF00 >> 3 is 0x1FE0, which leaves 0xE0: the three leftmost
    // columns.
    const auto pattern = static_cast<std::uint8_t>(0xFF00 >> eighths);
    for (auto& row : cell) row = dots8(pattern);
    return cell;
}

// Single lines through the cell's middle (column 3, row 7), each arm to the cell's edge, so
// that neighbouring cells join.
struct Arms {
    bool up = false;
    bool down = false;
    bool left = false;
    bool right = false;
};

CellBitmap singleLines(Arms arms) {
    constexpr int kMidRow = 7;
    constexpr std::uint8_t kMidColumn = 0x10;
    CellBitmap cell{};
    for (int y = 0; y < 16; ++y) {
        // Row 7 belongs to both the upper and the lower arm, so a corner with one vertical arm
        // still reaches the horizontal line, and a full vertical has no gap.
        if ((arms.up && y <= kMidRow) || (arms.down && y >= kMidRow)) {
            cell[static_cast<std::size_t>(y)] |= dots8(kMidColumn);
        }
    }
    std::uint8_t horizontal = 0;
    // The two halves overlap in column 3 (0x10), so either one alone meets the vertical line. Left
    // is columns 0 to 3, right is columns 3 to 7, and together they give 0xFF.
    if (arms.left) horizontal |= 0xF0;
    if (arms.right) horizontal |= 0x1F;
    cell[kMidRow] |= dots8(horizontal);
    return cell;
}

// Rounded corners: the corner's dot moved one step inwards.
CellBitmap roundedCorner(Arms arms) {
    // Expects one vertical and one horizontal arm, as its four callers pass. The square corner is
    // drawn first and then edited around row 7. For down and right, row 7 goes from 0x1F to 0x0F
    // to 0x07 and row 8 from 0x10 to 0x18, so the dot in column 4 of row 8 touches the one in
    // column 5 of row 7 diagonally.
    CellBitmap cell = singleLines(arms);
    cell[7] &= static_cast<std::uint16_t>(~dots8(0x10));
    // The row next to the middle on the side of the vertical arm: 8 when the arm goes down, 6 when
    // it goes up.
    const int nearRow = arms.down ? 8 : 6;
    cell[7] &= static_cast<std::uint16_t>(~dots8(arms.right ? 0x08 : 0x20));
    cell[static_cast<std::size_t>(nearRow)] |= dots8(arms.right ? 0x08 : 0x20);
    return cell;
}

// Double horizontal lines (rows 6 and 8) with an optional single vertical line.
CellBitmap doubleHorizontal(bool left, bool right, bool vertical) {
    // Row 7 stays empty between the two lines unless the vertical crosses it. The vertical is
    // added last with |=, because the rows of the double line are set by plain assignment and
    // would wipe it out.
    CellBitmap cell{};
    std::uint8_t pattern = 0;
    if (left) pattern |= 0xF0;
    if (right) pattern |= 0x1F;
    if (left && right) pattern = 0xFF;
    cell[6] = dots8(pattern);
    cell[8] = dots8(pattern);
    if (vertical) {
        // The vertical runs through all 16 rows, also for the shapes with one horizontal side, so
        // it joins the cells above and below.
        for (auto& row : cell) row |= dots8(0x10);
    }
    return cell;
}

// A right triangle filling half the cell; `corner` names its right angle.
enum class Corner { LowerRight, LowerLeft, UpperRight, UpperLeft };
CellBitmap triangle(Corner corner) {
    CellBitmap cell{};
    for (int y = 0; y < 16; ++y) {
        const bool lower = corner == Corner::LowerRight || corner == Corner::LowerLeft;
        // The width changes by one dot every two rows and stays within 1 to 8. A lower triangle
        // has 1 dot in row 0 and 8 in row 15, since (15 + 2) / 2 is 8; an upper one has 8 in row 0
        // and 1 in row 15.
        const int width = lower ? (y + 2) / 2 : (17 - y) / 2;
        // The `width` leftmost dots, found as in leftBlock(). A triangle with its right angle on
        // the right side shifts them to the other edge: for width 3, 0xE0 >> 5 is 0x07.
        const auto filled = static_cast<std::uint8_t>(0xFF00 >> width);
        const bool right = corner == Corner::LowerRight || corner == Corner::UpperRight;
        cell[static_cast<std::size_t>(y)] =
            dots8(right ? static_cast<std::uint8_t>(filled >> (8 - width)) : filled);
    }
    return cell;
}

// Each column is crossed in two rows. The rising line goes from column 0 in rows 14 and 15 to
// column 7 in rows 0 and 1; the falling line goes from column 0 in rows 0 and 1 to column 7 in
// rows 14 and 15. With both set the patterns are merged into a cross.
CellBitmap diagonal(bool rising, bool falling) {
    CellBitmap cell{};
    for (int y = 0; y < 16; ++y) {
        std::uint8_t pattern = 0;
        if (rising) pattern |= static_cast<std::uint8_t>(0x01 << (7 - (15 - y) / 2));
        if (falling) pattern |= static_cast<std::uint8_t>(0x80 >> (y / 2));
        cell[static_cast<std::size_t>(y)] = dots8(pattern);
    }
    return cell;
}

// Pictures, one string of eight dots a row ('#' set), rows 3..13 of the cell.
constexpr int kPictureTop = 3;
using Picture = std::array<std::string_view, 11>;
// clang-format off
constexpr Picture kSpade   = {"...#....", "..###...", ".#####..", "#######.", "#######.", "#######.",
                              ".##.##..", "...#....", "..###...", "........", "........"};
constexpr Picture kHeart   = {"........", ".##.##..", "#######.", "#######.", "#######.", ".#####..",
                              "..###...", "...#....", "........", "........", "........"};
constexpr Picture kDiamond = {"...#....", "..###...", ".#####..", "#######.", ".#####..", "..###...",
                              "...#....", "........", "........", "........", "........"};
constexpr Picture kClub    = {"..###...", "..###...", "#.###.#.", "#######.", "#.#.#.#.", "...#....",
                              "..###...", "........", "........", "........", "........"};
constexpr Picture kDisc    = {"..###...", ".#####..", "#######.", "#######.", "#######.", ".#####..",
                              "..###...", "........", "........", "........", "........"};
constexpr Picture kCircle  = {"..###...", ".#...#..", "#.....#.", "#.....#.", "#.....#.", ".#...#..",
                              "..###...", "........", "........", "........", "........"};
constexpr Picture kRight   = {"........", "....#...", "....##..", "#######.", "....##..", "....#...",
                              "........", "........", "........", "........", "........"};
constexpr Picture kLeft    = {"........", "..#.....", ".##.....", "#######.", ".##.....", "..#.....",
                              "........", "........", "........", "........", "........"};
constexpr Picture kUp      = {"...#....", "..###...", ".#####..", "...#....", "...#....", "...#....",
                              "...#....", "...#....", "........", "........", "........"};
constexpr Picture kDown    = {"...#....", "...#....", "...#....", "...#....", "...#....", ".#####..",
                              "..###...", "...#....", "........", "........", "........"};
// clang-format on

CellBitmap picture(const Picture& rows) {
    // Every string must have eight characters, because the inner loop indexes them without a
    // length check. That is why the unused rows of the pictures are written out as dots and not
    // left off: a missing row would be an empty view.
    CellBitmap cell{};
    for (std::size_t y = 0; y < rows.size(); ++y) {
        std::uint8_t pattern = 0;
        for (std::size_t x = 0; x < 8; ++x) {
            // The first character is the leftmost dot, so "...#...." gives 0x10, the same column 3
            // that the single lines use.
            if (rows[y][x] == '#') pattern |= static_cast<std::uint8_t>(0x80 >> x);
        }
        // The eleven strings land in rows 3 to 13; rows 0 to 2 and 14 to 15 keep the zeros of the
        // empty cell.
        cell[kPictureTop + y] = dots8(pattern);
    }
    return cell;
}

// Row 12's line drawing in Unicode's box-drawing order: the weight of each arm (0 none,
// 1 light, 2 heavy: up, down, left, right) and the dashes of a dashed line (0 solid).
struct Line16 {
    // Four digits, read by position in machineLineDrawingGlyph(). "0102" is a corner with a light
    // arm down and a heavy arm to the right.
    std::string_view arms;  // "UDLR"
    int dashes = 0;
};
// clang-format off
constexpr std::array<Line16, 79> kLines = {{
    {"0011", 0}, {"0022", 0}, {"1100", 0}, {"2200", 0}, {"0011", 3}, {"0022", 3}, {"1100", 3},
    {"2200", 3}, {"0011", 4}, {"0022", 4}, {"1100", 4}, {"2200", 4}, {"0101", 0}, {"0102", 0},
    {"0201", 0}, {"0202", 0}, {"0110", 0}, {"0120", 0}, {"0210", 0}, {"0220", 0}, {"1001", 0},
    {"1002", 0}, {"2001", 0}, {"2002", 0}, {"1010", 0}, {"1020", 0}, {"2010", 0}, {"2020", 0},
    {"1101", 0}, {"1102", 0}, {"2101", 0}, {"1201", 0}, {"2201", 0}, {"2102", 0}, {"1202", 0},
    {"2202", 0}, {"1110", 0}, {"1120", 0}, {"2110", 0}, {"1210", 0}, {"2210", 0}, {"2120", 0},
    {"1220", 0}, {"2220", 0}, {"0111", 0}, {"0121", 0}, {"0112", 0}, {"0122", 0}, {"0211", 0},
    {"0221", 0}, {"0212", 0}, {"0222", 0}, {"1011", 0}, {"1021", 0}, {"1012", 0}, {"1022", 0},
    {"2011", 0}, {"2021", 0}, {"2012", 0}, {"2022", 0}, {"1111", 0}, {"1121", 0}, {"1112", 0},
    {"1122", 0}, {"2111", 0}, {"1211", 0}, {"2211", 0}, {"2121", 0}, {"2112", 0}, {"1221", 0},
    {"1212", 0}, {"2122", 0}, {"1222", 0}, {"2221", 0}, {"2212", 0}, {"2222", 0}, {"0011", 2},
    {"0022", 2}, {"1100", 2},
}};
// clang-format on

// Dots of an arm's run along the line; a dashed line leaves gaps between its dashes.
bool onDash(int position, int dashes) {
    // The period is rounded down, and about a third of it is gap. Three dashes give a period of 5
    // with 4 dots on, so positions 4, 9 and 14 are empty and 15 is lit again. Four dashes light 3
    // of every 4 positions, two dashes 6 of every 8.
    if (dashes == 0) return true;
    const int period = 16 / dashes;
    return position % period < period - period / 3;
}

}  // namespace

// An empty cell and no value mean different things here: the bytes listed as blank have a glyph
// without dots, while the default case tells the caller that this set has no glyph for the byte.
std::optional<CellBitmap> machineGraphicGlyph(std::uint8_t byte) {
    // The offset from the start of the range, plus one, is the number of eighths: 80h gives 1 and
    // 87h gives 8, the full cell. The left blocks stop at 7 with 8Eh, as 8Fh is already the cross.
    if (byte >= 0x80 && byte <= 0x87) return lowerBlock(byte - 0x80 + 1);
    if (byte >= 0x88 && byte <= 0x8E) return leftBlock(byte - 0x88 + 1);
    // clang-format off
    switch (byte) {
        case 0x00: case 0x7F: case 0xA0: case 0xF8: case 0xF9: case 0xFA: case 0xFB:
        case 0xFD: case 0xFE: case 0xFF: return CellBitmap{};
        case 0x1C: return picture(kRight);
        case 0x1D: return picture(kLeft);
        case 0x1E: return picture(kUp);
        case 0x1F: return picture(kDown);
        // The arms are given in the order up, down, left, right, the order of the fields of Arms.
        case 0x8F: return singleLines({true, true, true, true});
        case 0x90: return singleLines({true, false, true, true});
        case 0x91: return singleLines({false, true, true, true});
        case 0x92: return singleLines({true, true, true, false});
        case 0x93: return singleLines({true, true, false, true});
        case 0x94: { CellBitmap c{}; c[0] = c[1] = dots8(0xFF); return c; }
        case 0x95: return singleLines({false, false, true, true});
        case 0x96: return singleLines({true, true, false, false});
        case 0x97: { CellBitmap c{}; for (auto& r : c) r = dots8(0x01); return c; }
        case 0x98: return singleLines({false, true, false, true});
        case 0x99: return singleLines({false, true, true, false});
        case 0x9A: return singleLines({true, false, false, true});
        case 0x9B: return singleLines({true, false, true, false});
        case 0x9C: return roundedCorner({false, true, false, true});
        case 0x9D: return roundedCorner({false, true, true, false});
        case 0x9E: return roundedCorner({true, false, false, true});
        case 0x9F: return roundedCorner({true, false, true, false});
        case 0xE0: return doubleHorizontal(true, true, false);
        case 0xE1: return doubleHorizontal(false, true, true);
        case 0xE2: return doubleHorizontal(true, true, true);
        case 0xE3: return doubleHorizontal(true, false, true);
        case 0xE4: return triangle(Corner::LowerRight);
        case 0xE5: return triangle(Corner::LowerLeft);
        case 0xE6: return triangle(Corner::UpperRight);
        case 0xE7: return triangle(Corner::UpperLeft);
        case 0xE8: return picture(kSpade);
        case 0xE9: return picture(kHeart);
        case 0xEA: return picture(kDiamond);
        case 0xEB: return picture(kClub);
        case 0xEC: return picture(kDisc);
        case 0xED: return picture(kCircle);
        case 0xEE: return diagonal(true, false);
        case 0xEF: return diagonal(false, true);
        case 0xF0: return diagonal(true, true);
        default: return std::nullopt;
    }
    // clang-format on
}

std::optional<CellBitmap> machineLineDrawingGlyph(int cell) {
    // Cells count from 1 and the table from 0, so cell 1 is kLines[0] and cell 79 the last entry.
    // Zero, negative numbers and 80 upwards are turned away before the index is formed.
    if (cell < 1 || cell > static_cast<int>(kLines.size())) return std::nullopt;
    const Line16& line = kLines[static_cast<std::size_t>(cell - 1)];
    auto weight = [&](int arm) { return line.arms[static_cast<std::size_t>(arm)] - '0'; };
    CellBitmap bitmap{};
    // A light line is one dot wide at column or row 7, a heavy one two dots (7 and 8).
    auto setDot = [&](int x, int y) {
        bitmap[static_cast<std::size_t>(y)] |= static_cast<std::uint16_t>(kLeftDot >> x);
    };
    const int up = weight(0), down = weight(1), left = weight(2), right = weight(3);
    const int verticalWidth = std::max(up, down);
    const int horizontalWidth = std::max(left, right);
    for (int y = 0; y < 16; ++y) {
        // The upper arm covers rows 0 to 7 and the lower one rows 8 to 15, so the two can differ
        // in weight. The horizontal loop splits the columns in the same way.
        const int w = y < 8 ? up : down;
        if (w == 0 || !onDash(y, line.dashes)) continue;
        for (int x = 7; x < 7 + w; ++x) setDot(x, y);
    }
    for (int x = 0; x < 16; ++x) {
        const int w = x < 8 ? left : right;
        if (w == 0 || !onDash(x, line.dashes)) continue;
        for (int y = 7; y < 7 + w; ++y) setDot(x, y);
    }
    // Where a heavy arm meets a light one the joint is filled to the heavier width.
    if (verticalWidth > 0 && horizontalWidth > 0) {
        // Light corners need this step too. For "0101" the lower arm starts at row 8 and the right
        // arm at column 8, so neither draws the dot at column 7, row 7 that connects them. The
        // block is as wide as the heavier vertical arm and as high as the heavier horizontal arm:
        // two by two dots for "0202".
        for (int y = 7; y < 7 + horizontalWidth; ++y) {
            for (int x = 7; x < 7 + verticalWidth; ++x) setDot(x, y);
        }
    }
    return bitmap;
}

}  // namespace rumo::platform
