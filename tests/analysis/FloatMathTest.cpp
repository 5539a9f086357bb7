/*
 * Checks the float log2 and exp2 against expected values written into the tests, without a
 * reference library. A table of nearest floats is compared by bits, then come the edges:
 * infinities, NaN, overflow, underflow and whole powers of two.
 */
#include "analysis/FloatMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
    // Copying the bytes is the defined way to see a float's bits. Comparing them tells -0 from +0.
    std::uint32_t bitsOf (float f)
    {
        std::uint32_t i;
        std::memcpy (&i, &f, sizeof (i));
        return i;
    }

    constexpr auto infinity = std::numeric_limits<float>::infinity();
    constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();
}

// Correctly rounded results, on every system. The last rows of each table
// are inputs on which the GNU C library rounds the other way.
TEST (FloatMath, GivesTheNearestFloat)
{
    // Hex literals give each float exactly. 2^-149.5 is about 0.71 times the smallest float,
    // nearer to it than to zero, so that row expects 0x1p-149f.
    const struct
    {
        float x, expected;
    } logs[] = {
        { 3.0f, 0x1.95c01ap+0f },
        { 0.5f, -1.0f },
        { 1.0f, 0.0f },
        { 442.0f / 440.0f, 0x1.accaa2p-8f },
        { 0x1p-149f, -149.0f },
        { 0x1.fffffep127f, 128.0f },
        { 0x1.f6f92ep-4f, -0x1.8348e2p+1f },
        { 0x1.04ebc2p-2f, -0x1.f8f7cep+0f },
        { 0x1.061bf2p-1f, -0x1.ee946ap-1f },
    },
      powers[] = {
          { 0.5f, 0x1.6a09e6p+0f },
          { -33.0f / 12.0f, 0x1.306fep-3f },
          { 3.0f, 8.0f },
          { -149.0f, 0x1p-149f },
          { -149.5f, 0x1p-149f },
          { -0x1p-30f, 1.0f },
          { -0x1.aaa2c6p-10f, 0x1.ff6c38p-1f },
          { -0x1.6db5d6p-9f, 0x1.ff02cp-1f },
          { -0x1.351056p-8f, 0x1.fe543ep-1f },
      };

    for (const auto& row : logs)
        EXPECT_EQ (bitsOf (FloatMath::log2 (row.x)), bitsOf (row.expected)) << "log2 " << row.x;

    for (const auto& row : powers)
        EXPECT_EQ (bitsOf (FloatMath::exp2 (row.x)), bitsOf (row.expected)) << "2^" << row.x;
}

// Where no float is the answer, or the answer is exact, the C functions'
// results: log2f (x) and powf (2, y).
TEST (FloatMath, GivesTheCFunctionsResultsAtTheEdges)
{
    EXPECT_EQ (FloatMath::log2 (0.0f), -infinity);
    EXPECT_EQ (FloatMath::log2 (-0.0f), -infinity);
    EXPECT_EQ (FloatMath::log2 (infinity), infinity);

    // Only NaN itself is asked for, not its sign or payload.
    for (const auto x : { -1.0f, -0x1p-149f, -infinity, notANumber, -notANumber })
        EXPECT_TRUE (std::isnan (FloatMath::log2 (x))) << x;

    // This runs from the smallest subnormal, 2^-149, to the largest power of two a float holds,
    // 2^127; ldexp gives each exactly.
    for (int n = -149; n < 128; ++n)
        EXPECT_EQ (FloatMath::exp2 ((float) n), std::ldexp (1.0f, n)) << n;

    EXPECT_EQ (FloatMath::exp2 (0x1.fffffep6f), 0x1.ffff4ep127f) << "the largest argument below overflow";
    EXPECT_EQ (FloatMath::exp2 (-0x1.2bfffep7f), 0x1p-149f) << "just above half the smallest float";

    for (const auto y : { 128.0f, 1000.0f, infinity })
        EXPECT_EQ (bitsOf (FloatMath::exp2 (y)), bitsOf (infinity)) << y;

    // 2^-150 is exactly half the smallest float, and the tie goes to the even neighbour, zero. The
    // bits also rule out -0.
    for (const auto y : { -150.0f, -1000.0f, -infinity })
        EXPECT_EQ (bitsOf (FloatMath::exp2 (y)), bitsOf (0.0f)) << y;

    EXPECT_EQ (FloatMath::exp2 (0.0f), 1.0f);
    EXPECT_EQ (FloatMath::exp2 (-0.0f), 1.0f);
    EXPECT_EQ (FloatMath::exp2 (0x1p-149f), 1.0f);
    EXPECT_TRUE (std::isnan (FloatMath::exp2 (notANumber)));
}
