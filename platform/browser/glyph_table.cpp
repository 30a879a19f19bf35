/*
 * Writes a MachineFont out as one flat run of bytes and builds a font from such a run. Both
 * directions walk the same order, and nothing in the bytes marks where a glyph begins, so a change
 * to one loop needs the same change in the other and in kGlyphTableBytes.
 */
#include "platform/browser/glyph_table.h"

#include <algorithm>
#include <string_view>

namespace rumo::platform {
namespace {

constexpr std::string_view kMagic = "RUMOGLY1";

}  // namespace

std::vector<std::uint8_t> glyphTableBytes(const MachineFont& font) {
    std::vector<std::uint8_t> bytes(kMagic.begin(), kMagic.end());
    bytes.reserve(kGlyphTableBytes);
    for (int byte = 0; byte < 256; ++byte) {
        for (const std::uint16_t row : font.singleByte(static_cast<std::uint8_t>(byte))) {
            // The eight dots are the high byte of the row, so 0x3C00 is stored as 0x3C and read
            // back as 0x3C00; low bits are not kept.
            bytes.push_back(static_cast<std::uint8_t>(row >> 8));
        }
    }
    for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
        for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
            const MachineFont::Wide wide =
                font.jis(static_cast<std::uint8_t>(j1), static_cast<std::uint8_t>(j2));
            for (const std::uint16_t row : wide.glyph) {
                bytes.push_back(static_cast<std::uint8_t>(row >> 8));
                bytes.push_back(static_cast<std::uint8_t>(row & 0xFF));
            }
        }
    }
    return bytes;
}

std::optional<MachineFont> machineFontFromGlyphTable(std::span<const std::uint8_t> bytes) {
    // The exact size, 8 + 4096 + 282752 = 286856 bytes, is tested first: the comparison and the
    // unchecked reads below rely on it.
    if (bytes.size() != kGlyphTableBytes ||
        !std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) {
        return std::nullopt;
    }
    std::size_t at = kMagic.size();
    std::array<CellBitmap, 256> singleByte{};
    for (CellBitmap& glyph : singleByte) {
        for (std::uint16_t& row : glyph) row = static_cast<std::uint16_t>(bytes[at++] << 8);
    }
    std::vector<CellBitmap> jis(94 * 94);
    for (CellBitmap& glyph : jis) {
        for (std::uint16_t& row : glyph) {
            row = static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
            at += 2;
        }
    }
    return MachineFont(singleByte, std::move(jis));
}

}  // namespace rumo::platform
