#pragma once
// The facts of the machine's text video memory that the console writes: the colour table,
// the blank cell and the character words of double-width characters.

#include <array>
#include <cstdint>

#include "platform/text_screen.h"

namespace rumo {

namespace attribute_bit {
inline constexpr std::uint8_t kVisible = 0x01;
inline constexpr std::uint8_t kBlink = 0x02;
inline constexpr std::uint8_t kReverse = 0x04;
}  // namespace attribute_bit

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

inline constexpr std::uint8_t kBlankCharacter = 0x20;
inline constexpr std::uint8_t kBlankAttribute = 0xE1;
inline constexpr platform::TextCell kBlankCell{kBlankCharacter, kBlankAttribute};

// The JIS row and cell bytes of a Shift-JIS pair, by the standard conversion; any pair is
// converted, the second byte is not checked.
struct JisCode {
    std::uint8_t j1 = 0;
    std::uint8_t j2 = 0;
};
constexpr JisCode shiftJisToJis(std::uint8_t lead, std::uint8_t trail) {
    const int rowBase = lead <= 0x9F ? 0x70 : 0xB0;
    int j1 = (lead - rowBase) * 2;
    int j2 = 0;
    if (trail < 0x9F) {
        j1 -= 1;
        j2 = trail - 0x1F - (trail >= 0x80 ? 1 : 0);
    } else {
        j2 = trail - 0x7E;
    }
    return {static_cast<std::uint8_t>(j1), static_cast<std::uint8_t>(j2)};
}

// The two character words of a double-width character: the left half holds J1 - 20h, the
// right half the same with bit 7 set; both carry J2 in their high byte.
struct DoubleWidthWords {
    std::uint16_t left = 0;
    std::uint16_t right = 0;
};
constexpr DoubleWidthWords doubleWidthWords(std::uint8_t lead, std::uint8_t trail) {
    const JisCode jis = shiftJisToJis(lead, trail);
    const auto low = static_cast<std::uint8_t>(jis.j1 - 0x20);
    const auto high = static_cast<std::uint16_t>(jis.j2 << 8);
    return {static_cast<std::uint16_t>(high | low), static_cast<std::uint16_t>(high | low | 0x80)};
}

constexpr bool isDoubleWidthHalf(std::uint16_t word) {
    return (word & 0xFF00) != 0;
}
constexpr bool isRightHalf(std::uint16_t word) {
    return isDoubleWidthHalf(word) && (word & 0x80) != 0;
}

}  // namespace rumo
