#include "runtime/single.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "runtime/error.h"

namespace rumo {
namespace {

constexpr std::uint32_t kSignBit = 0x8000'0000u;

constexpr std::uint32_t exponentField(Single value) {
    return (value.bits() >> 23) & 0xFFu;
}
constexpr bool countsAsZero(Single value) {
    return exponentField(value) == 0;
}
constexpr bool isInfinityOrNan(Single value) {
    return exponentField(value) == 0xFFu;
}

// The operand's value for arithmetic: zero-like operands become exactly 0.
double operandValue(Single value) {
    if (isInfinityOrNan(value)) raiseError(kOverflow);
    if (countsAsZero(value)) return 0.0;
    return static_cast<double>(value.toFloat());
}

// Rounds an exact-enough result to a Single. Computing a sum or a quotient of two singles in
// double precision and rounding that to single gives the correctly rounded single result,
// because double carries more than twice single's precision plus two bits.
Single fromResult(double result) {
    // A result below the smallest normal value is flushed to +0 whatever its sign. A sum of
    // two singles that small is exact, and a quotient of two singles below 2^-126 lies at
    // least 2^-24 of it below, so neither could have rounded up into the normal range.
    if (std::fabs(result) < 0x1p-126) return Single{};
    float rounded = static_cast<float>(result);
    if (std::isinf(rounded)) raiseError(kOverflow);
    return Single::fromFloat(rounded);
}

// The numbers' order with the machine's rule for zero-like operands.
double comparisonValue(Single value) {
    if (isInfinityOrNan(value)) raiseError(kIllegalFunctionCall);
    if (countsAsZero(value)) return 0.0;
    return static_cast<double>(value.toFloat());
}

double roundedToInteger(Single value) {
    if (isInfinityOrNan(value)) raiseError(kOverflow);
    if (countsAsZero(value)) return 0.0;
    // nearbyint follows the default rounding mode: to nearest, ties to even.
    return std::nearbyint(static_cast<double>(value.toFloat()));
}

// The magnitude as at most 7 significant decimal digits, with trailing zeros dropped.
struct DecimalDigits {
    std::string digits;      // 1 to 7 digits, the first not 0
    int lastDigitPower = 0;  // the power of ten of the last digit
};

DecimalDigits sevenDigits(double magnitude) {
    // The value is first taken to 16 significant digits, then rounded to 7 with a tail of
    // exactly one half rounding up.
    char text[40];
    std::snprintf(text, sizeof text, "%.15e", magnitude);
    std::string sixteen;
    sixteen += text[0];
    sixteen.append(text + 2, 15);
    int firstDigitPower = std::atoi(text + 18);

    std::string digits = sixteen.substr(0, 7);
    if (sixteen[7] >= '5') {
        int index = 6;
        while (index >= 0 && digits[static_cast<std::size_t>(index)] == '9') {
            digits[static_cast<std::size_t>(index)] = '0';
            --index;
        }
        if (index < 0) {
            digits = "1000000";
            ++firstDigitPower;
        } else {
            ++digits[static_cast<std::size_t>(index)];
        }
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    int count = static_cast<int>(digits.size());
    return {digits, firstDigitPower - (count - 1)};
}

std::string plainForm(const DecimalDigits& number) {
    const std::string& digits = number.digits;
    int count = static_cast<int>(digits.size());
    int beforePoint = number.lastDigitPower + count;
    if (beforePoint >= count) {
        return digits + std::string(static_cast<std::size_t>(beforePoint - count), '0');
    }
    if (beforePoint > 0) {
        auto split = static_cast<std::size_t>(beforePoint);
        return digits.substr(0, split) + "." + digits.substr(split);
    }
    return "." + std::string(static_cast<std::size_t>(-beforePoint), '0') + digits;
}

std::string exponentForm(const DecimalDigits& number) {
    const std::string& digits = number.digits;
    std::string text(1, digits[0]);
    if (digits.size() > 1) text += "." + digits.substr(1);
    int power = number.lastDigitPower + static_cast<int>(digits.size()) - 1;
    char exponent[16];
    std::snprintf(exponent, sizeof exponent, "E%c%02d", power < 0 ? '-' : '+', std::abs(power));
    return text + exponent;
}

}  // namespace

// The bits are copied rather than bit_cast: the C++ libraries of some targets (the browser's)
// do not have std::bit_cast yet.
static_assert(sizeof(float) == sizeof(std::uint32_t));

Single Single::fromFloat(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return fromBits(bits);
}

float Single::toFloat() const {
    float value = 0.0f;
    std::memcpy(&value, &bits_, sizeof value);
    return value;
}

Single operator+(Single left, Single right) {
    return fromResult(operandValue(left) + operandValue(right));
}

Single operator-(Single left, Single right) {
    return fromResult(operandValue(left) - operandValue(right));
}

Single operator/(Single left, Single right) {
    double dividend = operandValue(left);
    double divisor = operandValue(right);
    if (divisor == 0.0) raiseError(kDivisionByZero);
    return fromResult(dividend / divisor);
}

bool operator==(Single left, Single right) {
    return comparisonValue(left) == comparisonValue(right);
}

std::strong_ordering operator<=>(Single left, Single right) {
    double a = comparisonValue(left);
    double b = comparisonValue(right);
    if (a < b) return std::strong_ordering::less;
    if (a > b) return std::strong_ordering::greater;
    return std::strong_ordering::equal;
}

Single integerPart(Single value) {
    if (countsAsZero(value)) return Single::fromBits(value.bits() & kSignBit);
    if (isInfinityOrNan(value)) return value;
    return Single::fromFloat(std::floor(value.toFloat()));
}

std::int16_t roundToInt16(Single value) {
    double rounded = roundedToInteger(value);
    if (rounded < std::numeric_limits<std::int16_t>::min() ||
        rounded > std::numeric_limits<std::int16_t>::max()) {
        raiseError(kOverflow);
    }
    return static_cast<std::int16_t>(rounded);
}

std::int32_t roundToInt32(Single value) {
    double rounded = roundedToInteger(value);
    if (rounded < std::numeric_limits<std::int32_t>::min() ||
        rounded > std::numeric_limits<std::int32_t>::max()) {
        raiseError(kOverflow);
    }
    return static_cast<std::int32_t>(rounded);
}

std::int32_t remainder32(std::int32_t dividend, std::int32_t divisor) {
    if (divisor == 0) raiseError(kDivisionByZero);
    // The one quotient that does not fit 32 bits; its remainder is 0.
    if (divisor == -1) return 0;
    return dividend % divisor;
}

ByteString formatNumber(Single value) {
    bool negative = (value.bits() & kSignBit) != 0 && !countsAsZero(value);
    std::string text(1, negative ? '-' : ' ');
    if (countsAsZero(value)) return ByteString{text + "0"};
    if (isInfinityOrNan(value)) {
        // Never produced by the arithmetic; written plainly rather than as a number.
        bool nan = (value.bits() & 0x007F'FFFFu) != 0;
        return ByteString{text + (nan ? "NAN" : "INF")};
    }
    DecimalDigits number = sevenDigits(std::fabs(static_cast<double>(value.toFloat())));
    int count = static_cast<int>(number.digits.size());
    bool plain = std::abs(number.lastDigitPower) <= 7 && number.lastDigitPower + count <= 7;
    return ByteString{text + (plain ? plainForm(number) : exponentForm(number))};
}

}  // namespace rumo
