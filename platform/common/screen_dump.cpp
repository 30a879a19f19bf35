#include "platform/common/screen_dump.h"

#include <cassert>

#include "platform/common/cell_glyphs.h"

namespace rumo::platform {
namespace {

void appendTextRow(std::string& out, const TextMemory& memory, int row) {
    const std::size_t first = static_cast<std::size_t>(row * kScreenColumns);
    for (std::size_t column = 0; column < kScreenColumns; ++column) {
        const TextCell& cell = memory[first + column];
        // The left half already wrote the whole double-width character.
        if (column > 0 && isRightHalfOf(memory[first + column - 1], cell)) continue;
        appendUtf8(out, cellGlyph(cell).codePoint);
    }
    out.push_back('\n');
}

void appendAttributeRow(std::string& out, const TextMemory& memory, int row) {
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    const std::size_t first = static_cast<std::size_t>(row * kScreenColumns);
    for (std::size_t column = 0; column < kScreenColumns; ++column) {
        const std::uint8_t attribute = memory[first + column].attribute;
        out.push_back(kHexDigits[attribute >> 4]);
        out.push_back(kHexDigits[attribute & 0x0F]);
    }
    out.push_back('\n');
}

}  // namespace

std::string screenDump(const TextMemory& memory, int lines) {
    assert(lines >= 0 && lines <= kMaxScreenRows);
    std::string out;
    for (int row = 0; row < lines; ++row) appendTextRow(out, memory, row);
    for (int row = 0; row < lines; ++row) appendAttributeRow(out, memory, row);
    return out;
}

}  // namespace rumo::platform
