#pragma once
// The player's number: IEEE single precision with the machine's own rules. Operands whose
// exponent field is 0 (zero and the subnormal values) count as zero, results are never
// subnormal, an exact zero is +0, and a result that does not fit raises error 6. Infinities
// and NaNs are never produced; where one is handed in (only through fromBits), comparison
// raises error 5 and arithmetic raises error 6.

#include <compare>
#include <cstdint>

#include "runtime/byte_string.h"

namespace rumo {

class Single {
  public:
    constexpr Single() = default;
    // The conversion from a 16-bit integer is exact. Implicit, so that the player's
    // constants read as numbers: tempo + 5, code >= 33.
    constexpr Single(std::int16_t value)  // NOLINT(google-explicit-constructor)
        : bits_(bitsOfInt16(value)) {}

    static Single fromFloat(float value);
    static constexpr Single fromBits(std::uint32_t bits) {
        Single result;
        result.bits_ = bits;
        return result;
    }

    constexpr std::uint32_t bits() const { return bits_; }
    float toFloat() const;

    friend Single operator+(Single left, Single right);
    friend Single operator-(Single left, Single right);
    friend Single operator/(Single left, Single right);
    Single& operator+=(Single other) { return *this = *this + other; }
    Single& operator-=(Single other) { return *this = *this - other; }

    // Numeric order; +0 equals -0. Raises error 5 for an infinity or NaN operand.
    friend bool operator==(Single left, Single right);
    friend std::strong_ordering operator<=>(Single left, Single right);

  private:
    static constexpr std::uint32_t bitsOfInt16(std::int16_t value) {
        if (value == 0) return 0;
        std::uint32_t sign = value < 0 ? 0x8000'0000u : 0;
        std::uint32_t magnitude = value < 0 ? static_cast<std::uint32_t>(-static_cast<int>(value))
                                            : static_cast<std::uint32_t>(value);
        int highBit = 31;
        while ((magnitude >> highBit) == 0) --highBit;
        // The magnitude has at most 16 bits, so it fits the 23-bit fraction exactly.
        std::uint32_t fraction = (magnitude << (23 - highBit)) & 0x007F'FFFFu;
        std::uint32_t exponent = static_cast<std::uint32_t>(127 + highBit) << 23;
        return sign | exponent | fraction;
    }

    std::uint32_t bits_ = 0;
};

// Floor: the largest integral value not greater than the argument; -0 stays -0.
Single integerPart(Single value);
// Rounded to the nearest integer, ties to the even one; error 6 outside the target's range.
std::int16_t roundToInt16(Single value);
std::int32_t roundToInt32(Single value);
// The remainder of truncating division, with the dividend's sign; error 11 for a divisor 0.
std::int32_t remainder32(std::int32_t dividend, std::int32_t divisor);
// The number's text: a sign byte ("-" or a blank), then at most 7 significant digits in plain
// or exponent form (" 120", " .5", " 1.234568E+07").
ByteString formatNumber(Single value);

}  // namespace rumo
