#include "platform/common/cell_glyphs.h"

#include <iconv.h>
#include <locale.h>

#include <array>
#include <cwchar>
#include <unordered_map>

namespace rumo::platform {
namespace {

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

// The machine's own double-byte rows, which no converter knows: row 9 repeats the ASCII
// characters, row 10 the half-width katakana, row 11 the single-byte graphics, all drawn
// half-width; row 12 holds line drawing, shown here with the box-drawing block.
std::optional<CellGlyph> machineRowGlyph(int row, int cell) {
    switch (row) {
        case 9:
            return kSingleByteTable[static_cast<std::size_t>(0x20 + cell)];
        case 10:
            if (cell <= 63) return kSingleByteTable[static_cast<std::size_t>(0xA0 + cell)];
            return std::nullopt;
        case 11:
            if (cell <= 32) return kSingleByteTable[static_cast<std::size_t>(0x7F + cell)];
            if (cell <= 64) return kSingleByteTable[static_cast<std::size_t>(0xDF + cell - 32)];
            return std::nullopt;
        case 12:
            if (cell <= 79) return CellGlyph{U'\u2500' + static_cast<char32_t>(cell - 1), 1};
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

struct JisTable {
    std::array<CellGlyph, kJisSide * kJisSide> glyphs{};
    std::unordered_map<char32_t, std::uint16_t> codesByCodePoint;
};

std::optional<char32_t> decodeCp932(iconv_t converter, std::uint16_t shiftJis) {
    char in[2] = {static_cast<char>(shiftJis >> 8), static_cast<char>(shiftJis & 0xFF)};
    unsigned char out[8] = {};
    char* inPtr = in;
    char* outPtr = reinterpret_cast<char*>(out);
    std::size_t inLeft = sizeof in;
    std::size_t outLeft = sizeof out;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) ||
        inLeft != 0 || outLeft != 4) {
        return std::nullopt;
    }
    return static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
}

// Column widths as a UTF-8 terminal sees them; the locale is switched for this thread only.
int terminalColumnsOf(char32_t codePoint, locale_t utf8) {
    const locale_t previous = uselocale(utf8);
    const int columns = wcwidth(static_cast<wchar_t>(codePoint));
    uselocale(previous);
    return columns;
}

JisTable fillJisTable() {
    JisTable table;
    iconv_t converter = iconv_open("UTF-32LE", "CP932");
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    for (int row = 1; row <= kJisSide; ++row) {
        for (int cell = 1; cell <= kJisSide; ++cell) {
            CellGlyph& glyph =
                table.glyphs[static_cast<std::size_t>((row - 1) * kJisSide + cell - 1)];
            glyph = CellGlyph{kDoubleWidthPlaceholder, 2};
            if (auto own = machineRowGlyph(row, cell)) {
                glyph = *own;
                continue;
            }
            if (converter == reinterpret_cast<iconv_t>(-1)) continue;
            const auto j1 = static_cast<std::uint8_t>(row + 0x20);
            const auto j2 = static_cast<std::uint8_t>(cell + 0x20);
            const auto codePoint = decodeCp932(converter, jisToShiftJis(j1, j2));
            if (!codePoint) continue;
            const int columns = utf8 ? terminalColumnsOf(*codePoint, utf8) : 2;
            if (columns < 1) continue;
            glyph = CellGlyph{*codePoint, columns > 2 ? 2 : columns};
            table.codesByCodePoint.try_emplace(*codePoint,
                                               static_cast<std::uint16_t>(j1 << 8 | j2));
        }
    }
    if (utf8) freelocale(utf8);
    if (converter != reinterpret_cast<iconv_t>(-1)) iconv_close(converter);
    return table;
}

const JisTable& jisTable() {
    static const JisTable table = fillJisTable();
    return table;
}

}  // namespace

bool isShiftJisLeadByte(std::uint8_t byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

std::uint16_t shiftJisToJis(std::uint8_t lead, std::uint8_t trail) {
    int j1 = (lead <= 0x9F ? lead - 0x70 : lead - 0xB0) * 2;
    int j2 = trail;
    if (trail >= 0x9F) {
        j2 -= 0x7E;
    } else {
        j1 -= 1;
        j2 -= trail >= 0x80 ? 0x20 : 0x1F;
    }
    return static_cast<std::uint16_t>((j1 & 0xFF) << 8 | (j2 & 0xFF));
}

std::uint16_t jisToShiftJis(std::uint8_t j1, std::uint8_t j2) {
    int lead = (j1 - 0x21) / 2 + 0x81;
    if (lead > 0x9F) lead += 0x40;
    int trail = 0;
    if (j1 % 2 == 1) {
        trail = j2 + 0x1F + (j2 >= 0x60 ? 1 : 0);
    } else {
        trail = j2 + 0x7E;
    }
    return static_cast<std::uint16_t>((lead & 0xFF) << 8 | (trail & 0xFF));
}

CellGlyph singleByteGlyph(std::uint8_t byte) {
    return kSingleByteTable[byte];
}

CellGlyph jisGlyph(std::uint8_t j1, std::uint8_t j2) {
    if (j1 < kJisFirst || j1 > kJisLast || j2 < kJisFirst || j2 > kJisLast) {
        return CellGlyph{kDoubleWidthPlaceholder, 2};
    }
    return jisTable()
        .glyphs[static_cast<std::size_t>((j1 - kJisFirst) * kJisSide + j2 - kJisFirst)];
}

CellHalf cellHalf(const TextCell& cell) {
    if ((cell.character >> 8) == 0) return CellHalf::Single;
    return (cell.character & 0x80) != 0 ? CellHalf::Right : CellHalf::Left;
}

CellGlyph cellGlyph(const TextCell& cell) {
    switch (cellHalf(cell)) {
        case CellHalf::Single:
            return singleByteGlyph(static_cast<std::uint8_t>(cell.character));
        case CellHalf::Left:
            return jisGlyph(static_cast<std::uint8_t>((cell.character & 0x7F) + 0x20),
                            static_cast<std::uint8_t>(cell.character >> 8));
        case CellHalf::Right:
            break;
    }
    return CellGlyph{U' ', 1};
}

bool isRightHalfOf(const TextCell& left, const TextCell& right) {
    return cellHalf(left) == CellHalf::Left && cellHalf(right) == CellHalf::Right &&
           (right.character & 0xFF7F) == left.character;
}

std::optional<std::uint16_t> jisForCodePoint(char32_t codePoint) {
    const auto& codes = jisTable().codesByCodePoint;
    const auto found = codes.find(codePoint);
    if (found == codes.end()) return std::nullopt;
    return found->second;
}

void appendUtf8(std::string& out, char32_t codePoint) {
    auto put = [&out](unsigned value) { out.push_back(static_cast<char>(value)); };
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
}

}  // namespace rumo::platform
