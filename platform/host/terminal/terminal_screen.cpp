#include "platform/host/terminal/terminal_screen.h"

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

TerminalScreen::TerminalScreen(Terminal& terminal, ScreenMemory& screen)
    : terminal_(terminal), screen_(screen) {
    screen_.setWatcher(this);
}

TerminalScreen::~TerminalScreen() {
    screen_.setWatcher(nullptr);
}

int TerminalScreen::consoleLinesFor(const Terminal& terminal) {
    const bool roomy = !terminal.outputIsTerminal() || terminal.size().rows >= kMaxScreenRows;
    return roomy ? kMaxScreenRows : 20;
}

void TerminalScreen::screenWritten() {
    takeOver();
}

void TerminalScreen::pushOldContentAway(TerminalSize size) {
    // Newlines on the bottom row scroll the user's screen into the terminal's history.
    std::string out = "\x1b[0m" + cursorTo(size.rows - 1, 0);
    out.append(static_cast<std::size_t>(size.rows), '\n');
    terminal_.write(out);
}

void TerminalScreen::takeOver() {
    takeOverPending_ = false;
    if (takenOver_ || !terminal_.outputIsTerminal()) return;
    takenOver_ = true;
    // Taking the terminal over draws everything afresh, as a retake would.
    retakeRequested_.store(false);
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

void TerminalScreen::requestRedraw() {
    redrawRequested_.store(true);
}
void TerminalScreen::requestRetake() {
    retakeRequested_.store(true);
}

void TerminalScreen::updateLeaveSequence() {
    // The shell continues on a fresh line below everything shown: below the last row that
    // holds anything and below the cursor's row when the cursor is not at a row's start.
    const TextMemory& memory = screen_.cells();
    const int lines = std::min(screen_.consoleLines(), size_.rows);
    int lastUsedRow = -1;
    for (int row = 0; row < lines; ++row) {
        for (int column = 0; column < kScreenColumns; ++column) {
            if (memory[static_cast<std::size_t>(row * kScreenColumns + column)] != TextCell{}) {
                lastUsedRow = row;
                break;
            }
        }
    }
    const int cursorAddress = screen_.cursorAddress();
    const int cursorRow = std::clamp(cursorAddress / kScreenColumns, 0, lines - 1);
    const int cursorColumn = cursorAddress % kScreenColumns;
    const int freshRow = std::max(lastUsedRow + 1, cursorRow + (cursorColumn > 0 ? 1 : 0));
    std::string sequence = "\x1b[0m\x1b[?25h";
    if (freshRow < size_.rows) {
        sequence += cursorTo(freshRow, 0);
    } else {
        sequence += cursorTo(size_.rows - 1, 0) + "\r\n";
    }
    terminal_.setLeaveSequence(sequence);
}

void TerminalScreen::present() {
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
    const std::uint64_t changes = screen_.changeCount();
    const bool bell = screen_.takeBell();
    if (!changed_ && changes == drawnChanges_ && !bell) return;
    changed_ = false;
    drawnChanges_ = changes;
    FrameRequest request;
    request.lines = screen_.consoleLines();
    request.size = size_;
    request.cursorAddress = screen_.cursorAddress();
    request.cursorShown = screen_.cursorShown();
    request.bell = bell;
    terminal_.write(renderer_.render(screen_.cells(), request));
    updateLeaveSequence();
}

void TerminalScreen::leave() {
    // A screen operation at the very end (the cursor hand-over) shows nothing new.
    takeOverPending_ = false;
    present();
    terminal_.leave();
}

}  // namespace rumo::platform
