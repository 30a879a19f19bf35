#pragma once
// The colour table: the attribute of the characters the console writes in each colour. The
// cells themselves (the blank cell, the halves of double-width characters) are the video
// memory's, in platform/text_cells.h.

#include <array>
#include <cstdint>

#include "platform/text_cells.h"

namespace rumo {

namespace attribute_bit = platform::attribute_bit;

inline constexpr int kColourCount = 32;

// Colours 0..7 (black, blue, green, cyan, red, magenta, yellow, white); 8..15 add reverse,
// 16..23 blink, 24..31 both.
constexpr std::array<std::uint8_t, kColourCount> makeColourAttributes() {
    constexpr std::array<std::uint8_t, 8> kBase = {0x01, 0x21, 0x81, 0xA1, 0x41, 0x61, 0xC1, 0xE1};
    constexpr std::array<std::uint8_t, 4> kModifier = {
        0, attribute_bit::kReverse, attribute_bit::kBlink,
        attribute_bit::kReverse | attribute_bit::kBlink};
    std::array<std::uint8_t, kColourCount> table{};
    for (int colour = 0; colour < kColourCount; ++colour) {
        table[colour] = static_cast<std::uint8_t>(kBase[colour % 8] | kModifier[colour / 8]);
    }
    return table;
}
inline constexpr std::array<std::uint8_t, kColourCount> kColourAttributes = makeColourAttributes();

}  // namespace rumo
