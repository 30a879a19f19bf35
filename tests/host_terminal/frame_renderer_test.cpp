/*
 * Checks what a FrameRenderer puts on a terminal by letting libvterm interpret its bytes, so most
 * expectations concern the visible cells and not the escape sequences that paint them. A test
 * fills a TextMemory, renders it, feeds the bytes to a Terminal and reads cells back. The renderer
 * compares with what it sent before, so renderer and terminal form a pair: a non-empty frame that
 * is not fed leaves the screen behind.
 */
#include <gtest/gtest.h>
#include <vterm.h>

#include <string>

#include "platform/host/terminal/terminal_screen.h"

namespace rumo::platform {
namespace {

// A terminal that reads the renderer's bytes back into cells.
class Terminal {
  public:
    // UTF-8 has to be on before input arrives, or the bytes of あ would be read as separate
    // characters.
    Terminal(int rows, int columns) : vt_(vterm_new(rows, columns)) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_reset(screen_, 1);
    }
    // The screen belongs to vt_ and is released with it. Copies are deleted because two owners
    // would free the same vt_.
    ~Terminal() { vterm_free(vt_); }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    void feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
    VTermScreenCell cell(int row, int column) const {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
        return cell;
    }
    // An erased cell reads as 0 here, so a test that expects U' ' demands that a space was really
    // written.
    char32_t character(int row, int column) const { return cell(row, column).chars[0]; }
    int foreground(int row, int column) const {
        VTermScreenCell c = cell(row, column);
        // -1 lies outside the palette, so a colour not chosen by index cannot pass for black,
        // which is index 0.
        return VTERM_COLOR_IS_INDEXED(&c.fg) ? c.fg.indexed.idx : -1;
    }
    VTermPos cursor() const {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return pos;
    }

  private:
    VTerm* vt_;
    VTermScreen* screen_;
};

TextCell leftHalf(std::uint8_t j1, std::uint8_t j2, std::uint8_t attribute = 0xE1) {
    // The second byte goes high and the first, less 0x20, goes low: 0x24, 0x22 gives 0x2200 | 0x04
    // = 0x2204.
    return TextCell{static_cast<std::uint16_t>(j2 << 8 | (j1 - 0x20)), attribute};
}
TextCell rightHalf(std::uint8_t j1, std::uint8_t j2, std::uint8_t attribute = 0xE1) {
    // Bit 7 of the low byte marks the right half, so the same pair gives 0x2284.
    return TextCell{static_cast<std::uint16_t>(j2 << 8 | ((j1 - 0x20) | 0x80)), attribute};
}
void putText(TextMemory& memory, int row, int column, std::string_view text,
             std::uint8_t attribute) {
    for (char c : text) {
        // The unsigned cast keeps the high byte of the code zero for bytes from 0x80 up. No column
        // limit is checked: text past column 79 runs into the next row.
        memory[static_cast<std::size_t>(row * kScreenColumns + column++)] =
            TextCell{static_cast<std::uint8_t>(c), attribute};
    }
}
void putDouble(TextMemory& memory, int row, int column, std::uint8_t j1, std::uint8_t j2) {
    const std::size_t i = static_cast<std::size_t>(row * kScreenColumns + column);
    memory[i] = leftHalf(j1, j2);
    memory[i + 1] = rightHalf(j1, j2);
}

TEST(FrameRenderer, DrawsCellsWithTheirCharactersAndColours) {
    TextMemory memory{};
    putText(memory, 0, 0, "RUMO", 0xA5);   // cyan, reversed: the banner bar
    putText(memory, 1, 0, "text", 0xE1);   // white
    putText(memory, 1, 5, "r", 0x41);      // red
    putText(memory, 1, 6, "b", 0x43);      // red, blinking
    putText(memory, 1, 7, "u", 0x49);      // red, underlined
    putText(memory, 1, 8, "k", 0x01);      // black
    putDouble(memory, 2, 10, 0x24, 0x22);  // あ, two columns in the terminal
    putDouble(memory, 2, 20, 0x26, 0x41);  // α, one column in the terminal
    // Sits right after α's two memory cells. If the renderer advanced only by α's single terminal
    // column, x would land at column 21.
    putText(memory, 2, 22, "x", 0xE1);
    memory[3 * 80 + 30] = TextCell{0xF1, 0xE1};  // 円 in one cell, a blank beside it
    memory[3 * 80 + 40] = TextCell{0xF2, 0xE1};  // 年 in one cell, no room beside it
    putText(memory, 3, 41, "y", 0xE1);
    putText(memory, 24, 79, "z", 0xE1);  // the last cell of the screen
    memory[4 * 80 + 0] = TextCell{0x5C, 0xE1};

    FrameRenderer renderer;
    Terminal terminal(25, 80);
    terminal.feed(renderer.render(memory, FrameRequest{}));

    EXPECT_EQ(terminal.character(0, 0), U'R');
    EXPECT_EQ(terminal.foreground(0, 0), 6);
    EXPECT_TRUE(terminal.cell(0, 0).attrs.reverse);
    EXPECT_EQ(terminal.character(0, 4), U' ');
    EXPECT_EQ(terminal.foreground(1, 0), 7);
    EXPECT_FALSE(terminal.cell(1, 0).attrs.reverse);
    EXPECT_EQ(terminal.foreground(1, 5), 1);
    EXPECT_TRUE(terminal.cell(1, 6).attrs.blink);
    EXPECT_EQ(terminal.cell(1, 7).attrs.underline, 1u);
    EXPECT_EQ(terminal.foreground(1, 8), 0);

    EXPECT_EQ(terminal.character(2, 10), U'あ');
    EXPECT_EQ(terminal.cell(2, 10).width, 2);
    EXPECT_EQ(terminal.character(2, 20), U'α');
    EXPECT_EQ(terminal.cell(2, 20).width, 1);
    EXPECT_EQ(terminal.character(2, 22), U'x');  // the row did not shift

    EXPECT_EQ(terminal.character(3, 30), U'円');
    // A wide glyph here would cover the y at column 41, so a one-column placeholder stands in.
    EXPECT_EQ(terminal.character(3, 40), U'\uFFFD');
    EXPECT_EQ(terminal.character(3, 41), U'y');
    EXPECT_EQ(terminal.character(4, 0), U'\u00A5');
    EXPECT_EQ(terminal.character(24, 79), U'z');
    EXPECT_EQ(terminal.character(0, 0), U'R');  // writing the last cell scrolled nothing
}

TEST(FrameRenderer, SendsOnlyWhatChanged) {
    TextMemory memory{};
    putText(memory, 0, 0, "hello", 0xE1);
    putDouble(memory, 1, 0, 0x24, 0x22);
    FrameRenderer renderer;
    Terminal terminal(25, 80);
    terminal.feed(renderer.render(memory, FrameRequest{}));
    EXPECT_EQ(renderer.render(memory, FrameRequest{}), "");

    putText(memory, 0, 1, "a", 0xE1);
    // A single-width character over the left half of the double-width one; its right half
    // becomes a blank, as the console leaves it.
    putText(memory, 1, 0, "q ", 0xE1);
    const std::string frame = renderer.render(memory, FrameRequest{});
    // Only two spots changed; the bound is loose but far below a repaint of 2000 cells.
    EXPECT_LT(frame.size(), 40u);
    terminal.feed(frame);
    EXPECT_EQ(terminal.character(0, 0), U'h');
    EXPECT_EQ(terminal.character(0, 1), U'a');
    EXPECT_EQ(terminal.character(0, 2), U'l');
    EXPECT_EQ(terminal.character(1, 0), U'q');
    EXPECT_EQ(terminal.cell(1, 0).width, 1);

    // A wide single-cell glyph loses its borrowed blank: it is drawn again as a placeholder.
    memory[2 * 80 + 0] = TextCell{0xF1, 0xE1};
    terminal.feed(renderer.render(memory, FrameRequest{}));
    EXPECT_EQ(terminal.character(2, 0), U'円');
    // Only column 1 changes in memory, yet column 0 must be redrawn too. Comparing each cell just
    // with its own old value would miss that 円 has lost its room.
    putText(memory, 2, 1, "w", 0xE1);
    terminal.feed(renderer.render(memory, FrameRequest{}));
    EXPECT_EQ(terminal.character(2, 0), U'\uFFFD');
    EXPECT_EQ(terminal.character(2, 1), U'w');
}

TEST(FrameRenderer, ClipsToASmallTerminal) {
    TextMemory memory{};
    for (int row = 0; row < 25; ++row) {
        putText(memory, row, 0, std::string(80, static_cast<char>('A' + row)), 0xE1);
    }
    putDouble(memory, 0, 59, 0x24, 0x22);  // straddles the terminal's right edge
    FrameRequest request;
    request.lines = 20;
    // The smaller limit wins: 20 lines are requested but 15 fit, so the last visible row is 14 and
    // holds 'A' + 14 = 'O'.
    request.size = TerminalSize{15, 60};
    FrameRenderer renderer;
    Terminal terminal(15, 60);
    terminal.feed(renderer.render(memory, request));
    EXPECT_EQ(terminal.character(0, 0), U'A');
    EXPECT_EQ(terminal.character(0, 58), U'A');
    EXPECT_EQ(terminal.character(0, 59), U' ');
    EXPECT_EQ(terminal.character(14, 59), U'O');
    EXPECT_EQ(terminal.character(1, 0), U'B');  // nothing wrapped or scrolled
}

TEST(FrameRenderer, ShowsTheCursorOnlyWhenAsked) {
    TextMemory memory{};
    FrameRenderer renderer;
    Terminal terminal(25, 80);
    FrameRequest request;
    request.cursorShown = true;
    // The address is a linear cell index: 167 is row 2 with 7 columns left over.
    request.cursorAddress = 2 * 80 + 7;
    const std::string shown = renderer.render(memory, request);
    terminal.feed(shown);
    EXPECT_EQ(terminal.cursor().row, 2);
    EXPECT_EQ(terminal.cursor().col, 7);
    EXPECT_NE(shown.find("\x1b[?25h"), std::string::npos);

    request.cursorShown = false;
    const std::string hidden = renderer.render(memory, request);
    EXPECT_NE(hidden.find("\x1b[?25l"), std::string::npos);
    EXPECT_EQ(hidden.find("\x1b[?25h"), std::string::npos);
    EXPECT_EQ(renderer.render(memory, request), "");

    request.bell = true;
    EXPECT_NE(renderer.render(memory, request).find('\a'), std::string::npos);
}

TEST(FrameRenderer, AttributeSequences) {
    struct Case {
        std::uint8_t attribute;
        const char* sequence;
    };
    // The top three bits mix the colour: 0x80 green, 0x40 red, 0x20 blue, so 0xA5 has green and
    // blue, which is cyan, code 36. Below them 0x08 underlines, 0x04 reverses and 0x02 blinks;
    // without 0x01 the cell is concealed. The leading 0 clears what an earlier cell had set.
    const Case cases[] = {
        {0xE1, "\x1b[0;37m"}, {0xA5, "\x1b[0;36;7m"},   {0x21, "\x1b[0;34m"},
        {0xC1, "\x1b[0;33m"}, {0x6B, "\x1b[0;35;5;4m"}, {0xE0, "\x1b[0;8m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        EXPECT_EQ(attributeSequence(c.attribute), c.sequence);
    }
}

}  // namespace
}  // namespace rumo::platform
