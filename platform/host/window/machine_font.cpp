/*
 * Builds the glyphs of the text screen once, at load, and then hands them out from memory without
 * touching a file again. The three PCF fonts are read first, because what the kanji font lacks
 * decides which code points are kept from Unifont's large hex file. Single-byte cells are settled
 * for all 256 bytes into one table, while double-width characters are looked up at each call,
 * through a chain of sources that ends at the geta mark. The rows that repeat the single-byte set
 * take their glyphs from that same table, so both forms look alike.
 */
#include "platform/host/window/machine_font.h"

#include <fstream>
#include <set>
#include <unordered_set>

#include "platform/common/cell_glyphs.h"

namespace rumo::platform {
namespace {

// Row 2, cell 14 of JIS X 0208. If the kanji font lacks it, the fallback glyph stays blank.
constexpr std::uint16_t kGetaJis = 0x222E;

// The machine's single-byte date and time kanji (F1h..F7h: 円 年 月 日 時 分 秒) are the
// full-width glyphs drawn in one column: each pair of dots is merged into one.
constexpr std::array<std::uint16_t, 7> kSmallKanjiJis = {0x315F, 0x472F, 0x376E, 0x467C,
                                                         0x3B7E, 0x4A2C, 0x4943};

// The result lies in the top 8 bits of each row, as single-width cells need. A column is set when
// either dot of its pair is, so strokes one dot wide survive: for x = 3 the mask is 0300h and the
// dot set is 1000h.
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

// The byte a cell of the machine's rows 9 to 11 repeats (they show the single-byte set
// half-width), or nothing.
std::optional<std::uint8_t> halfWidthRowByte(int row, int cell) {
    // Cells 1 to 94 give 21h to 7Eh.
    if (row == 9) return static_cast<std::uint8_t>(0x20 + cell);
    // Cells 1 to 63 give A1h to DFh, the half-width kana.
    if (row == 10 && cell <= 63) return static_cast<std::uint8_t>(0xA0 + cell);
    // Row 11 joins two separate byte ranges: cells 1 to 32 give 80h to 9Fh, and cells 33 to 64 go
    // on at E0h to FFh.
    if (row == 11 && cell <= 32) return static_cast<std::uint8_t>(0x7F + cell);
    if (row == 11 && cell <= 64) return static_cast<std::uint8_t>(0xDF + cell - 32);
    return std::nullopt;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Unifont's hex format: "XXXX:" and 32 (8 x 16) or 64 (16 x 16) hex digits a line. Only the
// code points asked for are kept.
void readUnifont(const std::string& path, const std::unordered_set<char32_t>& wanted,
                 std::unordered_map<std::uint32_t, CellBitmap>& narrow,
                 std::unordered_map<std::uint32_t, CellBitmap>& wide) {
    // A file that cannot be opened yields no lines, so both maps stay empty and loading goes on.
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos || colon > 6) continue;
        const char32_t codePoint =
            static_cast<char32_t>(std::stoul(line.substr(0, colon), nullptr, 16));
        // Tested before the digits are parsed, so that unwanted lines cost little.
        if (wanted.count(codePoint) == 0) continue;
        const std::string_view digits(line.data() + colon + 1, line.size() - colon - 1);
        const bool isWide = digits.size() == 64;
        if (!isWide && digits.size() != 32) continue;
        const std::size_t perRow = isWide ? 4 : 2;
        CellBitmap cell{};
        bool ok = true;
        for (std::size_t y = 0; y < 16 && ok; ++y) {
            unsigned value = 0;
            for (std::size_t i = 0; i < perRow; ++i) {
                const int digit = hexValue(digits[y * perRow + i]);
                ok = ok && digit >= 0;
                value = value << 4 | static_cast<unsigned>(digit < 0 ? 0 : digit);
            }
            // Two digits fill only 8 bits, so a narrow row moves to the top byte: "18" becomes
            // 1800h.
            cell[y] = static_cast<std::uint16_t>(isWide ? value : value << 8);
        }
        // One bad digit drops the whole glyph rather than leaving a damaged one.
        if (ok) (isWide ? wide : narrow)[codePoint] = cell;
    }
}

}  // namespace

std::optional<MachineFont> MachineFont::load(const MachineFontFiles& files, std::string& error) {
    auto missing = [&](const std::string& why) {
        error = "--window needs the bitmap fonts of the package xfonts-shinonome (" + why +
                "); install it with: apt-get install xfonts-shinonome";
        return std::nullopt;
    };
    MachineFont font;
    std::string why;
    font.kanji_ = PcfFont::load(files.kanji, why);
    if (!font.kanji_) return missing(why);
    const std::optional<PcfFont> half = PcfFont::load(files.halfWidth, why);
    if (!half) return missing(why);
    const std::optional<PcfFont> latin = PcfFont::load(files.latin, why);
    if (!latin) return missing(why);

    // Unifont fills what the others lack: the control pictures, the machine's row 13 and the
    // extension rows beyond JIS X 0208.
    std::unordered_set<char32_t> wanted;
    for (int byte = 0; byte < 0x20; ++byte) {
        wanted.insert(singleByteGlyph(static_cast<std::uint8_t>(byte)).codePoint);
    }
    for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
        for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
            // Only the gaps of the kanji font are asked for, since jis() tries that font before
            // Unifont.
            if (font.kanji_->glyph(static_cast<std::uint16_t>(j1 << 8 | j2)) == nullptr) {
                wanted.insert(jisGlyph(static_cast<std::uint8_t>(j1), static_cast<std::uint8_t>(j2))
                                  .codePoint);
            }
        }
    }
    // The narrow glyphs serve only to fill the table below; the wide ones are kept in the font for
    // jis().
    std::unordered_map<std::uint32_t, CellBitmap> unifontNarrow;
    readUnifont(files.unifont, wanted, unifontNarrow, font.unifontWide_);

    if (const CellBitmap* geta = font.kanji_->glyph(kGetaJis)) font.geta_ = *geta;
    // The first branch that matches a byte decides its cell. The tilde, backslash and small kanji
    // branches have no further fallback: if their font lacks the glyph, the cell stays blank.
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        CellBitmap& cell = font.singleByte_[byte];
        if (std::optional<CellBitmap> own = machineGraphicGlyph(byte)) {
            cell = *own;
        } else if (byte == 0x7E || byte == 0xFC) {
            // The machine draws 7Eh as a tilde and FCh as a backslash.
            if (const CellBitmap* glyph = latin->glyph(byte == 0x7E ? 0x7E : 0x5C)) cell = *glyph;
        } else if (byte >= 0xF1 && byte <= 0xF7) {
            // F3h, for example, takes index 2, which is 376Eh.
            if (const CellBitmap* glyph = font.kanji_->glyph(kSmallKanjiJis[byte - 0xF1])) {
                cell = squeezed(*glyph);
            }
        } else if (const CellBitmap* glyph = half->glyph(byte); glyph != nullptr && byte >= 0x20) {
            cell = *glyph;
        } else {
            // Reached by control bytes without a graphic of the machine's own, even if the
            // half-width font has a glyph for them, and by higher bytes that font lacks. Only code
            // points collected in the wanted set can be found here.
            const auto found = unifontNarrow.find(singleByteGlyph(byte).codePoint);
            if (found != unifontNarrow.end()) cell = found->second;
        }
    }
    return font;
}

MachineFont::Wide MachineFont::jis(std::uint8_t j1, std::uint8_t j2) const {
    const int row = j1 - 0x20;
    const int cell = j2 - 0x20;
    // Bytes outside 21h to 7Eh are answered with the geta mark, so a caller need not check them
    // first.
    if (row < 1 || row > 94 || cell < 1 || cell > 94) return {geta_, false};
    // Comes before the kanji font, whose own glyphs in these rows would otherwise be shown.
    if (std::optional<std::uint8_t> byte = halfWidthRowByte(row, cell)) {
        return {singleByte_[*byte], true};
    }
    if (row == 12) {
        // A cell without a line drawing falls through to the fonts.
        if (std::optional<CellBitmap> line = machineLineDrawingGlyph(cell)) return {*line, false};
    }
    if (const CellBitmap* glyph = kanji_->glyph(static_cast<std::uint16_t>(j1 << 8 | j2))) {
        return {*glyph, false};
    }
    const char32_t codePoint = jisGlyph(j1, j2).codePoint;
    if (codePoint == kDoubleWidthPlaceholder) return {geta_, false};
    const auto found = unifontWide_.find(codePoint);
    if (found != unifontWide_.end()) return {found->second, false};
    return {geta_, false};
}

}  // namespace rumo::platform
