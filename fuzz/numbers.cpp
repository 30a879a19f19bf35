// The Single operations and formatNumber against a reference computed independently: the
// host's float arithmetic (IEEE round to nearest, ties to even) with the machine's zero rules
// laid over it, and the number's text re-derived from a 16-digit decimal form of the value.
//
// Input: two 32-bit patterns (the operands) and two 32-bit integers (the remainder's).
// Infinities and NaNs are only checked where their handling is fixed: comparison.

#include <cfloat>
#include <cmath>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "fuzz/fuzz_support.h"
#include "runtime/error.h"
#include "runtime/single.h"

namespace {

using namespace rumo;
using fuzz::require;

std::uint32_t word(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

float floatOf(std::uint32_t bits) {
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint32_t bitsOf(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

bool special(std::uint32_t bits) {
    return (bits & 0x7F80'0000u) == 0x7F80'0000u;
}
bool countsAsZero(std::uint32_t bits) {
    return (bits & 0x7F80'0000u) == 0;
}

// The value an operand stands for: zero and the subnormal values are zero.
float operandValue(std::uint32_t bits) {
    return countsAsZero(bits) ? 0.0F : floatOf(bits);
}

// The error an operation raised, or its result.
struct Outcome {
    ErrorCode error = 0;
    std::uint32_t bits = 0;
    bool operator==(const Outcome&) const = default;
};

template <typename Operation>
Outcome outcomeOf(Operation operation) {
    try {
        return {0, operation().bits()};
    } catch (const RaisedError& raised) {
        return {raised.code, 0};
    }
}

// An arithmetic result under the machine's rules, from the host's rounded result (the host
// rounds as the machine does).
Outcome machineResult(float rounded) {
    if (std::isinf(rounded)) return {kOverflow, 0};
    if (std::fabs(rounded) < FLT_MIN) return {0, 0};  // tiny and exact zeros are +0
    return {0, bitsOf(rounded)};
}

void checkArithmetic(std::uint32_t leftBits, std::uint32_t rightBits) {
    const Single left = Single::fromBits(leftBits);
    const Single right = Single::fromBits(rightBits);
    const float a = operandValue(leftBits);
    const float b = operandValue(rightBits);

    require(outcomeOf([&] { return left + right; }) == machineResult(a + b), "sum differs");
    require(outcomeOf([&] { return left - right; }) == machineResult(a - b), "difference differs");

    const Outcome quotient = outcomeOf([&] { return left / right; });
    if (b == 0.0F) {
        require(quotient.error == kDivisionByZero, "division by zero raised", quotient.error);
    } else {
        const Outcome expected = machineResult(a / b);
        // A quotient the host rounds up to the smallest normal value may lie below it before
        // rounding; either answer keeps the rule that results are never subnormal.
        const bool borderline = expected.error == 0 && std::fabs(floatOf(expected.bits)) == FLT_MIN;
        require(quotient == expected || (borderline && quotient == Outcome{0, 0}),
                "quotient differs");
    }
}

void checkComparison(std::uint32_t leftBits, std::uint32_t rightBits) {
    const Single left = Single::fromBits(leftBits);
    const Single right = Single::fromBits(rightBits);
    std::optional<std::strong_ordering> order;
    ErrorCode error = 0;
    try {
        order = left <=> right;
    } catch (const RaisedError& raised) {
        error = raised.code;
    }
    if (special(leftBits) || special(rightBits)) {
        require(error == kIllegalFunctionCall, "comparison of an infinity or NaN", error);
        return;
    }
    require(error == 0, "comparison raised", error);
    const float a = operandValue(leftBits);
    const float b = operandValue(rightBits);
    const std::strong_ordering expected = a < b   ? std::strong_ordering::less
                                          : a > b ? std::strong_ordering::greater
                                                  : std::strong_ordering::equal;
    require(*order == expected, "comparison differs");
}

void checkIntegers(std::uint32_t bits) {
    const Single value = Single::fromBits(bits);
    const float v = operandValue(bits);

    const Outcome floor = outcomeOf([&] { return integerPart(value); });
    require(floor.error == 0, "integerPart raised", floor.error);
    require(floatOf(floor.bits) == std::floor(v), "integerPart differs");
    if (!countsAsZero(bits) || bits == 0x8000'0000u) {
        require(std::signbit(floatOf(floor.bits)) == std::signbit(floatOf(bits)),
                "integerPart's sign");
    }

    const double nearest = std::nearbyint(double{v});  // ties to even in the default mode
    try {
        const std::int16_t result = roundToInt16(value);
        require(nearest >= -32768 && nearest <= 32767 && result == nearest, "roundToInt16");
    } catch (const RaisedError& raised) {
        require(raised.code == kOverflow && (nearest < -32768 || nearest > 32767),
                "roundToInt16 raised", raised.code);
    }
    try {
        const std::int32_t result = roundToInt32(value);
        require(nearest >= -2147483648.0 && nearest <= 2147483647.0 && result == nearest,
                "roundToInt32");
    } catch (const RaisedError& raised) {
        require(raised.code == kOverflow && (nearest < -2147483648.0 || nearest > 2147483647.0),
                "roundToInt32 raised", raised.code);
    }
}

void checkRemainder(std::int32_t dividend, std::int32_t divisor) {
    try {
        const std::int32_t result = remainder32(dividend, divisor);
        require(divisor != 0, "remainder by 0 answered");
        const std::int64_t expected = std::int64_t{dividend} % std::int64_t{divisor};
        require(result == expected, "remainder differs", result);
    } catch (const RaisedError& raised) {
        require(divisor == 0 && raised.code == kDivisionByZero, "remainder raised", raised.code);
    }
}

// The number's text derived afresh: 16 significant digits first, then 7 with a tail of one
// half or more rounding up, trailing zeros dropped, then the plain or the exponent form.
std::string referenceText(float value) {
    std::string text = std::signbit(value) && value != 0.0F ? "-" : " ";
    const double magnitude = std::fabs(double{value});
    if (magnitude == 0.0) return text + "0";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.15e", magnitude);  // d.ddddddddddddddde±x
    std::string digits{buffer[0]};
    digits += std::string(buffer + 2, 15);
    int exponent = std::atoi(buffer + 18);  // of the first digit
    std::string kept = digits.substr(0, 7);
    if (digits[7] >= '5') {
        int i = 6;
        while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9') {
            kept[static_cast<std::size_t>(i)] = '0';
            --i;
        }
        if (i < 0) {
            kept = "1" + kept.substr(0, 6);
            ++exponent;
        } else {
            ++kept[static_cast<std::size_t>(i)];
        }
    }
    while (kept.size() > 1 && kept.back() == '0') kept.pop_back();
    const int n = static_cast<int>(kept.size());
    const int e = exponent - n + 1;  // the power of ten of the last digit
    const int p = e + n;
    if (std::abs(e) <= 7 && p <= 7) {
        if (p >= n) return text + kept + std::string(static_cast<std::size_t>(p - n), '0');
        if (p > 0) {
            return text + kept.substr(0, static_cast<std::size_t>(p)) + "." +
                   kept.substr(static_cast<std::size_t>(p));
        }
        return text + "." + std::string(static_cast<std::size_t>(-p), '0') + kept;
    }
    text += kept.substr(0, 1);
    if (n > 1) text += "." + kept.substr(1);
    const int shown = e + n - 1;
    char tail[16];
    std::snprintf(tail, sizeof tail, "E%c%02d", shown < 0 ? '-' : '+', std::abs(shown));
    return text + tail;
}

void checkText(std::uint32_t bits) {
    if (countsAsZero(bits) && (bits & 0x007F'FFFFu) != 0) return;  // subnormal: not fixed
    const std::string text = formatNumber(Single::fromBits(bits)).str();
    require(text == referenceText(floatOf(bits)), "formatNumber differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 16) return 0;
    const std::uint32_t leftBits = word(data);
    const std::uint32_t rightBits = word(data + 4);
    checkComparison(leftBits, rightBits);
    if (!special(leftBits) && !special(rightBits)) checkArithmetic(leftBits, rightBits);
    if (!special(leftBits)) {
        checkIntegers(leftBits);
        checkText(leftBits);
    }
    checkRemainder(static_cast<std::int32_t>(word(data + 8)),
                   static_cast<std::int32_t>(word(data + 12)));
    return 0;
}
