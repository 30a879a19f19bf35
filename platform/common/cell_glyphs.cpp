/*
 * Maps the machine's character codes to Unicode characters with their terminal widths, and back
 * again. Single bytes use a table computed at compile time; double-byte codes try the machine's
 * own rows first and then the included JIS table. The reverse map is built from that same JIS
 * table on its first use and only read afterwards. The UTF-8 functions at the end encode the
 * resulting characters.
 */
#include "platform/common/cell_glyphs.h"

#include <array>
#include <unordered_map>

namespace rumo::platform {
namespace {

// A row has one cell for each code from 21h to 7Eh, which makes 94.
constexpr int kJisSide = 94;
constexpr std::uint8_t kJisFirst = 0x21;
constexpr std::uint8_t kJisLast = 0x7E;

// The machine's graphics among the single bytes, from 80h to 9Fh and from E0h to FFh.
// Blanks stand where the character generator draws nothing useful.
constexpr std::array<char32_t, 32> kGraphics80 = {
    U'\u2581', U'\u2582', U'\u2583', U'\u2584', U'\u2585', U'\u2586', U'\u2587', U'\u2588',
    U'\u258F', U'\u258E', U'\u258D', U'\u258C', U'\u258B', U'\u258A', U'\u2589', U'┼',
    U'┴',      U'┬',      U'┤',      U'├',      U'▔',      U'─',      U'│',      U'▕',
    U'┌',      U'┐',      U'└',      U'┘',      U'╭',      U'╮',      U'╰',      U'╯',
};
constexpr std::array<char32_t, 32> kGraphicsE0 = {
    U'═',  U'╞',  U'╪', U'╡', U'◢', U'◣', U'◥',  U'◤',  U'♠',  U'♥',  U'♦',
    U'♣',  U'●',  U'○', U'╱', U'╲', U'╳', U'円', U'年', U'月', U'日', U'時',
    U'分', U'秒', U' ', U' ', U' ', U' ', U'\\', U' ',  U' ',  U' ',
};

// The tests run in rising order and each relies on those before it. A0h has to be taken out first,
// or the katakana formula would give it the character before U+FF61. As an example, B1h gives
// U+FF61 + 10h = U+FF71.
constexpr char32_t singleByteCodePoint(std::uint8_t byte) {
    if (byte == 0x00 || byte == 0x7F || byte == 0xA0) return U' ';
    if (byte <= 0x1B) return U'\u2400' + byte;  // the control pictures
    if (byte <= 0x1F) return std::array{U'→', U'←', U'↑', U'↓'}[byte - 0x1C];
    if (byte == 0x5C) return U'\u00A5';  // the machine's yen sign
    if (byte < 0x7F) return byte;
    if (byte < 0xA0) return kGraphics80[byte - 0x80];
    if (byte < 0xE0) return U'\uFF61' + (byte - 0xA1);  // half-width katakana
    return kGraphicsE0[byte - 0xE0];
}

constexpr std::array<CellGlyph, 256> makeSingleByteTable() {
    std::array<CellGlyph, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        const char32_t codePoint = singleByteCodePoint(static_cast<std::uint8_t>(byte));
        // Only the date and time kanji (F1h-F7h) are wide in Unicode.
        const bool wide = byte >= 0xF1 && byte <= 0xF7;
        table[byte] = CellGlyph{codePoint, wide ? 2 : 1};
    }
    return table;
}
constexpr std::array<CellGlyph, 256> kSingleByteTable = makeSingleByteTable();

// The machine's own double-byte rows, which no converter knows: rows 9 to 11 repeat the
// single-byte set, and row 12 holds line drawing, shown here with the box-drawing block.
std::optional<CellGlyph> machineRowGlyph(int row, int cell) {
    if (const std::optional<std::uint8_t> byte = halfWidthRowByte(row, cell)) {
        return kSingleByteTable[*byte];
    }
    // Cell 1 gives U+2500 and cell 79 gives U+254E. These count as one terminal column although
    // the machine's cell is double-width.
    if (row == 12 && cell <= 79) return CellGlyph{U'\u2500' + static_cast<char32_t>(cell - 1), 1};
    return std::nullopt;
}

// What CP932 and a UTF-8 terminal make of each JIS code.
struct JisCharacter {
    char32_t codePoint = 0;  // 0: CP932 has no character here
    std::uint8_t columns = 0;
};
#include "platform/common/jis_glyphs.inc"

// Rows and cells count from 1 while the table is flat and counts from 0, so row 2, cell 1 is entry
// 94. Both must lie within 1 to 94; jisGlyph checks this before it calls.
constexpr CellGlyph tableGlyph(int row, int cell) {
    const JisCharacter& character =
        kJisCharacters[static_cast<std::size_t>((row - 1) * kJisSide + cell - 1)];
    if (character.codePoint == 0) return CellGlyph{kDoubleWidthPlaceholder, 2};
    return CellGlyph{character.codePoint, character.columns};
}

// The way back from a character to the machine's code, built once from the same table.
const std::unordered_map<char32_t, shift_jis::JisCode>& codesByCodePoint() {
    // The language runs a local static's initializer once even when several threads arrive
    // together, so the lookups need no lock.
    static const auto codes = [] {
        std::unordered_map<char32_t, shift_jis::JisCode> map;
        for (int row = 1; row <= kJisSide; ++row) {
            for (int cell = 1; cell <= kJisSide; ++cell) {
                // jisGlyph shows the machine's own glyph at these positions, not the table's.
                // Entering the table's character would lead back to a code that displays as
                // something else.
                if (machineRowGlyph(row, cell)) continue;
                const JisCharacter& character =
                    kJisCharacters[static_cast<std::size_t>((row - 1) * kJisSide + cell - 1)];
                if (character.codePoint == 0) continue;
                // An existing entry is kept, so a character found at several codes maps to the one
                // with the lowest row and cell. Adding 20h turns the position into code bytes: row
                // 16, cell 1 becomes 30h 21h.
                map.try_emplace(character.codePoint,
                                shift_jis::JisCode{static_cast<std::uint8_t>(row + 0x20),
                                                   static_cast<std::uint8_t>(cell + 0x20)});
            }
        }
        return map;
    }();
    return codes;
}

}  // namespace

CellGlyph singleByteGlyph(std::uint8_t byte) {
    return kSingleByteTable[byte];
}

// The range check comes before the subtraction, since the row and cell it gives index the table
// directly.
CellGlyph jisGlyph(std::uint8_t j1, std::uint8_t j2) {
    if (j1 < kJisFirst || j1 > kJisLast || j2 < kJisFirst || j2 > kJisLast) {
        return CellGlyph{kDoubleWidthPlaceholder, 2};
    }
    const int row = j1 - 0x20;
    const int cell = j2 - 0x20;
    if (auto own = machineRowGlyph(row, cell)) return *own;
    return tableGlyph(row, cell);
}

// Both halves of a double-width character are stored as cells, but only the left one returns the
// character. The right half gives a one-column blank, so a caller drawing cell by cell has to skip
// it after a wide glyph.
CellGlyph cellGlyph(const TextCell& cell) {
    switch (cellHalf(cell)) {
        case CellHalf::Single:
            return singleByteGlyph(static_cast<std::uint8_t>(cell.character));
        case CellHalf::Left: {
            const shift_jis::JisCode jis = jisOfHalf(cell.character);
            return jisGlyph(jis.j1, jis.j2);
        }
        case CellHalf::Right:
            break;
    }
    return CellGlyph{U' ', 1};
}

// Characters that only the machine's own rows show may be missing here, because the map leaves
// those rows out.
std::optional<shift_jis::JisCode> jisForCodePoint(char32_t codePoint) {
    const auto& codes = codesByCodePoint();
    const auto found = codes.find(codePoint);
    if (found == codes.end()) return std::nullopt;
    return found->second;
}

void appendUtf8(std::string& out, char32_t codePoint) {
    char bytes[4];
    const char* end = putUtf8(bytes, codePoint);
    for (const char* at = bytes; at != end; ++at) out.push_back(*at);
}

// The first byte carries the length and the top bits, and each later byte carries six more bits.
// U+3042 becomes E3 81 82. Nothing is terminated with a zero, so the returned end is the only mark
// of the length.
char* putUtf8(char* out, char32_t codePoint) {
    auto put = [&out](unsigned value) { *out++ = static_cast<char>(value); };
    if (codePoint < 0x80) {
        put(codePoint);
    } else if (codePoint < 0x800) {
        put(0xC0 | codePoint >> 6);
        put(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        put(0xE0 | codePoint >> 12);
        put(0x80 | (codePoint >> 6 & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    } else {
        put(0xF0 | codePoint >> 18);
        put(0x80 | (codePoint >> 12 & 0x3F));
        put(0x80 | (codePoint >> 6 & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    }
    return out;
}

}  // namespace rumo::platform
