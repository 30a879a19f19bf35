/*
 * Pins down how one-byte codes and two-byte JIS codes become a Unicode character with a column
 * width, how JIS and Shift-JIS convert into each other, and how a grid of text cells is dumped.
 * Tables of chosen cases cover the edges, while two tests walk the whole 94 by 94 JIS square, one
 * of them against iconv and wcwidth. The two helpers build the halves of a two-cell character for
 * the pairing and dump tests. The tests keep no shared fixture, so each can run alone.
 */
#include "platform/common/cell_glyphs.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <locale.h>

#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "platform/common/screen_dump.h"

namespace rumo::platform {
namespace {

namespace shift_jis = platform::shift_jis;

// The cell code holds the second JIS byte in its high byte and the row, the first byte less 20h,
// in its low byte: 24h 22h becomes 2204h.
TextCell leftHalf(std::uint8_t j1, std::uint8_t j2, std::uint8_t attribute = 0xE1) {
    return TextCell{static_cast<std::uint16_t>(j2 << 8 | (j1 - 0x20)), attribute};
}
// Same layout as the left half with bit 7 of the low byte set, so 24h 22h becomes 2284h. Rows stop
// at 5Eh for a first byte up to 7Eh, which leaves that bit free as the marker.
TextCell rightHalf(std::uint8_t j1, std::uint8_t j2, std::uint8_t attribute = 0xE1) {
    return TextCell{static_cast<std::uint16_t>(j2 << 8 | ((j1 - 0x20) | 0x80)), attribute};
}

TEST(CellGlyphs, SingleBytes) {
    struct Case {
        std::uint8_t byte;
        char32_t codePoint;
        int columns;
    };
    // The cases sit at the edges of runs. Control codes such as 01h and 1Bh map to 2400h plus the
    // byte, but 1Ch and 1Fh are arrows. A1h and DFh bound the half-width katakana, at FEC0h plus
    // the byte. F1h and F7h are single bytes that still take two columns.
    const Case cases[] = {
        {0x41, U'A', 1},      {0x5C, U'\u00A5', 1}, {0x7E, U'~', 1},      {0x00, U' ', 1},
        {0x7F, U' ', 1},      {0x01, U'\u2401', 1}, {0x1B, U'\u241B', 1}, {0x1C, U'→', 1},
        {0x1F, U'↓', 1},      {0x80, U'\u2581', 1}, {0x87, U'\u2588', 1}, {0x88, U'\u258F', 1},
        {0x8E, U'\u2589', 1}, {0x8F, U'┼', 1},      {0x9F, U'╯', 1},      {0xA0, U' ', 1},
        {0xA1, U'\uFF61', 1}, {0xDF, U'\uFF9F', 1}, {0xE0, U'═', 1},      {0xF0, U'╳', 1},
        {0xF1, U'円', 2},     {0xF7, U'秒', 2},     {0xFC, U'\\', 1},     {0xFF, U' ', 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byte);
        EXPECT_EQ(singleByteGlyph(c.byte), (CellGlyph{c.codePoint, c.columns}));
    }
}

TEST(CellGlyphs, JisCodes) {
    struct Case {
        const char* what;
        std::uint8_t j1, j2;
        char32_t codePoint;
        int columns;
    };
    // A row number is the first byte less 20h, so 2Dh is row 13 and a second byte of 3Fh is cell
    // 31. Width is checked apart from the character because a two-byte code can still draw in one
    // column. Codes without a character yield the two-column placeholder.
    const Case cases[] = {
        {"ideographic space", 0x21, 0x21, U'\u3000', 2},
        {"hiragana a", 0x24, 0x22, U'あ', 2},
        {"kanji", 0x30, 0x21, U'亜', 2},
        {"CP932 wave dash (8160)", 0x21, 0x41, U'\uFF5E', 2},
        {"CP932 parallel (8161)", 0x21, 0x42, U'\u2225', 1},
        {"CP932 minus (817C)", 0x21, 0x5D, U'\uFF0D', 2},
        {"CP932 not sign (81CA)", 0x22, 0x4C, U'\uFFE2', 2},
        {"Greek alpha, drawn one column", 0x26, 0x41, U'α', 1},
        {"box drawing, one column", 0x28, 0x21, U'─', 1},
        {"circled one in row 13", 0x2D, 0x21, U'①', 1},
        {"row 13 cell 31 has none", 0x2D, 0x3F, kDoubleWidthPlaceholder, 2},
        {"row 9: half-width A", 0x29, 0x41, U'A', 1},
        {"row 9: yen", 0x29, 0x5C, U'\u00A5', 1},
        {"row 10: half-width katakana", 0x2A, 0x21, U'\uFF61', 1},
        {"row 12: line drawing", 0x2C, 0x21, U'\u2500', 1},
        {"out of range", 0x7F, 0x21, kDoubleWidthPlaceholder, 2},
        {"below range", 0x20, 0x21, kDoubleWidthPlaceholder, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(jisGlyph(c.j1, c.j2), (CellGlyph{c.codePoint, c.columns}));
    }
}

// The pairs sit where the formula changes: two JIS rows share one lead byte, the trail skips 7Fh,
// and the leads jump from 9Fh to E0h. For 25h 60h, an odd row, the trail would be 60h + 1Fh = 7Fh
// and so moves up to 80h.
TEST(ShiftJis, ConversionToJisAndBackRoundTrips) {
    struct Case {
        std::uint8_t lead, trail;
        shift_jis::JisCode jis;
    };
    // clang-format off
    const Case cases[] = {
        {0x81, 0x40, {0x21, 0x21}},  // full-width blank
        {0x82, 0xA0, {0x24, 0x22}},  // hiragana a
        {0x83, 0x80, {0x25, 0x60}},  // trail just above 7Fh
        {0x88, 0x9F, {0x30, 0x21}},  // first kanji: an even row
        {0x9F, 0xFC, {0x5E, 0x7E}},
        {0xE0, 0x40, {0x5F, 0x21}},  // the second lead range
        {0xEA, 0xA4, {0x74, 0x26}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The casts to int make the bytes print as hex numbers; a uint8_t would stream as a
        // character.
        SCOPED_TRACE(::testing::Message() << std::hex << int(c.lead) << " " << int(c.trail));
        EXPECT_EQ(shift_jis::toJis(c.lead, c.trail), c.jis);
        EXPECT_EQ(shift_jis::fromJis(c.jis), (shift_jis::Pair{c.lead, c.trail}));
    }
    for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
        for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
            const shift_jis::JisCode jis{static_cast<std::uint8_t>(j1),
                                         static_cast<std::uint8_t>(j2)};
            const shift_jis::Pair pair = shift_jis::fromJis(jis);
            // An ASSERT ends the test at the first bad code, where an EXPECT could report up to
            // 8836 of them.
            ASSERT_TRUE(shift_jis::isLeadByte(pair.lead) && shift_jis::isTrailByte(pair.trail));
            ASSERT_EQ(shift_jis::toJis(pair.lead, pair.trail), jis);
        }
    }
}

// Several codes may share a character, so the reverse lookup has to settle on one. It returns an
// empty optional when it offers no code.
TEST(CellGlyphs, CodePointsMapBackToTheirFirstCode) {
    EXPECT_EQ(jisForCodePoint(U'あ'), (shift_jis::JisCode{0x24, 0x22}));
    EXPECT_EQ(jisForCodePoint(U'亜'), (shift_jis::JisCode{0x30, 0x21}));
    // The machine's half-width rows must not capture plain ASCII.
    EXPECT_EQ(jisForCodePoint(U'A'), std::nullopt);
}

// The compiled-in table is what this host's own CP932 converter and a UTF-8 terminal's widths
// give, code for code, outside the machine's own rows 9 to 12.
TEST(CellGlyphs, TableAgreesWithTheHostsConverter) {
    // The target comes first in iconv_open. Naming the byte order keeps a byte order mark out of
    // the output, which would otherwise count as an extra character.
    const iconv_t converter = ::iconv_open("UTF-32LE", "CP932");
    if (converter == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "iconv has no CP932 here";
    const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    int mapped = 0;
    for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
        // First bytes 29h to 2Ch are rows 9 to 12, which leaves 90 rows of 94 codes, or 8460, to
        // compare.
        if (j1 >= 0x29 && j1 <= 0x2C) continue;
        for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
            const shift_jis::JisCode jis{static_cast<std::uint8_t>(j1),
                                         static_cast<std::uint8_t>(j2)};
            const shift_jis::Pair pair = shift_jis::fromJis(jis);
            char in[2] = {static_cast<char>(pair.lead), static_cast<char>(pair.trail)};
            char32_t out[2] = {};
            char* inPtr = in;
            char* outPtr = reinterpret_cast<char*>(out);
            std::size_t inLeft = sizeof in;
            std::size_t outLeft = sizeof out;
            ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
            // The preceding call with null buffers resets the converter, so a failed pair cannot
            // affect the next. Success also requires exactly one character: of the 8 output bytes,
            // 4 must remain.
            const bool converted = ::iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft) !=
                                       static_cast<std::size_t>(-1) &&
                                   outLeft == sizeof out - sizeof out[0];
            CellGlyph expected{kDoubleWidthPlaceholder, 2};
            if (converted) {
                int columns = 2;
                if (utf8) {
                    // wcwidth follows the current LC_CTYPE. uselocale changes it for this thread
                    // only, and the earlier locale is put back straight after.
                    const locale_t previous = ::uselocale(utf8);
                    columns = ::wcwidth(static_cast<wchar_t>(out[0]));
                    ::uselocale(previous);
                }
                // wcwidth gives -1 for unprintable characters and 0 for those without a width;
                // both keep the placeholder as the expected glyph. Wider results are capped at two
                // columns.
                if (columns >= 1) expected = CellGlyph{out[0], columns > 2 ? 2 : columns};
                ++mapped;
            }
            ASSERT_EQ(jisGlyph(jis.j1, jis.j2), expected)
                << std::hex << "JIS " << j1 << j2 << " U+" << static_cast<unsigned>(out[0]);
        }
    }
    if (utf8) ::freelocale(utf8);
    ::iconv_close(converter);
    // Shows that the comparison covered real conversions and not mainly placeholders.
    EXPECT_GT(mapped, 7000);
}

TEST(CellGlyphs, CellHalvesAndPairing) {
    const TextCell left = leftHalf(0x24, 0x22);
    const TextCell right = rightHalf(0x24, 0x22);
    EXPECT_EQ(cellHalf(TextCell{}), CellHalf::Single);
    EXPECT_EQ(cellHalf(left), CellHalf::Left);
    EXPECT_EQ(cellHalf(right), CellHalf::Right);
    EXPECT_TRUE(isRightHalfOf(left, right));
    // Being a right half is not enough: the code must match too. Here 2204h meets 2384h, the right
    // half of the next character.
    EXPECT_FALSE(isRightHalfOf(left, rightHalf(0x24, 0x23)));
    EXPECT_EQ(cellGlyph(left).codePoint, U'あ');
}

TEST(CellGlyphs, SafeFromManyThreads) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so the elements never move and each thread writes only its
    // own one without a lock.
    std::vector<char32_t> seen(4);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] {
            // The way back from characters to codes is built on first use.
            const auto jis = jisForCodePoint(U'亜');
            seen[i] = jis ? jisGlyph(jis->j1, jis->j2).codePoint : U'?';
        });
    }
    // Joining makes the writes visible to the check below, and destroying a thread that is still
    // joinable would terminate the program.
    for (auto& thread : threads) thread.join();
    for (char32_t codePoint : seen) EXPECT_EQ(codePoint, U'亜');
}

TEST(ScreenDump, TextRowsThenAttributeRows) {
    TextMemory memory{};
    memory[0] = TextCell{'R', 0xA5};
    memory[1] = leftHalf(0x24, 0x22, 0xA5);
    memory[2] = rightHalf(0x24, 0x22, 0xA5);
    memory[3] = TextCell{0x5C, 0xE1};
    // Index 80 is the first cell of the second 80-column row, so its neighbour at 79 is Z, not a
    // left half. It is expected to dump as one blank.
    memory[80] = rightHalf(0x24, 0x22);  // a right half whose left half is gone
    memory[79] = TextCell{'Z', 0x41};

    const std::string dump = screenDump(memory, 2);
    std::string row1 = "R";
    row1 += "あ¥";
    // R, the two-column character and the yen sign fill columns 0 to 3; 75 blanks then reach
    // column 78, and Z takes column 79.
    row1 += std::string(75, ' ') + "Z\n";
    const std::string row2 = std::string(80, ' ') + "\n";
    // Attributes are two hex digits per cell, and both halves of a character print theirs: three
    // A5, then 76 untouched or default cells as E1, then 41.
    const std::string attributes1 = "A5A5A5" + [] {
        std::string s;
        for (int i = 3; i < 79; ++i) s += "E1";
        return s;
    }() + "41\n";
    std::string attributes2;
    for (int i = 0; i < 80; ++i) attributes2 += "E1";
    attributes2 += "\n";
    EXPECT_EQ(dump, row1 + row2 + attributes1 + attributes2);
}

TEST(ScreenDump, NoLinesGivesNothing) {
    EXPECT_EQ(screenDump(TextMemory{}, 0), "");
}

}  // namespace
}  // namespace rumo::platform
