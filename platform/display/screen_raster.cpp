/*
 * Keeps the text screen as a raster of palette indices and redraws just the cells whose look has
 * changed. For each cell, draw() builds a look from the text memory, the blink phase and the
 * cursor, and compares it with the look stored at the last draw. A difference sends the cell
 * through drawCell(), which fetches its dots and writes them in colour. The caller gets back the
 * range of text rows touched. Text memory must hold at least as many cells as the frame's lines
 * need.
 */
#include "platform/display/screen_raster.h"

namespace rumo::platform {

using namespace attribute_bit;

bool anythingBlinks(const TextMemory& memory, const RasterFrame& frame) {
    if (frame.cursorShown) return true;
    constexpr std::uint8_t kShownBlinking = kVisible | kBlink;
    // A cell counts when both bits are set; a blinking cell that is not visible looks the same in
    // both phases.
    for (int i = 0; i < frame.lines * kScreenColumns; ++i) {
        const std::uint8_t attribute = memory[static_cast<std::size_t>(i)].attribute;
        if ((attribute & kShownBlinking) == kShownBlinking) return true;
    }
    return false;
}

ScreenRaster::CellLook ScreenRaster::lookOf(const TextMemory& memory, int index,
                                            const RasterFrame& frame) const {
    CellLook look;
    look.cell = memory[static_cast<std::size_t>(index)];
    // The blink phase enters a look through `hidden` and `cursor`, so a phase change redraws the
    // blinking cells and the cursor's cell and leaves the others alone.
    look.hidden = (look.cell.attribute & kBlink) != 0 && !frame.blinkOn;
    look.cursor = frame.cursorShown && frame.blinkOn && index == frame.cursorAddress;
    return look;
}

CellBitmap ScreenRaster::cellDots(const TextCell& cell) const {
    const CellHalf half = cellHalf(cell);
    if (half == CellHalf::Single)
        return font_.singleByte(static_cast<std::uint8_t>(cell.character));
    // Each half of a double-width character shows its half of the glyph, as the machine's
    // character generator gives it, whatever stands beside it.
    const shift_jis::JisCode jis = jisOfHalf(cell.character);
    const MachineFont::Wide wide = font_.jis(jis.j1, jis.j2);
    const bool rightHalf = half == CellHalf::Right;
    // A half-width glyph fits in the left cell, so the right cell stays empty.
    if (wide.halfWidth) return rightHalf ? CellBitmap{} : wide.glyph;
    if (!rightHalf) return wide.glyph;
    CellBitmap dots{};
    for (std::size_t y = 0; y < dots.size(); ++y) {
        // Moves columns 8 to 15 to the top byte, where drawCell() reads: 0x12CD becomes 0xCD00.
        // The left half needs no masking, as drawCell() takes its bits from the top.
        dots[y] = static_cast<std::uint16_t>(wide.glyph[y] << 8);
    }
    return dots;
}

void ScreenRaster::drawCell(int index, const CellLook& look) {
    const std::uint8_t attribute = look.cell.attribute;
    CellBitmap dots{};
    // The underline and the vertical line are added inside this test, so they vanish together with
    // the character.
    if ((attribute & kVisible) != 0 && !look.hidden) {
        dots = cellDots(look.cell);
        if ((attribute & kUnderline) != 0) dots[kCellHeightDots - 1] = 0xFF00;
        if ((attribute & kVerticalLine) != 0) {
            for (std::uint16_t& row : dots) row |= 0x8000;
        }
    }
    // The cursor inverts whatever is there: on a reversed cell the two cancel out and the cell is
    // shown normally.
    const bool reverse = ((attribute & kReverse) != 0) != look.cursor;
    const PaletteIndex colour = paletteIndex(attribute);
    const int row = index / kScreenColumns;
    const int column = index % kScreenColumns;
    for (int y = 0; y < kCellHeightDots; ++y) {
        PaletteIndex* out = &dots_[static_cast<std::size_t>(
            (row * kCellHeightDots + y) * kScreenWidthDots + column * kCellWidthDots)];
        const std::uint16_t bits = dots[static_cast<std::size_t>(y)];
        for (int x = 0; x < kCellWidthDots; ++x) {
            const bool set = ((bits >> (15 - x)) & 1) != 0;
            out[x] = set != reverse ? colour : kBlackIndex;
        }
    }
}

std::optional<ChangedRows> ScreenRaster::draw(const TextMemory& memory, const RasterFrame& frame) {
    if (frame.lines != lines_ || dots_.empty()) {
        lines_ = frame.lines;
        dots_.assign(static_cast<std::size_t>(width() * height()), kBlackIndex);
        shown_.assign(static_cast<std::size_t>(lines_ * kScreenColumns), CellLook{});
        // The stored looks are now defaults that were never drawn, so a real cell that happens to
        // equal one must not be skipped.
        valid_ = false;
    }
    std::optional<ChangedRows> changed;
    for (int index = 0; index < lines_ * kScreenColumns; ++index) {
        const CellLook look = lookOf(memory, index, frame);
        CellLook& shown = shown_[static_cast<std::size_t>(index)];
        if (valid_ && look == shown) continue;
        drawCell(index, look);
        shown = look;
        const int row = index / kScreenColumns;
        // Cells are visited in rising order, so the first change fixes the top row and later ones
        // can only move the bottom. Changes in rows 3 and 7 give 3 to 7, with the unchanged rows
        // between them included.
        if (!changed) changed = ChangedRows{row, row};
        changed->last = row;
    }
    valid_ = true;
    return changed;
}

}  // namespace rumo::platform
