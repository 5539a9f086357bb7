#include "analysis/FloatMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
    std::uint32_t bitsOf (float f)
    {
        std::uint32_t i;
        std::memcpy (&i, &f, sizeof (i));
        return i;
    }

}

// A few results to the bit, on every system: these are what the Linux C
// library gives, and the Windows build must give them too.
TEST (FloatMath, KnownResults)
{
    const struct
    {
        float x;
        std::uint32_t log2Bits;
    } logs[] = { { 3.0f, 0x3fcae00d }, { 0.5f, 0xbf800000 }, { 1.0f, 0x00000000 }, { 442.0f / 440.0f, 0x3bd66551 }, { 65.29f / 440.0f, 0xc0302a1a } };

    for (const auto& row : logs)
        EXPECT_EQ (bitsOf (FloatMath::log2 (row.x)), row.log2Bits) << row.x;

    EXPECT_EQ (bitsOf (FloatMath::pow (2.0f, 0.5f)), 0x3fb504f3u);
    EXPECT_EQ (bitsOf (FloatMath::pow (2.0f, -33.0f / 12.0f)), 0x3e1837f0u);
    EXPECT_EQ (FloatMath::pow (2.0f, 3.0f), 8.0f);
    EXPECT_EQ (FloatMath::log2 (0.0f), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE (std::isnan (FloatMath::log2 (-1.0f)));
}

#ifdef __GLIBC__
namespace
{
    float fromBits (std::uint32_t i)
    {
        float f;
        std::memcpy (&f, &i, sizeof (f));
        return f;
    }

    bool sameResult (float a, float b)
    {
        return bitsOf (a) == bitsOf (b) || (std::isnan (a) && std::isnan (b));
    }
}

// Where the C library is glibc, both functions give exactly its results: for
// every ratio of a pitch to the reference a tuner can meet, and every power
// of two it takes back.
TEST (FloatMath, GivesTheBitsOfTheGnuCLibrary)
{
    auto differing = 0;
    constexpr std::uint32_t step = 7;

    for (auto bits = bitsOf (0.01f); bits < bitsOf (100.0f); bits += step)
        differing += sameResult (FloatMath::log2 (fromBits (bits)), log2f (fromBits (bits))) ? 0 : 1;

    for (auto bits = bitsOf (1.0e-6f); bits < bitsOf (8.0f); bits += step)
        for (const auto sign : { 1.0f, -1.0f })
            differing += sameResult (FloatMath::pow (2.0f, sign * fromBits (bits)), powf (2.0f, sign * fromBits (bits))) ? 0 : 1;

    for (const auto x : { 0.0f, -0.0f, -2.0f, 1.0e-40f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
        differing += sameResult (FloatMath::log2 (x), log2f (x)) ? 0 : 1;

    for (const auto y : { 0.0f, 200.0f, -200.0f, 127.9f, -149.5f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
        differing += sameResult (FloatMath::pow (2.0f, y), powf (2.0f, y)) ? 0 : 1;

    EXPECT_EQ (differing, 0);
}
#endif
