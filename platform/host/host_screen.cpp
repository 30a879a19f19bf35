#include "platform/host/host_screen.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/common/cell_glyphs.h"

namespace rumo::platform {
namespace {

using namespace attribute_bit;

std::string cursorTo(int row, int column) {
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

bool isWideSingle(const TextCell& cell) {
    return cellHalf(cell) == CellHalf::Single && cellGlyph(cell).terminalColumns == 2;
}

// One run of terminal columns drawn for one or two cells.
struct Piece {
    char32_t codePoint = U' ';
    int glyphColumns = 1;  // the columns the terminal advances for the character
    int cellsCovered = 1;  // the cells of the memory the piece stands for
};

// What the terminal shows for the cell at `column` of a row; `visibleColumns` is where the
// terminal's row ends.
Piece pieceAt(const TextCell* row, int column, int visibleColumns) {
    const TextCell& cell = row[column];
    const bool roomForTwo = column + 1 < visibleColumns;
    switch (cellHalf(cell)) {
        case CellHalf::Single: {
            const CellGlyph glyph = cellGlyph(cell);
            if (glyph.terminalColumns == 1) return Piece{glyph.codePoint, 1, 1};
            // A wide character in a one-column cell borrows the blank to its right, if any.
            const bool blankNext = roomForTwo && row[column + 1].character == 0x20 &&
                                   row[column + 1].attribute == cell.attribute;
            if (blankNext) return Piece{glyph.codePoint, 2, 2};
            return Piece{kSingleWidthPlaceholder, 1, 1};
        }
        case CellHalf::Left: {
            if (column + 1 >= kScreenColumns || !isRightHalfOf(cell, row[column + 1])) {
                return Piece{kSingleWidthPlaceholder, 1, 1};
            }
            if (!roomForTwo) return Piece{U' ', 1, 1};
            const CellGlyph glyph = cellGlyph(cell);
            return Piece{glyph.codePoint, glyph.terminalColumns, 2};
        }
        case CellHalf::Right:
            break;
    }
    return Piece{U' ', 1, 1};  // a right half whose left half is gone
}

}  // namespace

std::string attributeSequence(std::uint8_t attribute) {
    if ((attribute & kVisible) == 0) return "\x1b[0;8m";
    const int colour = ((attribute & kRed) ? 1 : 0) + ((attribute & kGreen) ? 2 : 0) +
                       ((attribute & kBlue) ? 4 : 0);
    std::string sequence = "\x1b[0;3" + std::to_string(colour);
    if (attribute & kBlink) sequence += ";5";
    if (attribute & kReverse) sequence += ";7";
    if (attribute & kUnderline) sequence += ";4";
    return sequence + "m";
}

FrameRenderer::Changes FrameRenderer::findChanges(const TextMemory& memory, int rows) const {
    Changes changes;
    for (std::size_t i = 0; i < memory.size(); ++i) {
        changes.dirty[i] = !valid_ || memory[i] != shown_[i];
        changes.any = changes.any || changes.dirty[i];
    }
    // A cell drawn together with its right neighbour is drawn again when either changes.
    // Only cells next to a change need their glyphs looked up: most frames change a few.
    for (int row = 0; changes.any && row < rows; ++row) {
        const std::size_t first = static_cast<std::size_t>(row * kScreenColumns);
        for (int column = kScreenColumns - 2; column >= 0; --column) {
            const std::size_t i = first + static_cast<std::size_t>(column);
            if (!changes.dirty[i] && !changes.dirty[i + 1]) continue;
            const bool pairs = cellHalf(memory[i]) == CellHalf::Left || isWideSingle(memory[i]) ||
                               cellHalf(shown_[i]) == CellHalf::Left || isWideSingle(shown_[i]);
            if (pairs) changes.dirty[i] = changes.dirty[i + 1] = true;
        }
    }
    return changes;
}

bool FrameRenderer::cursorChanged(const FrameRequest& request) const {
    return !valid_ || request.cursorShown != cursorWasShown_ ||
           (request.cursorShown && request.cursorAddress != cursorWasAt_);
}

void FrameRenderer::drawChangedCells(const TextMemory& memory, const Changes& changes, int rows,
                                     int columns, std::string& out) {
    int atRow = -1;
    int atColumn = -1;
    int pen = -1;
    for (int row = 0; row < rows; ++row) {
        const TextCell* cells = &memory[static_cast<std::size_t>(row * kScreenColumns)];
        const bool* rowDirty = &changes.dirty[static_cast<std::size_t>(row * kScreenColumns)];
        for (int column = 0; column < columns;) {
            if (!rowDirty[column]) {
                ++column;
                continue;
            }
            const Piece piece = pieceAt(cells, column, columns);
            if (atRow != row || atColumn != column) out += cursorTo(row, column);
            if (pen != cells[column].attribute) {
                pen = cells[column].attribute;
                out += attributeSequence(cells[column].attribute);
            }
            appendUtf8(out, piece.codePoint);
            // Characters the terminal draws narrower than their cells are padded, so the
            // rest of the row keeps its columns.
            for (int pad = piece.glyphColumns; pad < piece.cellsCovered; ++pad) out += ' ';
            atRow = row;
            column += piece.cellsCovered;
            atColumn = column < columns ? column : -1;
        }
    }
}

void FrameRenderer::drawCursorAndBell(const FrameRequest& request, int rows, int columns,
                                      std::string& out) {
    const int cursorRow = request.cursorAddress / kScreenColumns;
    const int cursorColumn = request.cursorAddress % kScreenColumns;
    if (request.cursorShown && cursorRow < rows && cursorColumn < columns) {
        out += cursorTo(cursorRow, cursorColumn) + "\x1b[?25h";
    }
    if (request.bell) out += '\a';
}

std::string FrameRenderer::render(const TextMemory& memory, const FrameRequest& request) {
    const int rows = std::clamp(std::min(request.lines, request.size.rows), 0, kMaxScreenRows);
    const int columns = std::clamp(request.size.columns, 0, kScreenColumns);

    const Changes changes = findChanges(memory, rows);
    if (!changes.any && !cursorChanged(request) && !request.bell) return {};

    // The cursor is hidden while the cells are drawn, so it never flickers across the rows.
    std::string out = "\x1b[?25l";
    if (!valid_) out += "\x1b[0m\x1b[2J";
    drawChangedCells(memory, changes, rows, columns, out);
    out += "\x1b[0m";
    drawCursorAndBell(request, rows, columns, out);

    shown_ = memory;
    valid_ = true;
    cursorWasShown_ = request.cursorShown;
    cursorWasAt_ = request.cursorAddress;
    return out;
}

HostScreen::HostScreen(HostTerminal& terminal) : terminal_(terminal) {}

void HostScreen::memoryChanged() {
    takeOver();
    noteChange();
}

int HostScreen::consoleLines() {
    // Found once: the console keeps its line count for the whole run, even when the
    // terminal is resized later.
    if (lines_ == 0) {
        const bool roomy = !terminal_.outputIsTerminal() || terminal_.size().rows >= kMaxScreenRows;
        lines_ = roomy ? kMaxScreenRows : 20;
    }
    return lines_;
}

void HostScreen::setCursorAddress(int address) {
    const int clamped = std::clamp(address, 0, kScreenColumns * kMaxScreenRows - 1);
    if (clamped != cursorAddress_) noteChange();
    cursorAddress_ = clamped;
}

void HostScreen::pushOldContentAway(TerminalSize size) {
    // Newlines on the bottom row scroll the user's screen into the terminal's history.
    std::string out = "\x1b[0m" + cursorTo(size.rows - 1, 0);
    out.append(static_cast<std::size_t>(size.rows), '\n');
    terminal_.write(out);
}

void HostScreen::takeOver() {
    takeOverPending_ = false;
    if (takenOver_ || !inTerminal_ || !terminal_.outputIsTerminal()) return;
    takenOver_ = true;
    size_ = terminal_.size();
    if ((size_.rows < 20 || size_.columns < kScreenColumns) && !tooSmallNoticed_) {
        tooSmallNoticed_ = true;
        terminal_.addNotice("rumo: the terminal has " + std::to_string(size_.columns) + " x " +
                            std::to_string(size_.rows) +
                            " cells; the screen needs 80 x 20, so part of it was not shown.\n");
    }
    pushOldContentAway(size_);
    renderer_.invalidate();
    changed_ = true;
    updateLeaveSequence();
}

void HostScreen::requestRedraw() {
    redrawRequested_.store(true);
}
void HostScreen::requestRetake() {
    retakeRequested_.store(true);
}

void HostScreen::updateLeaveSequence() {
    // The shell continues on a fresh line below everything shown: below the last row that
    // holds anything and below the cursor's row when the cursor is not at a row's start.
    const int lines = std::min(consoleLines(), size_.rows);
    int lastUsedRow = -1;
    for (int row = 0; row < lines; ++row) {
        for (int column = 0; column < kScreenColumns; ++column) {
            if (memory_[static_cast<std::size_t>(row * kScreenColumns + column)] != TextCell{}) {
                lastUsedRow = row;
                break;
            }
        }
    }
    const int cursorRow = std::clamp(cursorAddress_ / kScreenColumns, 0, lines - 1);
    const int cursorColumn = cursorAddress_ % kScreenColumns;
    const int freshRow = std::max(lastUsedRow + 1, cursorRow + (cursorColumn > 0 ? 1 : 0));
    std::string sequence = "\x1b[0m\x1b[?25h";
    if (freshRow < size_.rows) {
        sequence += cursorTo(freshRow, 0);
    } else {
        sequence += cursorTo(size_.rows - 1, 0) + "\r\n";
    }
    terminal_.setLeaveSequence(sequence);
}

void HostScreen::present() {
    if (takeOverPending_) takeOver();
    if (!takenOver_) return;
    if (retakeRequested_.exchange(false)) {
        size_ = terminal_.size();
        pushOldContentAway(size_);
        renderer_.invalidate();
        changed_ = true;
    }
    if (redrawRequested_.exchange(false)) {
        size_ = terminal_.size();
        renderer_.invalidate();
        changed_ = true;
    }
    // The program waits for every tick; most frames have nothing new to send.
    if (!changed_ && !bellPending_) return;
    changed_ = false;
    FrameRequest request;
    request.lines = consoleLines();
    request.size = size_;
    request.cursorAddress = cursorAddress_;
    request.cursorShown = cursorShown_;
    request.bell = bellPending_;
    bellPending_ = false;
    terminal_.write(renderer_.render(memory_, request));
    updateLeaveSequence();
}

void HostScreen::leave() {
    if (!inTerminal_) return;
    // A screen operation at the very end (the cursor hand-over) shows nothing new.
    takeOverPending_ = false;
    present();
    terminal_.leave();
}

}  // namespace rumo::platform
