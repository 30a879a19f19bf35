// The operating system's console driver that both machines run their direct output through:
// bytes in, then the cells, the cursor and the console's settings they leave.

#include "platform/common/console_driver.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/sim/sim_screen.h"

namespace rumo::testing {
namespace {

using platform::ConsoleDriver;
using platform::kScreenColumns;
using platform::SimScreen;
using platform::TextCell;

// Turns a 1-based row and column into the 0-based cell address that the screen's cursor uses:
// at(1, 1) is 0, at(2, 1) is 80 and at(3, 5) is 2 * 80 + 4 = 164.
int at(int row, int column) {
    return (row - 1) * kScreenColumns + column - 1;
}

// The first characters of a row ('#' for a cell of a double-width character).
std::string rowStart(const SimScreen& screen, int row, std::size_t length) {
    return screen.rowText(row).substr(0, length);
}

// Each case gets its own screen, so nothing drawn by one case reaches the next. The driver wraps
// as soon as column 80 is filled: X written at address 79 leaves the cursor at 80, the start of
// row 2, with no waiting position after the last column.
TEST(ConsoleDriver, DrawsTextAtTheCursorAndMovesItLikeAConsole) {
    struct Case {
        const char* name;
        int startAddress;
        std::string bytes;
        int row;
        std::string rowStart;  // of that row
        int cursor;
    };
    // clang-format off
    const Case cases[] = {
        {"text",                     at(1, 1),  "AB",             1,  "AB  ",   at(1, 3)},
        {"CR LF starts a new row",   at(1, 1),  "AB\r\nC",        2,  "C ",     at(2, 2)},
        {"LF alone keeps the column",at(1, 1),  "AB\nC",          2,  "  C ",   at(2, 4)},
        {"backspace",                at(1, 1),  "AB\bC",          1,  "AC ",    at(1, 3)},
        {"backspace at column 1",    at(3, 1),  "\bX",            3,  "X ",     at(3, 2)},
        {"a pair is one wide char",  at(1, 1),  "\x82\xa0Z",      1,  "##Z ",   at(1, 4)},
        {"a pair at column 80 wraps",at(1, 80), "\x82\xa0",       2,  "## ",    at(2, 3)},
        {"column 80 wraps at once",  at(1, 80), "X",              2,  " ",      at(2, 1)},
        {"the bell draws nothing",   at(1, 1),  "\a",             1,  " ",      at(1, 1)},
    };
    // clang-format on
    for (const Case& c : cases) {
        SimScreen screen;
        ConsoleDriver driver(screen);
        screen.setCursorAddress(c.startAddress);
        for (char byte : c.bytes) driver.write(static_cast<std::uint8_t>(byte));
        // The expected text also sets how many cells are compared, so its trailing blanks prove
        // that nothing was drawn just past the last character.
        EXPECT_EQ(rowStart(screen, c.row, c.rowStart.size()), c.rowStart) << c.name;
        EXPECT_EQ(screen.cursorAddress(), c.cursor) << c.name;
    }
}

TEST(ConsoleDriver, ItsTextIsWhiteAndPairsGetTheJisHalves) {
    SimScreen screen;
    ConsoleDriver driver(screen);
    for (char byte : std::string("A\x82\xa0")) driver.write(static_cast<std::uint8_t>(byte));
    EXPECT_EQ(screen.cell(1, 1), (TextCell{'A', 0xE1}));
    EXPECT_EQ(screen.cell(1, 2), (TextCell{0x2204, 0xE1}));  // あ: JIS 2422h
    // The word holds the low JIS byte on top and the high byte less 20h below, so 2422h gives
    // 2204h. The right half is the same word with bit 80h set, 2284h.
    EXPECT_EQ(screen.cell(1, 3), (TextCell{0x2284, 0xE1}));
}

TEST(ConsoleDriver, OverwritingHalfOfAWideCharacterBlanksTheOtherHalf) {
    SimScreen screen;
    ConsoleDriver driver(screen);
    // The two pairs fill columns 1 to 4 and leave the cursor at column 5. The backspace steps back
    // one cell, not one character, so X lands in column 4.
    for (char byte : std::string("\x82\xa0\x82\xa0\bX")) {
        driver.write(static_cast<std::uint8_t>(byte));
    }
    // The X went onto the right half of the second character: its left half is blank.
    EXPECT_EQ(rowStart(screen, 1, 5), "## X ");
}

TEST(ConsoleDriver, ALineEndOnTheLastTextRowScrollsAndLeavesTheBottomRow) {
    for (int lines : {25, 20}) {
        SimScreen screen(lines);
        ConsoleDriver driver(screen);
        screen.cell(1, 1) = TextCell{'1', 0xE1};
        screen.cell(2, 1) = TextCell{'2', 0xE1};
        screen.cell(lines, 1) = TextCell{'F', 0xA5};  // the function-key line's row
        // Starts on the last text row, 24 of 25 or 19 of 20. L is drawn there, then the LF finds
        // no text row below and moves the text up by one: L ends in row lines - 2, N takes its old
        // place and the 1 from row 1 is lost.
        screen.setCursorAddress(at(lines - 1, 1));
        for (char byte : std::string("L\r\nN")) driver.write(static_cast<std::uint8_t>(byte));
        EXPECT_EQ(rowStart(screen, 1, 1), "2") << lines << " lines";
        EXPECT_EQ(rowStart(screen, lines - 2, 1), "L") << lines << " lines";
        EXPECT_EQ(rowStart(screen, lines - 1, 2), "N ") << lines << " lines";
        EXPECT_EQ(screen.cell(lines, 1), (TextCell{'F', 0xA5})) << lines << " lines";
        EXPECT_EQ(screen.cursorAddress(), at(lines - 1, 2)) << lines << " lines";
    }
}

// The overlong case shows where the driver gives up: of its 22 bytes 17 are swallowed and the last
// 5 are drawn, which takes the cursor from column 5 to column 10. Positions outside the screen are
// pulled to its edge, so column 81 becomes 80 and row 30 becomes 25.
TEST(ConsoleDriver, EscapeSequencesAreActedOnAndNeverDrawn) {
    struct Case {
        const char* name;
        std::string bytes;
        int cursor;
        bool functionKeyLineShown;
        std::uint8_t crtMode;
    };
    // The screen starts with its cursor at row 3, column 5, the line shown and mode 08h. A
    // sequence too long for the console is dropped, and the bytes after it are text.
    // clang-format off
    const Case cases[] = {
        {"cursor position",          "\x1b[12;34H",  at(12, 34), true,  0x08},
        {"cursor past the edge",     "\x1b[01;81H",  at(1, 80),  true,  0x08},
        {"cursor below the screen",  "\x1b[30;01H",  at(25, 1),  true,  0x08},
        {"function-key line off",    "\x1b[>1h",     at(3, 5),   false, 0x08},
        {"function-key line on",     "\x1b[>1h\x1b[>1l", at(3, 5), true, 0x08},
        {"20-line mode",             "\x1b[>3h",     at(3, 5),   true,  0x09},
        {"25-line mode",             "\x1b[>3h\x1b[>3l", at(3, 5), true, 0x08},
        {"unknown sequence",         "\x1b[5m",      at(3, 5),   true,  0x08},
        {"malformed position",       "\x1b[1;H",   at(3, 5),   true,  0x08},
        {"too long to be one",       "\x1b[" + std::string(20, '1'), at(3, 10), true, 0x08},
    };
    // clang-format on
    for (const Case& c : cases) {
        SimScreen screen;
        ConsoleDriver driver(screen);
        screen.setCursorAddress(at(3, 5));
        for (char byte : c.bytes) driver.write(static_cast<std::uint8_t>(byte));
        EXPECT_EQ(screen.cursorAddress(), c.cursor) << c.name;
        EXPECT_EQ(screen.functionKeyLineShown(), c.functionKeyLineShown) << c.name;
        EXPECT_EQ(screen.crtMode(), c.crtMode) << c.name;
        // The overlong case is 22 bytes and leaves digits in row 3, so only the shorter sequences
        // can demand a blank row.
        if (c.bytes.size() < 16) {
            EXPECT_EQ(screen.rowText(3), std::string(80, ' ')) << c.name;
        }
    }
}

TEST(ConsoleDriver, TheBellGoesToItsOwner) {
    SimScreen screen;
    int bells = 0;
    ConsoleDriver driver(screen, [&] { ++bells; });
    for (char byte : std::string("A\aB\a")) driver.write(static_cast<std::uint8_t>(byte));
    EXPECT_EQ(bells, 2);
    EXPECT_EQ(rowStart(screen, 1, 3), "AB ");
}

TEST(ConsoleTextToUtf8, GivesTheGlyphsOfTheMachinesCharacters) {
    // One converter has to see the bytes in order, because the two bytes of a pair give one glyph
    // between them.
    platform::ConsoleTextToUtf8 text;
    std::string out;
    for (char byte : std::string("A\x82\xa0\r\n\a"))
        out += text.convert(static_cast<std::uint8_t>(byte));
    EXPECT_EQ(out, "Aあ\r\n\a");
}

}  // namespace
}  // namespace rumo::testing
