#pragma once
// One cell of the text video memory: a 16-bit character word and an attribute byte. A
// single-width character is its byte with a high byte of 0. A double-width character takes
// two neighbouring cells whose words both hold J2 in the high byte; the left half holds
// J1 - 20h in the low byte, the right half the same with bit 7 set.

#include <cstdint>

#include "platform/shift_jis.h"

namespace rumo::platform {

// The attribute byte's bits: how the display shows the cell.
namespace attribute_bit {
inline constexpr std::uint8_t kVisible = 0x01;  // clear: a secret cell, its character hidden
inline constexpr std::uint8_t kBlink = 0x02;
inline constexpr std::uint8_t kReverse = 0x04;
inline constexpr std::uint8_t kUnderline = 0x08;
inline constexpr std::uint8_t kVerticalLine = 0x10;
inline constexpr std::uint8_t kBlue = 0x20;
inline constexpr std::uint8_t kRed = 0x40;
inline constexpr std::uint8_t kGreen = 0x80;
}  // namespace attribute_bit

// Clearing and scrolling leave this cell: a blank in white, whatever colour is current.
inline constexpr std::uint8_t kBlankCharacter = 0x20;
inline constexpr std::uint8_t kBlankAttribute = 0xE1;

struct TextCell {
    std::uint16_t character = kBlankCharacter;
    std::uint8_t attribute = kBlankAttribute;

    friend bool operator==(const TextCell&, const TextCell&) = default;
};

inline constexpr TextCell kBlankCell{};

enum class CellHalf { Single, Left, Right };

constexpr CellHalf cellHalf(std::uint16_t word) {
    if ((word & 0xFF00) == 0) return CellHalf::Single;
    return (word & 0x80) != 0 ? CellHalf::Right : CellHalf::Left;
}
constexpr CellHalf cellHalf(const TextCell& cell) {
    return cellHalf(cell.character);
}

struct DoubleWidthWords {
    std::uint16_t left = 0;
    std::uint16_t right = 0;
};
constexpr DoubleWidthWords doubleWidthWords(shift_jis::JisCode jis) {
    const auto low = static_cast<std::uint8_t>(jis.j1 - 0x20);
    const auto high = static_cast<std::uint16_t>(jis.j2 << 8);
    return {static_cast<std::uint16_t>(high | low), static_cast<std::uint16_t>(high | low | 0x80)};
}

// The JIS code a half of a double-width character holds.
constexpr shift_jis::JisCode jisOfHalf(std::uint16_t word) {
    return {static_cast<std::uint8_t>((word & 0x7F) + 0x20), static_cast<std::uint8_t>(word >> 8)};
}

// True when `right` is the right half of the double-width character whose left half is `left`.
constexpr bool isRightHalfOf(const TextCell& left, const TextCell& right) {
    return cellHalf(left) == CellHalf::Left && cellHalf(right) == CellHalf::Right &&
           (right.character & 0xFF7F) == left.character;
}

}  // namespace rumo::platform
