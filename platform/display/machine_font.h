#pragma once
// The glyphs of the machine's text screen: 8 x 16 dots for a single-width cell, 16 x 16 for a
// double-width character, put together from fonts that are handed over already read. Letters,
// digits, kana and kanji come from bitmap fonts in the JIS encodings the text video memory
// holds; the machine's own single-byte graphics and line drawing from its own table
// (machine_graphics.h); what those lack from Unifont's glyphs, and what nothing has shows the
// geta mark.

#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/display/cell_bitmap.h"
#include "platform/display/pcf_font.h"

namespace rumo::platform {

class MachineFont {
  public:
    // `kanji`: a 16 x 16 JIS X 0208 font; `halfWidth`: an 8 x 16 JIS X 0201 font (the
    // machine's roman letters, the yen sign at 5Ch, the half-width kana); `latin`: an 8 x 16
    // ISO 8859-1 font, for the tilde and the backslash of the machine's own set; `unifontHex`:
    // the text of a Unifont hex file with its Japanese glyphs, or nothing.
    MachineFont(PcfFont kanji, const PcfFont& halfWidth, const PcfFont& latin,
                std::string_view unifontHex);
    // A font put together already: the glyphs another MachineFont gave, singleByte() for each
    // byte and jis() for each of the 94 x 94 codes in row order (the page's glyph table,
    // made at build time from the installed fonts).
    MachineFont(const std::array<CellBitmap, 256>& singleByte, std::vector<CellBitmap> jisGlyphs);

    // A single-width cell's glyph: the top 8 bits of each row.
    const CellBitmap& singleByte(std::uint8_t byte) const { return singleByte_[byte]; }
    // A double-width character by its JIS row and cell bytes (21h..7Eh); `halfWidth` is set
    // for the machine's rows that show a single-width glyph in the left cell only.
    struct Wide {
        CellBitmap glyph{};
        bool halfWidth = false;
    };
    Wide jis(std::uint8_t j1, std::uint8_t j2) const;

  private:
    std::array<CellBitmap, 256> singleByte_{};
    PcfFont kanji_;
    // The glyphs of a font put together already, by code (empty for one read from fonts).
    std::vector<CellBitmap> resolvedJis_;
    std::unordered_map<char32_t, CellBitmap> unifontWide_;
    CellBitmap geta_{};
};

}  // namespace rumo::platform
