// The display's raster: which dots of a cell are lit, in which colour, for each attribute, and
// which rows a frame redraws; the glyphs the machine's font takes from each source. The fonts
// are the installed packages', read as the window reads them.

#include "platform/display/screen_raster.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/host/window/font_files.h"

namespace rumo::platform {
namespace {

const MachineFont& font() {
    static const std::optional<MachineFont> loaded = [] {
        std::string error;
        std::optional<MachineFont> f = loadMachineFont({}, error);
        EXPECT_TRUE(f) << error;
        return f;
    }();
    return *loaded;
}

TextMemory blankMemory() {
    TextMemory memory;
    memory.fill(TextCell{0x20, 0xE1});
    return memory;
}

std::uint32_t rgbValue(const Rgb& rgb) {
    return static_cast<std::uint32_t>(rgb.red) << 16 | static_cast<std::uint32_t>(rgb.green) << 8 |
           rgb.blue;
}

// A dot's colour as 0xRRGGBB, through the palette every presenter uses.
std::uint32_t dot(const ScreenRaster& raster, int cellIndex, int x, int y) {
    const int row = cellIndex / kScreenColumns;
    const int column = cellIndex % kScreenColumns;
    const PaletteIndex index = raster.dots()[static_cast<std::size_t>(
        (row * kCellHeightDots + y) * kScreenWidthDots + column * kCellWidthDots + x)];
    EXPECT_LT(index, kPaletteSize);
    return rgbValue(kPalette[index % kPaletteSize]);
}

bool glyphDot(const CellBitmap& glyph, int x, int y) {
    return ((glyph[static_cast<std::size_t>(y)] >> (15 - x)) & 1) != 0;
}

TEST(Palette, EachAttributesColourBitsGiveItsColour) {
    // Bit 6 red, bit 7 green, bit 5 blue, each full or off; the other bits change nothing.
    struct Case {
        std::uint8_t attribute;
        PaletteIndex index;
        std::uint32_t rgb;
    };
    // clang-format off
    const Case cases[] = {
        {0x01, 0, 0x000000}, {0x41, 1, 0xFF0000}, {0x81, 2, 0x00FF00}, {0xC1, 3, 0xFFFF00},
        {0x21, 4, 0x0000FF}, {0x61, 5, 0xFF00FF}, {0xA1, 6, 0x00FFFF}, {0xE1, 7, 0xFFFFFF},
        {0x1F, 0, 0x000000}, {0xFF, 7, 0xFFFFFF},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(paletteIndex(c.attribute), c.index) << int{c.attribute};
        EXPECT_EQ(rgbValue(kPalette[c.index]), c.rgb) << int{c.attribute};
    }
}

TEST(ScreenRaster, EachAttributeLightsTheDotsTheMachineShows) {
    constexpr std::uint32_t kWhite = 0xFFFFFF;
    constexpr std::uint32_t kCyan = 0x00FFFF;
    struct Case {
        const char* name;
        std::uint8_t attribute;
        RasterFrame frame;
        // The dot at (x, y) of a cell holding 'A': lit in `colour` where `lit` says.
        std::function<bool(bool glyph, int x, int y)> lit;
        std::uint32_t colour;
    };
    // clang-format off
    const Case cases[] = {
        {"white text",        0xE1, {}, [](bool g, int, int) { return g; },              kWhite},
        {"cyan reverse",      0xA5, {}, [](bool g, int, int) { return !g; },             kCyan},
        {"secret",            0xE0, {}, [](bool, int, int) { return false; },            kWhite},
        {"secret reverse",    0xE4, {}, [](bool, int, int) { return true; },             kWhite},
        {"underline",         0xE9, {}, [](bool g, int, int y) { return g || y == 15; }, kWhite},
        {"vertical line",     0xF1, {}, [](bool g, int x, int) { return g || x == 0; },  kWhite},
        {"blink, shown",      0xE3, {25, 0, false, true},  [](bool g, int, int) { return g; },  kWhite},
        {"blink, hidden",     0xE3, {25, 0, false, false}, [](bool, int, int) { return false; }, kWhite},
        {"cursor on it",      0xE1, {25, 0, true, true},   [](bool g, int, int) { return !g; }, kWhite},
    };
    // clang-format on
    const CellBitmap& glyph = font().singleByte('A');
    for (const Case& c : cases) {
        TextMemory memory = blankMemory();
        memory[0] = TextCell{'A', c.attribute};
        ScreenRaster raster(font());
        raster.draw(memory, c.frame);
        for (int y = 0; y < kCellHeightDots; ++y) {
            for (int x = 0; x < kCellWidthDots; ++x) {
                const std::uint32_t expected = c.lit(glyphDot(glyph, x, y), x, y) ? c.colour : 0;
                ASSERT_EQ(dot(raster, 0, x, y), expected) << c.name << " at " << x << "," << y;
            }
        }
    }
}

TEST(ScreenRaster, EachHalfOfADoubleWidthCharacterShowsItsHalfOfTheGlyph) {
    // 日 (JIS 467C): the left cell holds 26h and 7Ch, the right one A6h and 7Ch.
    const MachineFont::Wide wide = font().jis(0x46, 0x7C);
    ASSERT_FALSE(wide.halfWidth);
    TextMemory memory = blankMemory();
    memory[10] = TextCell{0x7C26, 0xE1};
    memory[11] = TextCell{0x7CA6, 0xE1};
    memory[20] = TextCell{0x7CA6, 0xE1};  // a right half whose left half was overwritten
    ScreenRaster raster(font());
    raster.draw(memory, {});
    for (int y = 0; y < kCellHeightDots; ++y) {
        for (int x = 0; x < 16; ++x) {
            const std::uint32_t expected = glyphDot(wide.glyph, x, y) ? 0xFFFFFF : 0;
            ASSERT_EQ(dot(raster, 10 + x / 8, x % 8, y), expected) << x << "," << y;
            if (x >= 8) {
                ASSERT_EQ(dot(raster, 20, x - 8, y), expected) << x << "," << y;
            }
        }
    }
}

TEST(ScreenRaster, OnlyTheRowsThatChangedAreDrawnAgain) {
    TextMemory memory = blankMemory();
    ScreenRaster raster(font());
    ASSERT_TRUE(raster.draw(memory, {}));
    EXPECT_FALSE(raster.draw(memory, {}));
    memory[5 * kScreenColumns + 3] = TextCell{'x', 0xE1};
    memory[7 * kScreenColumns] = TextCell{'y', 0xE1};
    const std::optional<ChangedRows> changed = raster.draw(memory, {});
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->first, 5);
    EXPECT_EQ(changed->last, 7);
    // Twenty lines make a screen 320 dots high.
    EXPECT_TRUE(raster.draw(memory, {20, 0, false, true}));
    EXPECT_EQ(raster.height(), 320);
}

TEST(MachineFont, TheMachinesOwnCellsComeFromItsOwnTableAndTheRestFromTheFonts) {
    // The yen sign at 5Ch and the tilde at 7Eh differ from each other and from a blank.
    EXPECT_NE(font().singleByte(0x5C), font().singleByte(0x7E));
    EXPECT_NE(font().singleByte(0x5C), CellBitmap{});
    // The full block and the lower half block.
    CellBitmap full{};
    full.fill(0xFF00);
    EXPECT_EQ(font().singleByte(0x87), full);
    EXPECT_EQ(font().singleByte(0x83)[7], 0);
    EXPECT_EQ(font().singleByte(0x83)[8], 0xFF00);
    // Row 9 repeats ASCII half-width; row 13's circled one comes from Unifont, not the geta.
    EXPECT_TRUE(font().jis(0x29, 0x41).halfWidth);
    EXPECT_EQ(font().jis(0x29, 0x41).glyph, font().singleByte('A'));
    EXPECT_NE(font().jis(0x2D, 0x21).glyph, font().jis(0x22, 0x2E).glyph);
    // A code no font has shows the geta mark.
    EXPECT_EQ(font().jis(0x7E, 0x7E).glyph, font().jis(0x22, 0x2E).glyph);
}

TEST(MachineFont, RowsNineToElevenRepeatTheSingleByteSetToTheEndOfEachRun) {
    struct Case {
        std::uint8_t j1;
        std::uint8_t j2;
        std::optional<std::uint8_t> byte;  // nothing: no single-byte glyph repeated there
    };
    // clang-format off
    const Case cases[] = {
        {0x29, 0x7E, 0x7E}, {0x2A, 0x21, 0xA1}, {0x2A, 0x5F, 0xDF}, {0x2A, 0x60, std::nullopt},
        {0x2B, 0x21, 0x80}, {0x2B, 0x40, 0x9F}, {0x2B, 0x41, 0xE0}, {0x2B, 0x60, 0xFF},
        {0x2B, 0x61, std::nullopt},
    };
    // clang-format on
    for (const Case& c : cases) {
        const MachineFont::Wide wide = font().jis(c.j1, c.j2);
        EXPECT_EQ(wide.halfWidth, c.byte.has_value()) << int{c.j1} << "," << int{c.j2};
        if (c.byte) {
            EXPECT_EQ(wide.glyph, font().singleByte(*c.byte)) << int{c.j2};
        }
    }
}

}  // namespace
}  // namespace rumo::platform
