/*
 * Pins down the arithmetic of Single: its printed form, rounding, zeroes, limits and the errors it
 * raises. Most tests walk a table of cases, building operands from floats or, for values such as
 * subnormals and NaN, from raw bits. Where an error is expected, the operation runs inside
 * raisedBy, whose code is compared first; a result is compared only when no error was due. The
 * last test chains the operations as a real calculation does, so a wrong rounding in one of them
 * shows in the final numbers.
 */
#include "runtime/single.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "tests/support/raised.h"

namespace rumo {
namespace {

using testing::raisedBy;

Single f(float value) {
    return Single::fromFloat(value);
}

// Bit patterns in IEEE 754 single layout: sign, eight exponent bits, 23 fraction bits. An exponent
// field of zero with a nonzero fraction is a subnormal; a field of all ones is infinity when the
// fraction is zero and NaN otherwise.
constexpr std::uint32_t kSmallestSubnormal = 0x0000'0001u;
constexpr std::uint32_t kNegativeSubnormal = 0x8000'1234u;
constexpr std::uint32_t kPositiveInfinity = 0x7F80'0000u;
constexpr std::uint32_t kQuietNan = 0x7FC0'0000u;
const Single kSmallestNormal = f(0x1p-126f);

TEST(SingleFormat, EveryKindOfValue) {
    struct Case {
        float value;
        const char* text;
    };
    // A value that is not negative prints a space where the minus would be. Seven significant
    // digits are kept, ties going away from zero: 12345665 gives 1.234567E+07. Plain notation
    // holds up to seven digits on either side of the point, so .0000123 stays plain while
    // 0.00001234, which needs eight decimals, takes an exponent. 9999999.5f is already 10000000 as
    // a float, because floats of that size are whole numbers.
    const Case cases[] = {
        {120, " 120"},
        {125, " 125"},
        {255, " 255"},
        {32, " 32"},
        {5, " 5"},
        {6, " 6"},
        {0, " 0"},
        {-0.0f, " 0"},
        {-1, "-1"},
        {-2.5f, "-2.5"},
        {0.5f, " .5"},
        {123.456f, " 123.456"},
        {9999999, " 9999999"},
        {9999999.5f, " 1E+07"},
        {10000000, " 1E+07"},
        {12345678, " 1.234568E+07"},
        {-12345678, "-1.234568E+07"},
        {12345665, " 1.234567E+07"},
        {1234566.5f, " 1234567"},
        {0.0000001f, " .0000001"},
        {0.0000123f, " .0000123"},
        {0.00001234f, " 1.234E-05"},
        {0.00000001f, " 1E-08"},
        {3.4E+38f, " 3.4E+38"},
        {FLT_MAX, " 3.402823E+38"},
        {0x1p-126f, " 1.175494E-38"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatNumber(f(c.value)).str(), c.text) << "value " << c.value;
    }
    // A subnormal prints as zero and loses its sign too.
    EXPECT_EQ(formatNumber(Single::fromBits(kNegativeSubnormal)).str(), " 0");
}

// One arithmetic case: a op b gives the bits of expected, or raises error.
struct ArithmeticCase {
    const char* name;
    Single left;
    char operation;
    Single right;
    // Ignored when error is not 0; those rows carry an empty Single.
    Single expected;
    ErrorCode error;
};

Single apply(const ArithmeticCase& c) {
    switch (c.operation) {
        case '+':
            return c.left + c.right;
        case '-':
            return c.left - c.right;
        // Every operation other than '+' and '-' lands here, so a new operator in the table needs
        // its own case first.
        default:
            return c.left / c.right;
    }
}

TEST(SingleArithmetic, RoundingZeroesAndErrors) {
    const Single subnormal = Single::fromBits(kSmallestSubnormal);
    // Results below 2^-126 become +0: 1.5 * 2^-126 minus 2^-126 is 2^-127, hence zero. At the top,
    // neighbouring floats lie 2^104 apart, about 2.03e31. Adding 1e31 to FLT_MAX is less than half
    // that step and rounds back, while 2.1e31 goes past the range and raises kOverflow. A
    // subnormal divisor counts as zero.
    const ArithmeticCase cases[] = {
        {"exact", f(1011), '-', f(33), f(978), 0},
        {"quotient rounds to nearest", f(1), '/', f(3), Single::fromBits(0x3EAA'AAABu), 0},
        {"self difference is +0", f(5), '-', f(5), Single::fromBits(0), 0},
        {"negative self difference is +0", f(-5), '-', f(-5), Single::fromBits(0), 0},
        {"sum to zero is +0", f(-2), '+', f(2), Single::fromBits(0), 0},
        {"zero quotient is +0", f(0), '/', f(-5), Single::fromBits(0), 0},
        {"subnormal addend changes nothing", f(1), '+', subnormal, f(1), 0},
        {"subnormal sum is zero", subnormal, '+', subnormal, Single::fromBits(0), 0},
        {"subnormal difference becomes +0", f(0x1.8p-126f), '-', kSmallestNormal,
         Single::fromBits(0), 0},
        {"negative subnormal becomes +0", kSmallestNormal, '-', f(0x1.8p-126f), Single::fromBits(0),
         0},
        {"subnormal quotient becomes +0", kSmallestNormal, '/', f(2), Single::fromBits(0), 0},
        {"small addend leaves the maximum", f(FLT_MAX), '+', f(1e31f), f(FLT_MAX), 0},
        {"sum beyond the maximum", f(FLT_MAX), '+', f(2.1e31f), Single{}, kOverflow},
        {"negative overflow", f(-FLT_MAX), '-', f(FLT_MAX), Single{}, kOverflow},
        {"quotient overflow", f(FLT_MAX), '/', f(0.5f), Single{}, kOverflow},
        {"division by zero", f(1), '/', f(0), Single{}, kDivisionByZero},
        {"zero by zero", f(0), '/', f(0), Single{}, kDivisionByZero},
        {"division by minus zero", f(7), '/', f(-0.0f), Single{}, kDivisionByZero},
        {"division by a subnormal", f(1), '/', subnormal, Single{}, kDivisionByZero},
        {"infinite operand", Single::fromBits(kPositiveInfinity), '+', f(1), Single{}, kOverflow},
    };
    for (const ArithmeticCase& c : cases) {
        Single result;
        ErrorCode error = raisedBy([&] { result = apply(c); });
        EXPECT_EQ(error, c.error) << c.name;
        if (c.error == 0) {
            // Bits are compared because +0 and -0 are equal as values, and the sign of a zero
            // result is part of what is tested.
            EXPECT_EQ(result.bits(), c.expected.bits()) << c.name;
        }
    }
}

TEST(SingleComparison, OrderZeroesAndSpecialOperands) {
    EXPECT_TRUE(f(1) < f(2));
    EXPECT_TRUE(f(-3) < f(-2));
    EXPECT_TRUE(f(0) == f(-0.0f));
    // Comparison treats a subnormal as zero as well, so it is equal to 0 and not greater.
    EXPECT_TRUE(Single::fromBits(kSmallestSubnormal) == f(0));
    EXPECT_FALSE(Single::fromBits(kSmallestSubnormal) > f(0));
    EXPECT_TRUE(Single(1011) >= f(1011));
    // Infinity and NaN raise an error on either side of a comparison instead of giving false. The
    // code differs from arithmetic, where an infinite operand raises kOverflow.
    for (std::uint32_t special : {kPositiveInfinity, kQuietNan}) {
        Single value = Single::fromBits(special);
        EXPECT_EQ(raisedBy([&] { (void)(value < f(1)); }), kIllegalFunctionCall);
        EXPECT_EQ(raisedBy([&] { (void)(f(1) == value); }), kIllegalFunctionCall);
    }
}

TEST(SingleConversion, FromInt16IsExact) {
    for (std::int16_t value :
         {std::int16_t{0}, std::int16_t{1}, std::int16_t{-1}, std::int16_t{1011},
          std::int16_t{11535}, std::int16_t{32767}, std::int16_t{-32768}}) {
        EXPECT_EQ(Single(value).toFloat(), static_cast<float>(value)) << value;
    }
    // The value check above would accept -0; the bits show that integer zero becomes +0.
    EXPECT_EQ(Single(0).bits(), 0u);
}

TEST(SingleConversion, IntegerPartIsFloor) {
    struct Case {
        float value;
        float expected;
    };
    // Rounds down rather than towards zero, so -2.5 gives -3 and -0.5 gives -1. From 2^24 on a
    // float has no fraction left, and such values must come back unchanged even when no 32-bit
    // integer could hold them, as with -1e30.
    const Case cases[] = {
        {2.5f, 2},
        {-2.5f, -3},
        {-0.5f, -1},
        {0.999999f, 0},
        {489, 489},
        {6.985714f, 6},
        {16777218.0f, 16777218.0f},
        {-1e30f, -1e30f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(integerPart(f(c.value)).toFloat(), c.expected) << c.value;
    }
    Single minusZero = integerPart(f(-0.0f));
    // Minus zero keeps its sign bit through integerPart; only the printed form drops it.
    EXPECT_EQ(minusZero.bits(), 0x8000'0000u);
    EXPECT_EQ(formatNumber(minusZero).str(), " 0");
}

TEST(SingleConversion, RoundingToIntegers) {
    struct Case {
        float value;
        std::int32_t expected;
        ErrorCode error;
    };
    // Ties go to the even neighbour: 1.5 and 2.5 both give 2. The range is checked after rounding,
    // so the limits are not symmetric: 32767.5 rounds to 32768 and overflows, while -32768.5
    // rounds to -32768 and fits.
    const Case int16Cases[] = {
        {0.5f, 0, 0},
        {1.5f, 2, 0},
        {2.5f, 2, 0},
        {3.5f, 4, 0},
        {-0.5f, 0, 0},
        {-1.5f, -2, 0},
        {-2.5f, -2, 0},
        {32767.49f, 32767, 0},
        {32767.5f, 0, kOverflow},
        {-32768.5f, -32768, 0},
        {-32768.51f, 0, kOverflow},
    };
    for (const Case& c : int16Cases) {
        std::int32_t result = 0;
        EXPECT_EQ(raisedBy([&] { result = roundToInt16(f(c.value)); }), c.error) << c.value;
        if (c.error == 0) {
            EXPECT_EQ(result, c.expected) << c.value;
        }
    }
    // -2^31 fits and 2^31 does not. -2147483904 is the next float below -2^31, since floats just
    // beyond that size are 256 apart.
    const Case int32Cases[] = {
        {2.5f, 2, 0},
        {-2147483648.0f, std::numeric_limits<std::int32_t>::min(), 0},
        {2147483648.0f, 0, kOverflow},
        {-2147483904.0f, 0, kOverflow},
    };
    for (const Case& c : int32Cases) {
        std::int32_t result = 0;
        EXPECT_EQ(raisedBy([&] { result = roundToInt32(f(c.value)); }), c.error) << c.value;
        if (c.error == 0) {
            EXPECT_EQ(result, c.expected) << c.value;
        }
    }
    EXPECT_EQ(roundToInt16(Single::fromBits(kNegativeSubnormal)), 0);
    // Converting a NaN raises kOverflow, not the kIllegalFunctionCall that comparing it gives.
    EXPECT_EQ(raisedBy([] { roundToInt32(Single::fromBits(kQuietNan)); }), kOverflow);
}

TEST(SingleConversion, RemainderHasTheDividendsSign) {
    struct Case {
        std::int32_t dividend;
        std::int32_t divisor;
        std::int32_t expected;
    };
    // The quotient is cut towards zero, so -10 mod 7 is -3 and not 4. The smallest integer with
    // divisor -1 needs care: its quotient does not fit in 32 bits, and the plain C++ % is
    // undefined there, yet the answer must be 0.
    const Case cases[] = {
        {378, 7, 0}, {489, 7, 6},   {-10, 7, -3},
        {10, -7, 3}, {-10, -7, -3}, {std::numeric_limits<std::int32_t>::min(), -1, 0},
        {-14, 7, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(remainder32(c.dividend, c.divisor), c.expected)
            << c.dividend << " mod " << c.divisor;
    }
    EXPECT_EQ(raisedBy([] { remainder32(5, 0); }), kDivisionByZero);
}

// The player's pitch rule written with these operations, against its known rows: the
// division, the floors, the rounding and the remainder working together.
TEST(SingleInUse, PitchRuleRows) {
    struct Case {
        std::int16_t code;
        const char* octaveText;
        std::int32_t letterIndex;  // 1 = c ... 7 = b
    };
    // 171 and 172 lie on either side of an octave change: 171 gives step 420, so octave 6 and
    // letter 1, while 172 gives 419.5, floored to 419, so octave 5 and letter 7.
    const Case cases[] = {{33, " 6", 7},  {48, " 6", 6},  {171, " 6", 1}, {172, " 5", 7},
                          {255, " 5", 1}, {539, " 3", 6}, {1011, " 0", 1}};
    for (const Case& c : cases) {
        Single code = c.code;
        ASSERT_TRUE(code >= 33 && code <= 1011);
        // The floor has to come before the remainder. For code 48 the half is 481.5, which floors
        // to 481 and gives letter 6; rounding it directly would give 482 and letter 7.
        Single pitchStep = integerPart((1011 - code) / 2);
        EXPECT_EQ(formatNumber(integerPart(pitchStep / 70)).str(), c.octaveText) << c.code;
        // pitchStep is whole by now and at most 489, so roundToInt32 only changes the type.
        EXPECT_EQ(remainder32(roundToInt32(pitchStep), 7) + 1, c.letterIndex) << c.code;
    }
}

}  // namespace
}  // namespace rumo
