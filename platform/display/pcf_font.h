#pragma once
// A bitmap font in the X11 PCF format, as Debian's bitmap font packages install it (once
// un-gzipped): read from its bytes, so that any host can hand them over. Only what a text
// screen needs is kept: each glyph as rows of dots, placed in a cell of 16 rows at the font's
// baseline, looked up by the font's encoding (one byte, or row byte << 8 | cell byte for a
// two-byte set such as JIS X 0208). A damaged font is refused, never read past its end.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "platform/display/cell_bitmap.h"

namespace rumo::platform {

class PcfFont {
  public:
    // The font in `bytes`; nothing, with `error` saying what is wrong, when they are not a
    // PCF font or a table it needs is damaged (a glyph whose box is inside out among them).
    // Glyphs wider or taller than a cell, or whose dots lie outside the bytes, are left out.
    static std::optional<PcfFont> parse(std::span<const std::uint8_t> bytes, std::string& error);

    // The glyph of an encoding, or nothing when the font has none.
    const CellBitmap* glyph(std::uint16_t encoding) const;
    std::size_t glyphCount() const { return glyphs_.size(); }
    // The font's baseline, in dots below the cell's top, as the file gives it: a font made for
    // a 16-dot cell has it within the cell; any other value places glyphs above or below it.
    std::int64_t ascent() const { return ascent_; }

  private:
    std::unordered_map<std::uint16_t, CellBitmap> glyphs_;
    std::int64_t ascent_ = 0;
};

}  // namespace rumo::platform
