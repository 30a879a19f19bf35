#pragma once
// The glyphs of the machine's text screen for the window: 8 x 16 dots for a single-width
// cell, 16 x 16 for a double-width character. Letters, digits, kana and kanji come from
// bitmap fonts that Debian packages (read at start from their installed files); the machine's
// own single-byte graphics come from the table in machine_graphics.cpp; what no font has
// falls back to Unifont and then to the geta mark.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/host/window/pcf_font.h"

namespace rumo::platform {

struct MachineFontFiles {
    // 16 x 16 JIS X 0208 font (xfonts-shinonome's gothic).
    std::string kanji = "/usr/share/fonts/X11/misc/shnmk16.pcf.gz";
    // 8 x 16 JIS X 0201 font: the machine's roman letters (yen at 5Ch) and half-width kana.
    std::string halfWidth = "/usr/share/fonts/X11/misc/shnm8x16r.pcf.gz";
    // 8 x 16 ISO 8859-1 font, for the tilde and the backslash of the machine's own set.
    std::string latin = "/usr/share/fonts/X11/misc/shnm8x16a.pcf.gz";
    // Unifont's Japanese hex file (package unifont): the cells the others lack.
    std::string unifont = "/usr/share/unifont/unifont_jp.hex";
};

class MachineFont {
  public:
    // Reads the fonts; nothing, with a message naming the missing package, when one of the
    // required files cannot be read (Unifont is optional).
    static std::optional<MachineFont> load(const MachineFontFiles& files, std::string& error);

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
    std::optional<PcfFont> kanji_;
    std::unordered_map<std::uint32_t, CellBitmap> unifontWide_;
    CellBitmap geta_{};
};

// The machine's own single-byte graphics (80h..9Fh, E0h..FFh, and the cells of 00h..1Fh and
// 7Fh), 8 x 16; nothing for the bytes the fonts supply.
std::optional<CellBitmap> machineGraphicGlyph(std::uint8_t byte);
// Row 12 of the machine's double-byte set: line drawing, 16 x 16.
std::optional<CellBitmap> machineLineDrawingGlyph(int cell);

}  // namespace rumo::platform
