#pragma once
// The page's font: every glyph of the machine's font as MachineFont put it together from the
// installed fonts, in one compact file made at build time, so that the page draws exactly the
// window's dots without the font packages. The file is "RUMOGLY1", then the 256 single-byte
// glyphs (16 rows of 8 dots, one byte a row), then the 94 x 94 JIS glyphs in row order (16
// rows of 16 dots, two bytes a row, big-endian).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/display/machine_font.h"

namespace rumo::platform {

inline constexpr std::size_t kGlyphTableBytes = 8 + 256 * 16 + 94 * 94 * 32;

std::vector<std::uint8_t> glyphTableBytes(const MachineFont& font);
// The font of a glyph table; nothing when the bytes are not one.
std::optional<MachineFont> machineFontFromGlyphTable(std::span<const std::uint8_t> bytes);

}  // namespace rumo::platform
