/*
 * Builds the glyphs of the text screen and answers lookups in them. The first constructor settles
 * the 256 single-byte cells at once and keeps the kanji font and the wide Unifont glyphs, among
 * which jis() chooses at each call. The second takes finished glyphs, and jis() then only indexes
 * them. Both set geta_, which jis() returns for a code out of range or one it finds no glyph for.
 */
#include "platform/display/machine_font.h"

#include <optional>
#include <unordered_set>
#include <utility>

#include "platform/common/cell_glyphs.h"
#include "platform/display/machine_graphics.h"
#include "platform/display/unifont.h"

namespace rumo::platform {
namespace {

constexpr std::uint16_t kGetaJis = 0x222E;

// The machine's single-byte date and time kanji (F1h..F7h: 円 年 月 日 時 分 秒) are the
// full-width glyphs drawn in one column: each pair of dots is merged into one.
constexpr std::array<std::uint16_t, 7> kSmallKanjiJis = {0x315F, 0x472F, 0x376E, 0x467C,
                                                         0x3B7E, 0x4A2C, 0x4943};

// Dot x of the result is set when dot 2x or 2x + 1 of the source is, so thin strokes survive. A
// row of 6000h, dots 1 and 2, gives C000h, dots 0 and 1.
CellBitmap squeezed(const CellBitmap& wide) {
    CellBitmap narrow{};
    for (std::size_t y = 0; y < wide.size(); ++y) {
        std::uint16_t row = 0;
        for (int x = 0; x < 8; ++x) {
            const std::uint16_t pair = static_cast<std::uint16_t>(0xC000u >> (2 * x));
            if ((wide[y] & pair) != 0) row |= static_cast<std::uint16_t>(0x8000u >> x);
        }
        narrow[y] = row;
    }
    return narrow;
}

}  // namespace

MachineFont::MachineFont(PcfFont kanji, const PcfFont& halfWidth, const PcfFont& latin,
                         std::string_view unifontHex)
    : kanji_(std::move(kanji)) {
    // Unifont fills what the others lack: the control pictures, the machine's row 13 and the
    // extension rows beyond JIS X 0208.
    std::unordered_set<char32_t> wanted;
    for (int byte = 0; byte < 0x20; ++byte) {
        wanted.insert(singleByteGlyph(static_cast<std::uint8_t>(byte)).codePoint);
    }
    for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
        for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
            if (kanji_.glyph(static_cast<std::uint16_t>(j1 << 8 | j2)) == nullptr) {
                wanted.insert(jisGlyph(static_cast<std::uint8_t>(j1), static_cast<std::uint8_t>(j2))
                                  .codePoint);
            }
        }
    }
    UnifontGlyphs unifont = readUnifont(unifontHex, wanted);
    unifontWide_ = std::move(unifont.wide);

    if (const CellBitmap* geta = kanji_.glyph(kGetaJis)) geta_ = *geta;
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        CellBitmap& cell = singleByte_[byte];
        // The first source that claims a byte decides its cell. In the tilde and backslash branch
        // and the small kanji branch a missing glyph leaves the cell blank, as no later branch is
        // tried.
        if (std::optional<CellBitmap> own = machineGraphicGlyph(byte)) {
            cell = *own;
        } else if (byte == 0x7E || byte == 0xFC) {
            // The machine draws 7Eh as a tilde and FCh as a backslash.
            if (const CellBitmap* glyph = latin.glyph(byte == 0x7E ? 0x7E : 0x5C)) cell = *glyph;
        } else if (byte >= 0xF1 && byte <= 0xF7) {
            if (const CellBitmap* glyph = kanji_.glyph(kSmallKanjiJis[byte - 0xF1])) {
                cell = squeezed(*glyph);
            }
        } else if (const CellBitmap* glyph = halfWidth.glyph(byte);
                   glyph != nullptr && byte >= 0x20) {
            cell = *glyph;
        } else {
            const auto found = unifont.narrow.find(singleByteGlyph(byte).codePoint);
            if (found != unifont.narrow.end()) cell = found->second;
        }
    }
}

MachineFont::MachineFont(const std::array<CellBitmap, 256>& singleByte,
                         std::vector<CellBitmap> jisGlyphs)
    : singleByte_(singleByte), resolvedJis_(std::move(jisGlyphs)) {
    // Pads a short list with blank glyphs so that each index jis() forms is in range, and leaves
    // the vector non-empty, which is how jis() tells this kind of font.
    resolvedJis_.resize(94 * 94);
    // 222Eh is row 2, cell 14: 1 * 94 + 13 = index 107.
    geta_ = resolvedJis_[static_cast<std::size_t>(((kGetaJis >> 8) - 0x21) * 94 +
                                                  ((kGetaJis & 0xFF) - 0x21))];
}

MachineFont::Wide MachineFont::jis(std::uint8_t j1, std::uint8_t j2) const {
    const int row = j1 - 0x20;
    const int cell = j2 - 0x20;
    if (row < 1 || row > 94 || cell < 1 || cell > 94) return {geta_, false};
    if (!resolvedJis_.empty()) {
        return {resolvedJis_[static_cast<std::size_t>((row - 1) * 94 + cell - 1)],
                halfWidthRowByte(row, cell).has_value()};
    }
    // Tested before the kanji font, so these codes show the machine's single-byte glyph even if
    // the font has one for them.
    if (std::optional<std::uint8_t> byte = halfWidthRowByte(row, cell)) {
        return {singleByte_[*byte], true};
    }
    if (row == 12) {
        if (std::optional<CellBitmap> line = machineLineDrawingGlyph(cell)) return {*line, false};
    }
    if (const CellBitmap* glyph = kanji_.glyph(static_cast<std::uint16_t>(j1 << 8 | j2))) {
        return {*glyph, false};
    }
    // The constructor collected its Unifont characters through this same jisGlyph mapping, so the
    // key looked up here matches the one asked for there.
    const char32_t codePoint = jisGlyph(j1, j2).codePoint;
    if (codePoint == kDoubleWidthPlaceholder) return {geta_, false};
    const auto found = unifontWide_.find(codePoint);
    if (found != unifontWide_.end()) return {found->second, false};
    return {geta_, false};
}

}  // namespace rumo::platform
