#pragma once
// A bitmap font read from an X11 PCF file (gzip-compressed or plain), as Debian's bitmap font
// packages install them. Only what a text screen needs is kept: each glyph as rows of dots,
// placed in a cell of the font's own height at the font's baseline, looked up by the font's
// encoding (one byte, or row byte << 8 | cell byte for a two-byte set such as JIS X 0208).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace rumo::platform {

// One glyph in a cell at most 16 dots wide and 16 high: bit 15 of a row is its leftmost dot.
using CellBitmap = std::array<std::uint16_t, 16>;

class PcfFont {
  public:
    // Reads the font; nothing, with `error` set, when the file is missing or not a PCF font.
    static std::optional<PcfFont> load(const std::string& path, std::string& error);

    // The glyph of an encoding, or nothing when the font has none.
    const CellBitmap* glyph(std::uint16_t encoding) const;
    std::size_t glyphCount() const { return glyphs_.size(); }

  private:
    std::unordered_map<std::uint16_t, CellBitmap> glyphs_;
};

}  // namespace rumo::platform
