// The display's font readers, given bytes: a PCF font puts each glyph at its place in the
// cell, in either byte order, and a damaged or hostile font is refused or loses the glyphs it
// damaged, never read past its end (each damaged copy is a buffer of its own, so the address
// sanitizer sees any read beyond it); a Unifont hex text gives the glyphs asked for and skips
// lines of any other shape.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/display/pcf_font.h"
#include "platform/display/unifont.h"
#include "tests/support/pcf_writer.h"

namespace rumo::platform {
namespace {

using rumo::testing::PcfWriter;
using rumo::testing::TestGlyph;

// 'A': a full-width bar on top and a single dot at the left below; 'B' shorter and set one
// dot to the right, standing on the same baseline; '_' reaching below the baseline.
const std::vector<TestGlyph> kGlyphs = {
    {'A', 0, 8, 14, 2, {0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x81}},
    {'B', 1, 6, 4, 0, {0xFC, 0x84, 0x84, 0xFC}},
    {'_', 0, 8, 0, 2, {0xFF, 0x01}},
};

std::vector<std::uint8_t> testFont(bool bigEndian = false, std::uint32_t ascent = 14) {
    return PcfWriter(bigEndian).write(kGlyphs, ascent);
}

TEST(PcfFont, EachGlyphStandsAtItsPlaceInTheCell) {
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "most significant byte first" : "least significant byte first");
        std::string error;
        const std::optional<PcfFont> font = PcfFont::parse(testFont(bigEndian), error);
        ASSERT_TRUE(font) << error;
        EXPECT_EQ(font->glyphCount(), 3u);
        EXPECT_EQ(font->glyph('C'), nullptr);
        const CellBitmap a = {0xFF00, 0x8000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x8100};
        ASSERT_NE(font->glyph('A'), nullptr);
        EXPECT_EQ(*font->glyph('A'), a);
        // Rows 10 to 13, above the baseline at row 14; its 6 dots from the second column.
        const CellBitmap b = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7E00, 0x4200, 0x4200, 0x7E00, 0, 0};
        ASSERT_NE(font->glyph('B'), nullptr);
        EXPECT_EQ(*font->glyph('B'), b);
        const CellBitmap underscore = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF00, 0x0100};
        ASSERT_NE(font->glyph('_'), nullptr);
        EXPECT_EQ(*font->glyph('_'), underscore);
    }
}

void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The fields of the test font's table of contents, and of its tables, that the cases change.
constexpr std::size_t tableEntry(std::size_t table) {
    return 8 + 16 * table;
}
constexpr std::size_t kSizeField = 8;
constexpr std::size_t kOffsetField = 12;
constexpr std::size_t kAccelerators = 0;
constexpr std::size_t kMetrics = 1;
constexpr std::size_t kBitmaps = 2;
constexpr std::size_t kEncodings = 3;

std::size_t tableOffset(const std::vector<std::uint8_t>& bytes, std::size_t table) {
    const std::size_t at = tableEntry(table) + kOffsetField;
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<std::size_t>(bytes[at + 3]) << 24;
}

TEST(PcfFont, ADamagedFontIsRefusedOrLosesTheGlyphsItDamaged) {
    const std::vector<std::uint8_t> good = testFont();
    std::string error;
    const std::optional<PcfFont> whole = PcfFont::parse(good, error);
    ASSERT_TRUE(whole) << error;

    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        // The error, or empty where the font is read without the glyphs in `lost`.
        std::string error;
        std::string lost;
    };
    const std::size_t bitmaps = tableOffset(good, kBitmaps);
    const std::size_t encodings = tableOffset(good, kEncodings);
    const Case cases[] = {
        {"no PCF font", [](auto& b) { b[0] = 'X'; }, "not a PCF font", ""},
        {"too many tables", [](auto& b) { put32(b, 4, 65); }, "damaged table of contents", ""},
        {"tables beyond the end", [](auto& b) { put32(b, 4, 40); }, "damaged table of contents",
         ""},
        {"no metrics", [](auto& b) { put32(b, tableEntry(kMetrics), 1u << 7); },
         "a table of the font is missing", ""},
        // Offsets whose sum with their table's size wraps around a 32-bit size_t.
        {"metrics far away",
         [](auto& b) {
             put32(b, tableEntry(kMetrics) + kOffsetField, 0xFFFFFFF0);
             put32(b, tableEntry(kMetrics) + kSizeField, 0x20);
         },
         "damaged metrics table", ""},
        {"accelerators cut short",
         [](auto& b) { put32(b, tableEntry(kAccelerators) + kSizeField, 10); },
         "damaged accelerator table", ""},
        {"metrics counted beyond the table",
         [&](auto& b) { put32(b, tableOffset(b, kMetrics) + 4, 4); }, "damaged metrics table", ""},
        {"more bitmaps than metrics", [&](auto& b) { put32(b, bitmaps + 4, 4); },
         "bitmaps and metrics disagree", ""},
        {"bitmap table cut short", [](auto& b) { put32(b, tableEntry(kBitmaps) + kSizeField, 20); },
         "damaged bitmap table", ""},
        {"encoding range upside down",
         [&](auto& b) {
             b[encodings + 4] = 0x7F;
             b[encodings + 6] = 0x20;
         },
         "damaged encoding table", ""},
        {"encodings cut short", [](auto& b) { put32(b, tableEntry(kEncodings) + kSizeField, 30); },
         "damaged encoding table", ""},
        // A glyph whose dots lie beyond the bitmap table is left out, the others kept.
        {"glyph beyond the bitmaps", [&](auto& b) { put32(b, bitmaps + 8, 0xFFFFFFF0); }, "", "A"},
        {"glyph data cut short",
         [](auto& b) { put32(b, tableEntry(kBitmaps) + kSizeField, 8 + 12 + 16 + 16 + 3); }, "",
         "B_"},
        {"an encoding pointing past the metrics",
         [&](auto& b) { b[encodings + 14 + 2 * ('A' - 0x20)] = 9; }, "", "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = good;
        c.damage(bytes);
        error.clear();
        const std::optional<PcfFont> font = PcfFont::parse(bytes, error);
        if (!c.error.empty()) {
            EXPECT_FALSE(font);
            EXPECT_EQ(error, c.error);
            continue;
        }
        ASSERT_TRUE(font) << error;
        for (char code : std::string("AB_")) {
            const bool lost = c.lost.find(code) != std::string::npos;
            if (lost) {
                EXPECT_EQ(font->glyph(code), nullptr) << code;
            } else {
                ASSERT_NE(font->glyph(code), nullptr) << code;
                EXPECT_EQ(*font->glyph(code), *whole->glyph(code)) << code;
            }
        }
    }
}

TEST(PcfFont, AFontCutAnywhereIsNeverReadPastItsEnd) {
    const std::vector<std::uint8_t> good = testFont();
    std::string error;
    const std::optional<PcfFont> whole = PcfFont::parse(good, error);
    ASSERT_TRUE(whole) << error;
    for (std::size_t size = 0; size < good.size(); ++size) {
        const std::vector<std::uint8_t> cut(good.begin(),
                                            good.begin() + static_cast<std::ptrdiff_t>(size));
        const std::optional<PcfFont> font = PcfFont::parse(cut, error);
        if (!font) continue;
        // What is read of a cut font is what the whole font holds.
        for (char code : std::string("AB_")) {
            if (const CellBitmap* glyph = font->glyph(code)) {
                EXPECT_EQ(*glyph, *whole->glyph(code)) << size << " bytes, " << code;
            }
        }
    }
}

TEST(PcfFont, AnAscentOfAnyValuePlacesNoDotOutsideTheCell) {
    struct Case {
        std::uint32_t ascent;
        CellBitmap a;
    };
    // The font's baseline far below or above the cell; at -1 only the last row of 'A' (its
    // dot at each side) is left, in the cell's first row.
    const Case cases[] = {
        {100, {}},
        {0x7FFFFFFF, {}},
        {0x80000000, {}},
        {0xFFFFFFFF, {0x8100}},
    };
    for (const Case& c : cases) {
        std::string error;
        const std::optional<PcfFont> font = PcfFont::parse(testFont(false, c.ascent), error);
        ASSERT_TRUE(font) << c.ascent << ": " << error;
        ASSERT_NE(font->glyph('A'), nullptr);
        EXPECT_EQ(*font->glyph('A'), c.a) << c.ascent;
    }
}

TEST(Unifont, TheGlyphsAskedForComeFromLinesOfTheirShape) {
    const std::string narrowA = "00FF818181818181818181818181FF00";
    const std::string wideDigits(64, 'F');
    const std::string text = "0041:" + narrowA + "\n" +     // narrow
                             "4E00:" + wideDigits + "\n" +  // wide
                             "0042:" + narrowA + "\r\n" +   // a stray CR: not a glyph's length
                             "zz:" + narrowA + "\n" +       // no code point
                             ":" + narrowA + "\n" +         // none at all
                             "1000041:" + narrowA + "\n" +  // seven digits
                             "0043:" + narrowA.substr(1) + "g\n" +        // not a hex digit
                             "0044:" + narrowA + "\n" +                   // not asked for
                             "0045:00ff818181818181818181818181ff00\n" +  // small letters
                             "0041:" + std::string(32, '0');              // replaces, no newline
    const UnifontGlyphs glyphs = readUnifont(text, {U'A', U'B', U'C', U'E', U'\u4E00'});
    ASSERT_EQ(narrowA.size(), 32u);
    EXPECT_EQ(glyphs.narrow.size(), 2u);
    ASSERT_EQ(glyphs.narrow.count(U'A'), 1u);
    EXPECT_EQ(glyphs.narrow.at(U'A'), CellBitmap{});
    ASSERT_EQ(glyphs.narrow.count(U'E'), 1u);
    const CellBitmap framed = {0x0000, 0xFF00, 0x8100, 0x8100, 0x8100, 0x8100, 0x8100, 0x8100,
                               0x8100, 0x8100, 0x8100, 0x8100, 0x8100, 0x8100, 0xFF00, 0x0000};
    EXPECT_EQ(glyphs.narrow.at(U'E'), framed);
    ASSERT_EQ(glyphs.wide.size(), 1u);
    CellBitmap full{};
    full.fill(0xFFFF);
    EXPECT_EQ(glyphs.wide.at(U'\u4E00'), full);
}

}  // namespace
}  // namespace rumo::platform
