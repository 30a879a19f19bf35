/*
 * Shows text by storing cells in the text video memory at a cursor kept in state_, or sends it to
 * standard output when that is redirected. printText stores a plain run as one block or feeds its
 * bytes to putConsoleByte, which sorts them into control codes, single characters and Shift-JIS
 * pairs. The store functions mark the memory as changed, and publish reports that to the screen
 * once the text is done. initConsole has to come before any printing, since it takes the line
 * count, cursor and redirection from the machine; restoreConsole hands them back.
 */
#include "console/console.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <vector>

#include "console/keyboard.h"
#include "console/screen_cells.h"
#include "document/strings.h"
#include "platform/char_codes.h"
#include "platform/shift_jis.h"
#include "platform/text_cells.h"
#include "runtime/error.h"

namespace rumo {

namespace char_code = platform::char_code;
namespace shift_jis = platform::shift_jis;
using platform::CellHalf;
using platform::cellHalf;

namespace {

constexpr std::uint8_t kCursorRight = 28;
constexpr std::uint8_t kCursorLeft = 29;
constexpr std::uint8_t kCursorUp = 30;
constexpr std::uint8_t kCursorDown = 31;
// After a held lead byte this value is no second byte: the lead is dropped and 255 stands alone.
constexpr std::uint8_t kLoneByte = 255;
constexpr int kTabWidth = 8;
constexpr int kLastColumn = platform::kScreenColumns;
// The operating system's cursor may stand on the bottom row; the program starts above it.
constexpr int kHighestStartRow = 24;

// Gives tens and units only, with a leading zero: 7 becomes "07". Rows and columns up to 81 fit.
void appendTwoDigits(std::vector<std::uint8_t>& out, int value) {
    out.push_back(static_cast<std::uint8_t>('0' + value / 10 % 10));
    out.push_back(static_cast<std::uint8_t>('0' + value % 10));
}

}  // namespace

Console::Console(platform::TextScreen& screen, platform::DosConsole& dos,
                 platform::ToneHardware& tone)
    : screen_(screen), dos_(dos), tone_(tone) {}

void Console::initConsole(Keyboard& keyboard) {
    startCrtMode_ = screen_.crtMode();

    // Every answer other than 20 counts as 25 lines.
    const int lines = screen_.consoleLines() == 20 ? 20 : 25;
    // The row is also kept inside the screen the console shows, so that the first line end
    // cannot run below the video memory.
    const int address = std::max(0, screen_.cursorAddress());
    // Address 1930 on 25 lines gives 1930 / 80 + 1 = 25, cut to 24, and column 11. On 20 lines the
    // row may be 20, one below the window; newLine brings it back in.
    state_.row = static_cast<std::uint8_t>(
        std::min({address / platform::kScreenColumns + 1, kHighestStartRow, lines}));
    state_.column = static_cast<std::uint8_t>(address % platform::kScreenColumns + 1);

    // Keeps the 80-column bits of the mode; bit 0 selects 20 lines.
    screen_.setCrtMode(static_cast<std::uint8_t>((startCrtMode_ & 0x0C) | (lines == 20 ? 1 : 0)));
    screen_.setFunctionKeyLineShown(false);

    state_.lines = static_cast<std::uint8_t>(lines);
    state_.columns = platform::kScreenColumns;
    state_.windowTop = 1;
    state_.windowBottom = static_cast<std::uint8_t>(lines - 1);
    state_.colour = 7;
    state_.heldLeadByte = 0;
    state_.printerEcho = false;

    keyboard.setUp();

    // printText goes by this answer from here on and does not ask again.
    state_.redirected = !dos_.standardOutputIsConsole();
    keyboard.setInputRedirected(!dos_.standardInputIsConsole());
    initialised_ = true;
}

// Does nothing unless initConsole has run; the flag is cleared first, so a second call has no
// effect.
void Console::restoreConsole(Keyboard& keyboard) {
    if (!initialised_) return;
    initialised_ = false;
    keyboard.giveBackHandlers();

    screen_.setCursorShown(true);
    cursorHidden_ = false;
    keyboard.giveBackFunctionKeys();

    // The line count never changes during a run, so the operating system's cursor is always
    // handed over, unless the text went elsewhere.
    clearGraphicsOnce();
    // Row 5 and column 12 are sent as ESC [05;12H, the ANSI cursor position sequence, so that the
    // system's cursor goes on from where the program's stood.
    if (!state_.redirected && !state_.printerEcho) {
        std::vector<std::uint8_t> sequence = {0x1B, '['};
        appendTwoDigits(sequence, state_.row);
        sequence.push_back(';');
        appendTwoDigits(sequence, state_.column);
        sequence.push_back('H');
        for (std::uint8_t byte : sequence) dos_.writeDirect(byte);
    }

    screen_.setFunctionKeyLineShown(true);
    screen_.setCursorShown(true);
}

void Console::printText(const ByteString& text, LineEnd lineEnd) {
    if (state_.redirected) {
        printRedirected(text, lineEnd);
        return;
    }
    // The block path gives the same cells as the loop, but moves the display cursor once instead
    // of after each character.
    if (fitsAsBlock(text)) {
        writeBlock({reinterpret_cast<const std::uint8_t*>(text.view().data()), text.size()});
    } else {
        for (std::size_t i = 0; i < text.size(); ++i) putConsoleByte(text[i]);
    }
    if (state_.heldLeadByte != 0) {
        // Only a pair handed over in one call is shown as one double-width character.
        std::uint8_t lone = state_.heldLeadByte;
        state_.heldLeadByte = 0;
        writeSingle(lone);
        if (state_.printerEcho) echoToPrinter(std::array{lone});
    }
    if (lineEnd == LineEnd::Add) newLine();
    publish();
}

// Row L lies outside the window, so the loop does not reach it and it is blanked separately.
void Console::clearScreen() {
    clearGraphicsOnce();
    hideCursor();
    for (int row = state_.windowTop; row <= state_.windowBottom; ++row) blankRow(row);
    blankRow(state_.lines);
    state_.row = state_.windowTop;
    state_.column = 1;
    moveDisplayCursor();
    publish();
}

// The store functions index kColourAttributes with this value unchecked, so a colour out of range
// must be turned away before it reaches the state.
void Console::setTextColor(std::int16_t colour) {
    if (colour < 0 || colour >= kColourCount) raiseError(kIllegalFunctionCall);
    state_.colour = static_cast<std::uint8_t>(colour);
}

// Unlike printText, this leaves a lead byte held, so the next call can complete the pair.
void Console::putByte(std::uint8_t byte) {
    putConsoleByte(byte);
    publish();
}

// A lead byte is only kept, with nothing shown or echoed; the next byte decides what becomes of
// it. 0x82 then 0xA0 thus gives one character two cells wide.
void Console::putConsoleByte(std::uint8_t byte) {
    if (state_.heldLeadByte != 0) {
        const std::uint8_t lead = state_.heldLeadByte;
        state_.heldLeadByte = 0;
        // A line end is not swallowed as a second byte: the lead is dropped and the line ends.
        if (byte == char_code::kCarriageReturn) {
            putControl(byte);
            if (state_.printerEcho) echoToPrinter(std::array{byte});
        } else if (byte == kLoneByte) {
            writeSingle(byte);
            if (state_.printerEcho) echoToPrinter(std::array{byte});
        } else {
            // Whatever else follows a lead byte is taken as its second byte, even a control code
            // or another lead byte.
            writeDouble(lead, byte);
            if (state_.printerEcho) echoToPrinter(std::array{lead, byte});
        }
        return;
    }
    if (shift_jis::isLeadByte(byte)) {
        state_.heldLeadByte = byte;
        return;
    }
    if (isControlCode(byte)) {
        putControl(byte);
    } else {
        writeSingle(byte);
    }
    if (state_.printerEcho) echoToPrinter(std::array{byte});
}

// Has to name the same codes as putControl, which asserts on others. A code not listed here is
// stored as a character.
bool Console::isControlCode(std::uint8_t byte) const {
    switch (byte) {
        case char_code::kBell:
        case char_code::kTab:
        case char_code::kLineFeed:
        case char_code::kHome:
        case char_code::kClear:
        case char_code::kCarriageReturn:
        case kCursorRight:
        case kCursorLeft:
        case kCursorUp:
        case kCursorDown:
            return true;
        default:
            return false;
    }
}

void Console::putControl(std::uint8_t code) {
    switch (code) {
        case char_code::kBell:
            ringBell();
            break;
        case char_code::kTab:
            tab();
            break;
        // Each of the two ends the line by itself, so CR LF gives two line ends.
        case char_code::kLineFeed:
        case char_code::kCarriageReturn:
            newLine();
            break;
        case char_code::kHome:
            state_.row = state_.windowTop;
            state_.column = 1;
            moveDisplayCursor();
            break;
        case char_code::kClear:
            clearScreen();
            break;
        case kCursorRight:
            cursorRight();
            break;
        case kCursorLeft:
            cursorLeft();
            break;
        case kCursorUp:
            cursorUp();
            break;
        case kCursorDown:
            cursorDown();
            break;
        default:
            assert(false && "not a control code");
    }
}

void Console::ringBell() {
    // The bell would cut into the note being played; it waits for the music to finish.
    while (toneActivity_ != nullptr && toneActivity_->outputRunning()) {
        // The tick is only the earliest stop, so the loop asks again after the wait.
        tone_.waitUntilTick(toneActivity_->earliestStopTick());
    }
    dos_.writeDirect(char_code::kBell);
}

// Writes blanks over the cells instead of only moving the cursor, and at least one. Column 1 goes
// to 9, and column 73 to 81. From column 81 the first blank wraps, and the tab ends at column 9 of
// the next row.
void Console::tab() {
    do {
        writeSingle(platform::kBlankCharacter);
    } while ((state_.column - 1) % kTabWidth != 0);
}

// Past column 80 it goes to the start of the next row, but never scrolls: on the window's last row
// the column stays as it is.
void Console::cursorRight() {
    if (state_.column + 1 <= kLastColumn) {
        ++state_.column;
    } else if (state_.row < state_.windowBottom) {
        ++state_.row;
        state_.column = 1;
    }
    moveDisplayCursor();
}

void Console::cursorLeft() {
    if (state_.column > 1) {
        --state_.column;
    } else if (state_.row != state_.windowTop) {
        --state_.row;
        state_.column = kLastColumn;
    }
    moveDisplayCursor();
}

// A cursor below the window, as initConsole can leave it on 20 lines, is not moved.
void Console::cursorUp() {
    if (state_.row > state_.windowTop && state_.row <= state_.windowBottom) --state_.row;
    moveDisplayCursor();
}

void Console::cursorDown() {
    if (state_.row >= state_.windowTop && state_.row < state_.windowBottom) ++state_.row;
    moveDisplayCursor();
}

// The comparison is >= because the row can lie below the window; after the scroll it is set to the
// last row inside it.
void Console::newLine() {
    state_.column = 1;
    if (state_.row >= state_.windowBottom) {
        // The bottom row counts as the window's last row.
        scrollWindow();
        state_.row = state_.windowBottom;
    } else {
        ++state_.row;
    }
    moveDisplayCursor();
}

void Console::scrollWindow() {
    clearGraphicsOnce();
    platform::TextMemory& memory = screen_.memory();
    const auto rowStart = [](int row) { return (row - 1) * platform::kScreenColumns; };
    // With the window at rows 1 to 24, cells 80 to 1919 move to 0 to 1839. The ranges overlap,
    // which std::copy allows here because the target starts before the source. blankRow then marks
    // the memory as changed.
    std::copy(memory.begin() + rowStart(state_.windowTop + 1),
              memory.begin() + rowStart(state_.windowBottom + 1),
              memory.begin() + rowStart(state_.windowTop));
    blankRow(state_.windowBottom);
}

// Wraps before a character, not after it: a full row leaves the cursor at column 81 and scrolls
// nothing until more text comes. Width 2 fits at column 79 (79 + 2 - 1 = 80) but wraps at 80.
void Console::wrapFor(int width) {
    if (state_.column + width - 1 > kLastColumn) newLine();
}

void Console::writeSingle(std::uint8_t character) {
    wrapFor(1);
    storeSingle(character);
    ++state_.column;
    moveDisplayCursor();
}

void Console::writeDouble(std::uint8_t lead, std::uint8_t trail) {
    wrapFor(2);
    storeDouble(lead, trail);
    state_.column = static_cast<std::uint8_t>(state_.column + 2);
    moveDisplayCursor();
}

// Neither wraps nor moves the cursor; the caller must have brought the column into 1..80.
void Console::storeSingle(std::uint8_t character) {
    clearGraphicsOnce();
    hideCursor();
    const std::uint8_t attribute = kColourAttributes[state_.colour];
    platform::TextCell& cell = cellAt(state_.row, state_.column);
    // The other half of a double-width character that is partly overwritten becomes a blank.
    if (const CellHalf half = cellHalf(cell); half != CellHalf::Single) {
        const int other = half == CellHalf::Right ? state_.column - 1 : state_.column + 1;
        if (other >= 1 && other <= kLastColumn) {
            cellAt(state_.row, other) = {platform::kBlankCharacter, attribute};
        }
    }
    cell = {character, attribute};
    memoryDirty_ = true;
}

// Needs two free columns, which wrapFor(2) provides. Written at columns 10 and 11 over pairs at
// 9-10 and 11-12, it blanks the halves left over at 9 and 12.
void Console::storeDouble(std::uint8_t lead, std::uint8_t trail) {
    clearGraphicsOnce();
    hideCursor();
    const std::uint8_t attribute = kColourAttributes[state_.colour];
    const int left = state_.column;
    const int right = left + 1;
    const platform::TextCell blank{platform::kBlankCharacter, attribute};
    if (cellHalf(cellAt(state_.row, left)) == CellHalf::Right && left > 1) {
        cellAt(state_.row, left - 1) = blank;
        cellAt(state_.row, left) = blank;
    }
    if (cellHalf(cellAt(state_.row, right)) == CellHalf::Left && right < kLastColumn) {
        cellAt(state_.row, right) = blank;
        cellAt(state_.row, right + 1) = blank;
    }
    const platform::DoubleWidthWords words =
        platform::doubleWidthWords(shift_jis::toJis(lead, trail));
    cellAt(state_.row, left) = {words.left, attribute};
    cellAt(state_.row, right) = {words.right, attribute};
    memoryDirty_ = true;
}

// Accepts only text that needs no wrap, control code, pairing or echo. At column 71 ten characters
// fit (71 + 10 - 1 = 80), while eleven take the bytewise path.
bool Console::fitsAsBlock(const ByteString& text) const {
    if (text.empty() || state_.printerEcho || state_.heldLeadByte != 0) return false;
    if (state_.column + static_cast<int>(text.size()) - 1 > kLastColumn) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] < 0x20 || shift_jis::isLeadByte(text[i])) return false;
    }
    return true;
}

// Does no wrapping of its own and relies on fitsAsBlock having checked the length.
void Console::writeBlock(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) {
        storeSingle(byte);
        ++state_.column;
    }
    moveDisplayCursor();
}

// Pairs bytes by the same rules as putConsoleByte and collects everything for a single write. CR
// and LF each become CR LF, and other control codes pass unchanged.
void Console::printRedirected(const ByteString& text, LineEnd lineEnd) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() + 2);
    const auto lineBreak = [&out] {
        out.push_back(char_code::kCarriageReturn);
        out.push_back(char_code::kLineFeed);
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint8_t byte = text[i];
        if (state_.heldLeadByte != 0) {
            const std::uint8_t lead = state_.heldLeadByte;
            state_.heldLeadByte = 0;
            if (byte == char_code::kCarriageReturn) {
                lineBreak();
            } else if (byte == kLoneByte) {
                out.push_back(byte);
            } else {
                out.push_back(lead);
                out.push_back(byte);
            }
        } else if (shift_jis::isLeadByte(byte)) {
            state_.heldLeadByte = byte;
        } else if (byte == char_code::kLineFeed || byte == char_code::kCarriageReturn) {
            lineBreak();
        } else {
            out.push_back(byte);
        }
    }
    // A lead byte at the end goes out alone and is not kept for the next text.
    if (state_.heldLeadByte != 0) {
        out.push_back(state_.heldLeadByte);
        state_.heldLeadByte = 0;
    }
    if (lineEnd == LineEnd::Add) lineBreak();
    // A failed write is not the program's concern: the text is simply lost.
    if (!out.empty()) (void)dos_.writeStandardOutput(out);
}

void Console::echoToPrinter(std::span<const std::uint8_t> bytes) {
    dos_.writePrinter(bytes);
}

// Row and column count from 1: row 2, column 3 is cell 80 + 2 = 82.
platform::TextCell& Console::cellAt(int row, int column) {
    assert(row >= 1 && row <= platform::kMaxScreenRows);
    assert(column >= 1 && column <= kLastColumn);
    return screen_
        .memory()[static_cast<std::size_t>((row - 1) * platform::kScreenColumns + (column - 1))];
}

void Console::blankRow(int row) {
    // The row at once, copied from a blank one: a cell at a time was a large part of every
    // clear of the screen.
    static constexpr auto kBlankRow = [] {
        std::array<platform::TextCell, kLastColumn> cells{};
        cells.fill(platform::kBlankCell);
        return cells;
    }();
    std::memcpy(&cellAt(row, 1), kBlankRow.data(), sizeof kBlankRow);
    memoryDirty_ = true;
}

// Column 81 gives the address of the next row's first cell.
void Console::moveDisplayCursor() {
    screen_.setCursorAddress((state_.row - 1) * platform::kScreenColumns + (state_.column - 1));
}

void Console::hideCursor() {
    // The display controller is told only when the shape changes.
    if (cursorHidden_) return;
    screen_.setCursorShown(false);
    cursorHidden_ = true;
}

// Called before cells are changed, so the graphics stay until the first text output, or until
// restoreConsole.
void Console::clearGraphicsOnce() {
    if (graphicsCleared_) return;
    screen_.clearGraphics();
    graphicsCleared_ = true;
}

void Console::publish() {
    if (!memoryDirty_) return;
    memoryDirty_ = false;
    screen_.memoryChanged();
}

}  // namespace rumo
