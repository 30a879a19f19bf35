#pragma once
// Glyphs from a Unifont hex file (package unifont), read from its text: one glyph a line,
// "XXXX:" (the code point in hexadecimal) and then 32 hex digits for an 8 x 16 glyph or 64
// for a 16 x 16 one. A line of any other shape is skipped.

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/display/cell_bitmap.h"

namespace rumo::platform {

struct UnifontGlyphs {
    // 8 x 16 glyphs, their dots in the top byte of each row.
    std::unordered_map<char32_t, CellBitmap> narrow;
    std::unordered_map<char32_t, CellBitmap> wide;
};

// The glyphs of the code points in `wanted`; a later line for a code point replaces an
// earlier one.
UnifontGlyphs readUnifont(std::string_view text, const std::unordered_set<char32_t>& wanted);

}  // namespace rumo::platform
