#include "platform/common/screen_dump.h"

#include <array>
#include <cassert>

#include "platform/common/cell_glyphs.h"

namespace rumo::platform {
namespace {

void appendTextRow(std::string& out, const TextMemory& memory, int row) {
    const TextCell* cells = memory.data() + static_cast<std::size_t>(row * kScreenColumns);
    // The row's characters gathered first and appended at once, as the attributes are.
    std::array<char, 4 * kScreenColumns + 1> text{};
    char* end = text.data();
    for (std::size_t column = 0; column < kScreenColumns; ++column) {
        // The left half already wrote the whole double-width character.
        if (column > 0 && isRightHalfOf(cells[column - 1], cells[column])) continue;
        end = putUtf8(end, cellGlyph(cells[column]).codePoint);
    }
    *end++ = '\n';
    out.append(text.data(), static_cast<std::size_t>(end - text.data()));
}

void appendAttributeRow(std::string& out, const TextMemory& memory, int row) {
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    const std::size_t first = static_cast<std::size_t>(row * kScreenColumns);
    // The row's digits gathered first and appended at once: the fuzz targets dump the screen
    // at every run, where a string grown a byte at a time was a tenth of the work.
    std::array<char, 2 * kScreenColumns + 1> digits{};
    for (std::size_t column = 0; column < kScreenColumns; ++column) {
        const std::uint8_t attribute = memory[first + column].attribute;
        digits[2 * column] = kHexDigits[attribute >> 4];
        digits[2 * column + 1] = kHexDigits[attribute & 0x0F];
    }
    digits.back() = '\n';
    out.append(digits.data(), digits.size());
}

}  // namespace

std::string screenDump(const TextMemory& memory, int lines) {
    assert(lines >= 0 && lines <= kMaxScreenRows);
    std::string out;
    // The attribute rows' size, and about as much again for the text (more for kanji).
    out.reserve(static_cast<std::size_t>(lines) * (2 * kScreenColumns + 1) * 2);
    for (int row = 0; row < lines; ++row) appendTextRow(out, memory, row);
    for (int row = 0; row < lines; ++row) appendAttributeRow(out, memory, row);
    return out;
}

}  // namespace rumo::platform
