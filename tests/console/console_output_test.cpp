/*
 * Drives Console on the simulated machine and compares the cells, attributes and cursor it leaves
 * with the expected ones. Text goes in through print, or byte by byte through putByte, and the
 * results are read from the screen, the console's state and the output the simulated DOS
 * collected. Fixture tests start on a cleared screen, while the lifecycle and redirection tests
 * build their own machine so that they can prepare the screen or DOS before initConsole runs.
 * Column 81 is a real value of the state: the row is full and the wrap waits for the next output.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/key_tables.h"
#include "console/screen_cells.h"
#include "console_fixture.h"
#include "platform/text_cells.h"
#include "runtime/error.h"

namespace rumo::testing {
namespace {

using platform::kBlankCell;
using platform::TextCell;

class ConsoleOutput : public ::testing::Test, public SimConsoleMachine {
  protected:
    // initConsole takes its start position from the screen's cursor; clearScreen then moves it to
    // 1,1, where the tests below begin counting.
    void SetUp() override {
        console.initConsole(keyboard);
        console.clearScreen();
    }
};

TEST(ColourTable, EveryColourHasTheMachinesAttribute) {
    struct Case {
        int colour;
        std::uint8_t attribute;
    };
    // In these cases the attribute is 01h plus 20h, 80h and 40h for colour bits 1, 2 and 4, plus
    // 04h for bit 8 and 02h for bit 16. Colour 11 is 8 + 2 + 1, so 01h + 04h + 80h + 20h = A5h.
    const Case cases[] = {{0, 0x01},  {1, 0x21},  {2, 0x81},  {3, 0xA1},  {4, 0x41},
                          {5, 0x61},  {6, 0xC1},  {7, 0xE1},  {8, 0x05},  {11, 0xA5},
                          {15, 0xE5}, {16, 0x03}, {23, 0xE3}, {24, 0x07}, {31, 0xE7}};
    for (const Case& c : cases) {
        EXPECT_EQ(kColourAttributes[c.colour], c.attribute) << "colour " << c.colour;
    }
}

TEST(DoubleWidthWords, PairsBecomeJisHalves) {
    struct Case {
        std::uint8_t lead, trail;
        std::uint16_t left;
    };
    // The left word has the low JIS byte on top and the high byte less 20h below: 5E7Eh gives
    // 7E3Eh. In the last case the trail 09h less 1Fh wraps within a byte to EAh, by the same
    // subtraction that turns 40h into 21h.
    const Case cases[] = {
        {0x81, 0x40, 0x2101},  // full-width blank, JIS 2121
        {0x82, 0xA0, 0x2204},  // hiragana a, JIS 2422
        {0x88, 0x9F, 0x2110},  // first kanji, JIS 3021
        {0x83, 0x80, 0x6005},  // trail just above 7Fh, JIS 2560
        {0x9F, 0xFC, 0x7E3E},  // JIS 5E7E
        {0xE0, 0x40, 0x213F},  // JIS 5F21
        {0x81, 0x09, 0xEA01},  // any pair is converted, also with a TAB behind the lead
    };
    for (const Case& c : cases) {
        const auto words = platform::doubleWidthWords(platform::shift_jis::toJis(c.lead, c.trail));
        EXPECT_EQ(words.left, c.left) << std::hex << int(c.lead) << " " << int(c.trail);
        EXPECT_EQ(words.right, c.left | 0x80) << std::hex << int(c.lead) << " " << int(c.trail);
    }
}

// A full row leaves the cursor at column 81 instead of wrapping, so the line end moves to row 2.
// Wrapping at once would have put b in row 3 below an empty row.
TEST_F(ConsoleOutput, FullRowThenLineEndMakesOneRow) {
    print(std::string(80, 'a'));
    EXPECT_EQ(cursor(), "1,81");
    print("", LineEnd::Add);
    EXPECT_EQ(cursor(), "2,1");
    print("b");
    EXPECT_EQ(screen.rowText(1), std::string(80, 'a'));
    EXPECT_EQ(rowStart(2, 2), "b ");
}

TEST_F(ConsoleOutput, EightyFirstByteWrapsToTheNextRow) {
    print(std::string(80, 'a') + "b");
    EXPECT_EQ(screen.rowText(1), std::string(80, 'a'));
    EXPECT_EQ(rowStart(2, 2), "b ");
    EXPECT_EQ(cursor(), "2,2");
    EXPECT_EQ(screen.cursorAddress(), 81);
}

TEST_F(ConsoleOutput, DoubleWidthCharacterNeverStartsInColumn80) {
    print(std::string(79, 'a'));
    print("\x82\xA0");
    EXPECT_EQ(screen.cell(1, 80), kBlankCell);
    EXPECT_EQ(screen.cell(2, 1), (TextCell{0x2204, 0xE1}));
    EXPECT_EQ(screen.cell(2, 2), (TextCell{0x2284, 0xE1}));
    EXPECT_EQ(cursor(), "2,3");
}

TEST_F(ConsoleOutput, LineEndOnTheWindowsLastRowScrollsAndLeavesTheBottomRow) {
    screen.cell(25, 1) = {'F', 0x41};  // the bottom row is not the console's to touch
    for (int row = 1; row <= 24; ++row) {
        // Neighbouring rows get different colours, so the scroll must move attributes along with
        // characters: row 1 ends up with the B of row 2 and its colour 2, not colour 1.
        console.setTextColor(static_cast<std::int16_t>(row % 8));
        print(std::string(1, static_cast<char>('A' + row - 1)), LineEnd::Add);
    }
    // 24 line ends from row 1: the last one scrolled the window by one row.
    EXPECT_EQ(cursor(), "24,1");
    EXPECT_EQ(rowStart(1, 1), "B");
    EXPECT_EQ(screen.cell(1, 1).attribute, kColourAttributes[2]);
    EXPECT_EQ(rowStart(23, 1), "X");
    EXPECT_EQ(screen.rowText(24), blanks(80));
    EXPECT_EQ(screen.cell(24, 1), kBlankCell);
    EXPECT_EQ(screen.cell(25, 1), (TextCell{'F', 0x41}));
}

TEST(ConsoleLifecycle, TwentyLineConsoleScrollsAtRow19) {
    SimConsoleMachine small;
    small.screen.setConsoleLines(20);
    small.console.initConsole(small.keyboard);
    small.console.clearScreen();
    EXPECT_EQ(small.console.state().windowBottom, 19);
    EXPECT_EQ(small.screen.crtMode() & 0x01, 0x01);
    // The first 18 line ends bring the cursor from row 1 to row 19 and the last 2 scroll, so row
    // 18 holds a z and row 19 is blank.
    for (int line = 0; line < 20; ++line) small.print("z", LineEnd::Add);
    EXPECT_EQ(small.cursor(), "19,1");
    EXPECT_EQ(small.rowStart(18, 1), "z");
    EXPECT_EQ(small.screen.rowText(19), blanks(80));
}

TEST_F(ConsoleOutput, TabAdvancesToTheNextStopWithAtLeastOneBlank) {
    struct Case {
        int startColumn;
        std::string expectedCursor;
    };
    // Stops lie 8 apart at columns 9, 17 and so on up to 81. From column 8 the tab writes one
    // blank, from column 9 it goes a full 8 on to 17. At column 81 the pending wrap comes first,
    // so the tab runs from 2,1 to 2,9.
    const Case cases[] = {{1, "1,9"},   {8, "1,9"},   {9, "1,17"},
                          {73, "1,81"}, {80, "1,81"}, {81, "2,9"}};
    for (const Case& c : cases) {
        console.clearScreen();
        print(std::string(c.startColumn - 1, 'x'));
        print("\t");
        EXPECT_EQ(cursor(), c.expectedCursor) << "from column " << c.startColumn;
        if (c.startColumn <= 80) {
            EXPECT_EQ(screen.rowText(1).substr(c.startColumn - 1, 1), " ");
        }
    }
}

TEST_F(ConsoleOutput, PairInOneCallIsOneDoubleWidthCharacter) {
    console.setTextColor(11);
    print("\x88\x9F");
    EXPECT_EQ(screen.cell(1, 1), (TextCell{0x2110, 0xA5}));
    EXPECT_EQ(screen.cell(1, 2), (TextCell{0x2190, 0xA5}));
    EXPECT_EQ(cursor(), "1,3");
}

// printText keeps no lead byte between calls: 88h is drawn as a single cell when the text ends,
// and the 9Fh of the next call stands alone too. A caller must pass both bytes of a pair together;
// putByte, in contrast, does join them across calls.
TEST_F(ConsoleOutput, LeadByteEndingACallIsWrittenAlone) {
    print("a\x88");
    EXPECT_EQ(console.state().heldLeadByte, 0);
    print("\x9F");
    EXPECT_EQ(screen.cell(1, 2), (TextCell{0x88, 0xE1}));
    EXPECT_EQ(screen.cell(1, 3), (TextCell{0x9F, 0xE1}));
    EXPECT_EQ(cursor(), "1,4");
}

TEST_F(ConsoleOutput, HeldLeadByteMeetsCarriageReturnOr255) {
    // A lead byte followed by CR or FFh is dropped without a cell. The CR still ends the line, and
    // the FFh is drawn as a character of its own.
    print("a\x88\rb");
    EXPECT_EQ(rowStart(1, 2), "a ");
    EXPECT_EQ(rowStart(2, 2), "b ");
    print("\x88\xFF");
    EXPECT_EQ(screen.cell(2, 2), (TextCell{0xFF, 0xE1}));
    EXPECT_EQ(cursor(), "2,3");
}

TEST_F(ConsoleOutput, OtherControlBytesShowTheirGlyphs) {
    print("\x01\x1B\x7F");
    EXPECT_EQ(screen.cell(1, 1).character, 0x01);
    EXPECT_EQ(screen.cell(1, 2).character, 0x1B);
    EXPECT_EQ(screen.cell(1, 3).character, 0x7F);
}

// Every overwrite is checked both through the block path of printText and byte by byte
// through putByte: the screen must come out the same.
TEST_F(ConsoleOutput, PartlyOverwrittenDoubleWidthCharactersLoseTheirOtherHalf) {
    struct Case {
        const char* name;
        int column;           // where the new text starts
        std::string text;     // written over "a\x82\xA0\x82\xA2" (columns 1..5) in colour 11
        std::string rowText;  // columns 1..6 afterwards ('#': a double-width half)
    };
    const Case cases[] = {
        {"single over a right half", 3, "x", "a x## "},
        {"single over a left half", 4, "y", "a##y  "},
        {"pair starting on a right half", 3, "\x83\x41", "a ##  "},
        {"pair ending on a left half", 1, "\x83\x41", "## ## "},
        {"pair exactly over a pair", 2, "\x83\x41", "a#### "},
        {"two singles over a pair", 2, "uv", "auv## "},
    };
    for (bool byteByByte : {false, true}) {
        for (const Case& c : cases) {
            console.clearScreen();
            console.setTextColor(7);
            print("a\x82\xA0\x82\xA2");
            console.setTextColor(11);
            // Output starts wherever the state says, so setting the column is enough to aim the
            // new text at one half of a pair.
            console.state().column = static_cast<std::uint8_t>(c.column);
            if (byteByByte) {
                for (char b : c.text) console.putByte(static_cast<std::uint8_t>(b));
            } else {
                print(c.text);
            }
            const std::string label = std::string(c.name) + (byteByByte ? " (bytes)" : "");
            EXPECT_EQ(rowStart(1, 6), c.rowText) << label;
            // Blanks made from an old half take the new colour; untouched cells keep theirs.
            for (int column = 1; column <= 5; ++column) {
                const TextCell& cell = screen.cell(1, column);
                const bool written =
                    column >= c.column && column < c.column + static_cast<int>(c.text.size());
                // Columns 1 to 5 were all filled before the overwrite, so a blank found there now
                // must be the leftover half of a broken pair and counts as new, in colour 11
                // (A5h).
                const bool old = cell.character != 0x20 && !written;
                EXPECT_EQ(cell.attribute, old ? 0xE1 : 0xA5) << label << ", column " << column;
            }
        }
    }
    EXPECT_EQ(screen.cell(1, 6), kBlankCell);
}

TEST_F(ConsoleOutput, ColourAppliesToNewCellsButBlanksStayWhite) {
    console.setTextColor(11);
    print("ab", LineEnd::Add);
    EXPECT_EQ(screen.cell(1, 1).attribute, 0xA5);
    EXPECT_EQ(screen.cell(1, 3), kBlankCell);
    console.clearScreen();
    EXPECT_EQ(screen.cell(1, 1), kBlankCell);
    EXPECT_EQ(screen.cell(25, 80), kBlankCell);
    EXPECT_EQ(console.state().colour, 11);
}

TEST_F(ConsoleOutput, ColourOutsideTheTableIsError5) {
    console.setTextColor(3);
    // The valid range is 0 to 31. These are the values just outside it, and the colour set before
    // must survive the error.
    for (std::int16_t bad : {std::int16_t{32}, std::int16_t{-1}}) {
        try {
            console.setTextColor(bad);
            ADD_FAILURE() << "colour " << bad << " accepted";
        } catch (const RaisedError& error) {
            EXPECT_EQ(error.code, kIllegalFunctionCall);
        }
        EXPECT_EQ(console.state().colour, 3);
    }
    console.setTextColor(31);
    EXPECT_EQ(console.state().colour, 31);
}

TEST_F(ConsoleOutput, FormFeedClearsLikeClearScreen) {
    print("abc", LineEnd::Add);
    // The literal is split because a hex escape takes as many hex digits as follow, and f would
    // become part of 0Ch.
    print(
        "de\x0C"
        "f");
    EXPECT_EQ(rowStart(1, 3), "f  ");
    EXPECT_EQ(screen.rowText(2), blanks(80));
    EXPECT_EQ(cursor(), "1,2");
}

TEST_F(ConsoleOutput, EmptyTextWithLineEndOnlyEndsTheLine) {
    print("ab");
    const int changes = screen.memoryChanges();
    print("", LineEnd::Add);
    EXPECT_EQ(cursor(), "2,1");
    EXPECT_EQ(screen.memoryChanges(), changes);
    EXPECT_EQ(rowStart(1, 3), "ab ");
}

TEST_F(ConsoleOutput, CursorControlsStopAtTheWindowEdges) {
    struct Case {
        int row, column;
        char code;
        std::string expected;
    };
    // The codes move right (1Ch), left (1Dh), up (1Eh), down (1Fh) and home (0Bh). Right and left
    // cross row ends but stop at 24,80 and 1,1. Column 81 counts as the end of its row: right goes
    // on to the next row, left to column 80.
    const Case cases[] = {
        {3, 5, 0x1C, "3,6"},  {3, 80, 0x1C, "4,1"},  {3, 81, 0x1C, "4,1"},  {24, 80, 0x1C, "24,80"},
        {3, 1, 0x1D, "2,80"}, {1, 1, 0x1D, "1,1"},   {3, 81, 0x1D, "3,80"}, {1, 5, 0x1E, "1,5"},
        {2, 5, 0x1E, "1,5"},  {24, 5, 0x1F, "24,5"}, {23, 5, 0x1F, "24,5"}, {7, 9, 0x0B, "1,1"},
    };
    for (const Case& c : cases) {
        console.state().row = static_cast<std::uint8_t>(c.row);
        console.state().column = static_cast<std::uint8_t>(c.column);
        print(std::string(1, c.code));
        EXPECT_EQ(cursor(), c.expected)
            << "code " << int(c.code) << " from " << c.row << "," << c.column;
    }
    EXPECT_EQ(screen.rowText(24), blanks(80));
}

TEST_F(ConsoleOutput, LineFeedAndDownOnTheBottomRow) {
    // A cursor left on the bottom row takes a line end as the window's last row.
    console.state().row = 25;
    print("\x1F");
    EXPECT_EQ(cursor(), "25,1");
    print("q\n");
    EXPECT_EQ(cursor(), "24,1");
    EXPECT_EQ(rowStart(23, 1), " ");
}

class FakeToneActivity : public ToneActivity {
  public:
    explicit FakeToneActivity(platform::ToneHardware& tone, std::uint64_t untilTick)
        : tone_(tone), untilTick_(untilTick) {}
    bool outputRunning() const override { return tone_.tickNumber() < untilTick_; }
    // A bound below the stop, as when more is queued than the bound counts.
    std::uint64_t earliestStopTick() const override {
        // Waiting to each bound from tick 0 with the stop at 30 gives 15, 22, 26, 28 and 29. At 29
        // the bound equals the present tick, so a waiter must ask outputRunning again and move
        // time on itself to reach 30.
        return (tone_.tickNumber() + untilTick_) / 2;
    }

  private:
    platform::ToneHardware& tone_;
    std::uint64_t untilTick_;
};

TEST_F(ConsoleOutput, BellWaitsForTheMusicThenRings) {
    FakeToneActivity music(tone, 30);
    console.setToneActivity(&music);
    print("a\ab");
    // The print call itself runs the clock to the end of the music before the bell, and b is drawn
    // after it.
    EXPECT_EQ(tone.tickNumber(), 30u);
    EXPECT_EQ(dos.directOutput(), "\a");
    EXPECT_EQ(rowStart(1, 3), "ab ");
}

TEST_F(ConsoleOutput, PrinterEchoSendsWhatIsWritten) {
    console.state().printerEcho = true;
    print("a\x82\xA0\t\x88");
    print("", LineEnd::Add);
    // Bytes are echoed as given, with the TAB unexpanded and the lone lead byte included, but the
    // added line end is not sent.
    EXPECT_EQ(dos.printerOutput(), "a\x82\xA0\t\x88");
    EXPECT_EQ(rowStart(1, 4), "a## ");
}

TEST(ConsoleRedirected, TextGoesToStandardOutputWithCrLf) {
    SimConsoleMachine m;
    m.dos.redirectStandardOutput();
    m.console.initConsole(m.keyboard);
    m.console.clearScreen();
    m.console.setTextColor(11);
    m.print("RUMO.DOC", LineEnd::Add);
    m.console.setTextColor(7);
    m.print("a\nb\rc\t\x07");
    // Traced in order: the pair 82h A0h passes; 82h before CR is dropped and the CR becomes CR LF;
    // 82h before LF passes with it as a pair, so that LF gets no CR; 82h before FFh is dropped and
    // FFh passes; the last 82h goes out alone as the text ends.
    m.print("\x82\xA0\x82\r\x82\n\x82\xFF\x82");
    m.print("", LineEnd::Add);
    EXPECT_EQ(m.dos.standardOutput(),
              "RUMO.DOC\r\na\r\nb\r\nc\t\x07\x82\xA0\r\n\x82\n\xFF\x82\r\n");
    EXPECT_EQ(m.screen.rowText(1), blanks(80));
    EXPECT_EQ(m.cursor(), "1,1");
    EXPECT_EQ(m.dos.directOutput(), "");
}

TEST(ConsoleRedirected, FailedWriteIsIgnored) {
    SimConsoleMachine m;
    m.dos.redirectStandardOutput(/*writesFail=*/true);
    m.console.initConsole(m.keyboard);
    EXPECT_NO_THROW(m.print("abc", LineEnd::Add));
    EXPECT_EQ(m.dos.standardOutput(), "");
}

TEST(ConsoleLifecycle, InitAndRestoreHandTheConsoleBack) {
    SimConsoleMachine m;
    m.screen.setCursorAddress(4 * 80 + 11);  // row 5, column 12
    m.screen.setCrtMode(0xFE);
    const platform::FunctionKeyDefinitions user = m.bios.readFunctionKeys();

    m.console.initConsole(m.keyboard);
    EXPECT_EQ(m.cursor(), "5,12");
    EXPECT_EQ(m.screen.crtMode(), 0x0C);
    EXPECT_FALSE(m.screen.functionKeyLineShown());
    EXPECT_EQ(m.bios.readFunctionKeys(), kProgramFunctionKeys);
    EXPECT_EQ(m.screen.graphicsClears(), 0);

    m.console.clearScreen();
    EXPECT_EQ(m.screen.graphicsClears(), 1);
    EXPECT_FALSE(m.screen.cursorShown());
    m.print("abc", LineEnd::Add);
    m.print("de");
    m.console.clearScreen();
    m.print("xyz");
    // The graphics are cleared by the first clearScreen only, so the second one leaves the count
    // at 1.
    EXPECT_EQ(m.screen.graphicsClears(), 1);

    m.console.restoreConsole(m.keyboard);
    // The cursor is handed over as a sequence with two-digit numbers: after the second clear, xyz
    // in row 1 leaves it at column 4.
    EXPECT_EQ(m.dos.directOutput(), "\x1b[01;04H");
    EXPECT_TRUE(m.screen.functionKeyLineShown());
    EXPECT_TRUE(m.screen.cursorShown());
    EXPECT_EQ(m.bios.readFunctionKeys(), user);
}

TEST(ConsoleLifecycle, StartRowStaysAboveTheBottomRow) {
    struct Case {
        int lines, address;
        std::string expected;
    };
    // Address 24 * 80 + 3 is row 25, column 4, and only the row is pulled up, to 24. Address 22 *
    // 80 is row 23, pulled up to 20 on a 20-line screen. That is still one below windowBottom 19,
    // so there the line end is what brings the cursor into the window.
    const Case cases[] = {{25, 24 * 80 + 3, "24,4"}, {20, 22 * 80, "20,1"}, {25, 0, "1,1"}};
    for (const Case& c : cases) {
        SimConsoleMachine m;
        m.screen.setConsoleLines(c.lines);
        m.screen.setCursorAddress(c.address);
        m.console.initConsole(m.keyboard);
        EXPECT_EQ(m.cursor(), c.expected) << c.lines << " lines, address " << c.address;
        m.print("", LineEnd::Add);  // must stay inside the window
        EXPECT_LE(m.console.state().row, m.console.state().windowBottom);
    }
}

TEST(ConsoleLifecycle, RestoreWithoutScreenWorkClearsGraphicsAndSkipsHandOverWhenRedirected) {
    SimConsoleMachine m;
    m.dos.redirectStandardOutput();
    m.console.initConsole(m.keyboard);
    m.console.restoreConsole(m.keyboard);
    // No clearScreen ran here, so restoreConsole does the one graphics clear itself.
    EXPECT_EQ(m.screen.graphicsClears(), 1);
    EXPECT_EQ(m.dos.directOutput(), "");
    EXPECT_TRUE(m.screen.functionKeyLineShown());
}

TEST(ConsoleLifecycle, CursorAfterAFullRowIsHandedOverAsColumn81) {
    SimConsoleMachine m;
    m.console.initConsole(m.keyboard);
    m.console.clearScreen();
    m.print(std::string(80, '-'));
    m.console.restoreConsole(m.keyboard);
    // The waiting column 81 is sent as it is; the driver's own test shows such a position landing
    // on column 80.
    EXPECT_EQ(m.dos.directOutput(), "\x1b[01;81H");
}

}  // namespace
}  // namespace rumo::testing
