/*
 * Walks the text one line at a time, narrowing string views instead of copying, and turns each
 * wanted line into a bitmap filed by width. A line that fails a check is dropped and the walk goes
 * on, so bad input costs only its own glyph.
 */
#include "platform/display/unifont.h"

#include <cstdint>
#include <optional>

namespace rumo::platform {
namespace {

// The longest code point a line may give: six hex digits reach beyond U+10FFFF.
constexpr std::size_t kLongestCodePoint = 6;

// Gives -1 for a non-digit, which callers must test before shifting the value in.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<char32_t> codePointOf(std::string_view digits) {
    // Six digits fill at most 24 bits, so the shifts below cannot overflow.
    if (digits.empty() || digits.size() > kLongestCodePoint) return std::nullopt;
    char32_t value = 0;
    for (char c : digits) {
        const int digit = hexValue(c);
        if (digit < 0) return std::nullopt;
        value = value << 4 | static_cast<char32_t>(digit);
    }
    return value;
}

// The glyph of a line's digits: 2 digits a row for a narrow glyph, 4 for a wide one.
std::optional<CellBitmap> glyphOf(std::string_view digits, bool wide) {
    // Indexes without a bounds check: the caller must pass exactly perRow digits for each row.
    const std::size_t perRow = wide ? 4 : 2;
    CellBitmap cell{};
    for (std::size_t y = 0; y < cell.size(); ++y) {
        unsigned value = 0;
        for (std::size_t i = 0; i < perRow; ++i) {
            const int digit = hexValue(digits[y * perRow + i]);
            if (digit < 0) return std::nullopt;
            value = value << 4 | static_cast<unsigned>(digit);
        }
        // A narrow row moves to the top byte: "3C" gives 0x3C00, while a wide "3C00" is stored as
        // it is.
        cell[y] = static_cast<std::uint16_t>(wide ? value : value << 8);
    }
    return cell;
}

}  // namespace

UnifontGlyphs readUnifont(std::string_view text, const std::unordered_set<char32_t>& wanted) {
    UnifontGlyphs glyphs;
    while (!text.empty()) {
        const std::size_t lineEnd = text.find('\n');
        const std::string_view line = text.substr(0, lineEnd);
        // A last line without a newline takes all that remains; npos + 1 would wrap to 0 and the
        // loop would never end.
        text.remove_prefix(lineEnd == std::string_view::npos ? text.size() : lineEnd + 1);

        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::optional<char32_t> codePoint = codePointOf(line.substr(0, colon));
        if (!codePoint || wanted.count(*codePoint) == 0) continue;
        const std::string_view digits = line.substr(colon + 1);
        const bool wide = digits.size() == 64;
        if (!wide && digits.size() != 32) continue;
        if (std::optional<CellBitmap> cell = glyphOf(digits, wide)) {
            (wide ? glyphs.wide : glyphs.narrow)[*codePoint] = *cell;
        }
    }
    return glyphs;
}

}  // namespace rumo::platform
