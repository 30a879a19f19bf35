#pragma once
// How the cells of the text video memory look in a Unicode terminal: the character each
// cell shows and the number of columns a terminal gives that character. The JIS glyphs are
// CP932's characters (a table generated once and compiled in, so they are the same on every
// host and need no locale) plus the machine's own characters; every function here is safe to
// call from any thread.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/shift_jis.h"
#include "platform/text_screen.h"

namespace rumo::platform {

struct CellGlyph {
    char32_t codePoint = U' ';
    // Columns a terminal draws the character in (1 or 2); may differ from the cell's width.
    int terminalColumns = 1;
    friend bool operator==(const CellGlyph&, const CellGlyph&) = default;
};

// Drawn where a double-width cell holds a code nothing maps (the customary geta mark).
inline constexpr char32_t kDoubleWidthPlaceholder = U'\u3013';
// Drawn where a one-column cell cannot show its character.
inline constexpr char32_t kSingleWidthPlaceholder = U'\uFFFD';

// The machine's double-byte rows 9 to 11 repeat its single-byte set, drawn half-width: row 9
// the ASCII characters, row 10 the half-width katakana, row 11 the single-byte graphics. The
// byte a cell of them shows (row and cell counted from 1), or nothing.
constexpr std::optional<std::uint8_t> halfWidthRowByte(int row, int cell) {
    if (row == 9) return static_cast<std::uint8_t>(0x20 + cell);
    if (row == 10 && cell <= 63) return static_cast<std::uint8_t>(0xA0 + cell);
    if (row == 11 && cell <= 32) return static_cast<std::uint8_t>(0x7F + cell);
    if (row == 11 && cell <= 64) return static_cast<std::uint8_t>(0xDF + cell - 32);
    return std::nullopt;
}

// The glyph of a single-width cell holding the byte.
CellGlyph singleByteGlyph(std::uint8_t byte);
// The glyph of a double-width character with JIS row byte j1 and cell byte j2 (both 21h to
// 7Eh for a real code; anything else gives the placeholder).
CellGlyph jisGlyph(std::uint8_t j1, std::uint8_t j2);

// The glyph a cell shows: for a left half the whole double-width character, for a single
// cell its byte's glyph. A right half shows nothing of its own (its left half draws it).
CellGlyph cellGlyph(const TextCell& cell);
// The first JIS code (in row order) whose glyph is the character, for turning typed text back
// into the machine's codes.
std::optional<shift_jis::JisCode> jisForCodePoint(char32_t codePoint);

void appendUtf8(std::string& out, char32_t codePoint);
// The same into a buffer with room for four bytes; returns the end of what it wrote.
char* putUtf8(char* out, char32_t codePoint);

}  // namespace rumo::platform
