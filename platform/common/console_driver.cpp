/*
 * Plays a program's console bytes onto the text screen. Each byte is offered to the escape
 * sequence first and drawn only if that does not take it; drawing holds a Shift-JIS lead byte
 * until its trail byte comes. Cells and line feeds share newLine, which scrolls the rows above the
 * function-key line. A separate converter at the end turns the same kind of byte stream into UTF-8
 * without a screen, holding a lead byte of its own.
 */
#include "platform/common/console_driver.h"

#include <algorithm>
#include <charconv>

#include "platform/char_codes.h"
#include "platform/common/cell_glyphs.h"
#include "platform/shift_jis.h"
#include "platform/text_cells.h"

namespace rumo::platform {
namespace {

// The display cursor, kept inside the video memory whatever a screen reports.
int cursorOf(TextScreen& screen) {
    return std::clamp(screen.cursorAddress(), 0, kScreenColumns * kMaxScreenRows - 1);
}

// Reads "[row;columnH" (1-based numbers); false for any other text.
bool parseCursorPosition(std::string_view text, int& row, int& column) {
    // The numbers must fill the text between the marks completely: "[5;10H" gives 5 and 10, while
    // "[5x;10H" or a missing number is refused. On refusal row and column may already have
    // changed, so the caller must not use them.
    if (text.size() < 4 || text.front() != '[' || text.back() != 'H') return false;
    const std::size_t separator = text.find(';');
    if (separator == std::string_view::npos) return false;
    const char* end = text.data() + text.size() - 1;
    const auto rowResult = std::from_chars(text.data() + 1, text.data() + separator, row);
    const auto columnResult = std::from_chars(text.data() + separator + 1, end, column);
    return rowResult.ec == std::errc{} && rowResult.ptr == text.data() + separator &&
           columnResult.ec == std::errc{} && columnResult.ptr == end;
}

}  // namespace

ConsoleDriver::ConsoleDriver(TextScreen& screen, std::function<void()> bell)
    : screen_(screen), bell_(std::move(bell)) {}

void ConsoleDriver::write(std::uint8_t byte) {
    if (!takeEscape(byte)) draw(byte);
}

// Returns whether the byte was consumed. While a sequence is open it takes every byte, control
// codes included, so none of them reaches the screen.
bool ConsoleDriver::takeEscape(std::uint8_t byte) {
    if (!escape_.open()) {
        if (byte != char_code::kEscape) return false;
        escape_.begin();
        return true;
    }
    if (escape_.take(byte) == EscapeSequence::Step::Complete) actOnEscape(escape_.text());
    return true;
}

// The text comes without the escape byte itself. A sequence that matches nothing here is dropped
// silently.
void ConsoleDriver::actOnEscape(std::string_view text) {
    // clang-format off
    if (text == "[>1h") { screen_.setFunctionKeyLineShown(false); return; }
    if (text == "[>1l") { screen_.setFunctionKeyLineShown(true); return; }
    // Line mode: bit 0 of the CRT mode selects 20 lines.
    if (text == "[>3h") { screen_.setCrtMode(static_cast<std::uint8_t>(screen_.crtMode() | 0x01)); return; }
    if (text == "[>3l") { screen_.setCrtMode(static_cast<std::uint8_t>(screen_.crtMode() & ~0x01)); return; }
    // clang-format on
    int row = 0;
    int column = 0;
    if (!parseCursorPosition(text, row, column)) return;
    // The position is where the shell continues after the program: kept on the screen.
    row = std::clamp(row, 1, kMaxScreenRows);
    column = std::clamp(column, 1, kScreenColumns);
    // Positions count from 1 and addresses from 0, so "[1;1H" is address 0.
    screen_.setCursorAddress((row - 1) * kScreenColumns + column - 1);
}

void ConsoleDriver::newLine() {
    // The bottom row is the function-key line's: text scrolls in the rows above it.
    const int windowBottom = screen_.consoleLines() - 2;  // counted from 0
    int row = cursorOf(screen_) / kScreenColumns;
    TextMemory& memory = screen_.memory();
    // With 25 console lines the window's bottom is row 23. A cursor there or below it scrolls the
    // window and ends on row 23, so output never moves on into the function-key row.
    if (row >= windowBottom) {
        const auto rowStart = [&memory](int r) {
            return memory.begin() + static_cast<std::ptrdiff_t>(r * kScreenColumns);
        };
        // The rows overlap, but copying upward from the front is sound because the target starts
        // before the source.
        std::copy(rowStart(1), rowStart(windowBottom + 1), rowStart(0));
        std::fill(rowStart(windowBottom), rowStart(windowBottom + 1), kBlankCell);
        row = windowBottom;
        screen_.memoryChanged();
    } else {
        ++row;
    }
    screen_.setCursorAddress(row * kScreenColumns);
}

// Writes one cell, or the two halves of a pair, at the cursor. A pair that would start in the last
// column moves to the next line whole, and the cursor is read again because newLine may have
// scrolled.
void ConsoleDriver::putCells(const TextCell* cells, int count) {
    int address = cursorOf(screen_);
    if (address % kScreenColumns + count > kScreenColumns) {
        newLine();
        address = cursorOf(screen_);
    }
    TextMemory& memory = screen_.memory();
    const auto index = static_cast<std::size_t>(address);
    // A half of a double-width character left behind becomes a blank.
    if (cellHalf(memory[index]) == CellHalf::Right && index > 0) memory[index - 1] = kBlankCell;
    // Both neighbours are checked before the copy below, which overwrites the halves that the
    // tests look at.
    const std::size_t last = index + static_cast<std::size_t>(count) - 1;
    if (cellHalf(memory[last]) == CellHalf::Left && last + 1 < memory.size()) {
        memory[last + 1] = kBlankCell;
    }
    std::copy(cells, cells + count, memory.begin() + static_cast<std::ptrdiff_t>(index));
    address += count;
    if (address % kScreenColumns == 0) {
        // The driver wraps at once: the cursor never stands past the right edge.
        screen_.setCursorAddress(address - kScreenColumns);
        newLine();
    } else {
        screen_.setCursorAddress(address);
    }
    screen_.memoryChanged();
}

void ConsoleDriver::draw(std::uint8_t byte) {
    // Whatever follows a lead byte here is taken as its trail byte, before any test for control
    // codes.
    if (heldLeadByte_ != 0) {
        const DoubleWidthWords words = doubleWidthWords(shift_jis::toJis(heldLeadByte_, byte));
        heldLeadByte_ = 0;
        const TextCell pair[2] = {{words.left, kConsoleTextAttribute},
                                  {words.right, kConsoleTextAttribute}};
        putCells(pair, 2);
        return;
    }
    const int address = cursorOf(screen_);
    switch (byte) {
        case char_code::kCarriageReturn:
            screen_.setCursorAddress(address - address % kScreenColumns);
            return;
        case char_code::kLineFeed:
            // newLine returns to column 0, so the column is restored from the address read before
            // it. A line feed alone therefore moves straight down.
            newLine();
            screen_.setCursorAddress(cursorOf(screen_) + address % kScreenColumns);
            return;
        case char_code::kBackspace:
            // Backspace only moves the cursor: it erases nothing and stops at the left edge.
            if (address % kScreenColumns > 0) screen_.setCursorAddress(address - 1);
            return;
        case char_code::kBell:
            if (bell_) bell_();
            return;
        default:
            break;
    }
    if (shift_jis::isLeadByte(byte)) {
        // Nothing is drawn and the cursor stays until the trail byte completes the pair.
        heldLeadByte_ = byte;
        return;
    }
    const TextCell cell{byte, kConsoleTextAttribute};
    putCells(&cell, 1);
}

// A lead byte returns an empty string, and its trail byte then returns the whole character. Four
// controls pass through unchanged; others become visible pictures, so a tab gives U+2409.
std::string ConsoleTextToUtf8::convert(std::uint8_t byte) {
    std::string out;
    if (heldLeadByte_ != 0) {
        const shift_jis::JisCode jis = shift_jis::toJis(heldLeadByte_, byte);
        heldLeadByte_ = 0;
        appendUtf8(out, jisGlyph(jis.j1, jis.j2).codePoint);
    } else if (shift_jis::isLeadByte(byte)) {
        heldLeadByte_ = byte;
    } else if (byte == char_code::kCarriageReturn || byte == char_code::kLineFeed ||
               byte == char_code::kBell || byte == char_code::kBackspace) {
        out.push_back(static_cast<char>(byte));
    } else {
        appendUtf8(out, singleByteGlyph(byte).codePoint);
    }
    return out;
}

}  // namespace rumo::platform
