#pragma once

#include "analysis/FloatMath.h"

#include <cstdint>
#include <cstring>
#include <vector>

// The inputs on which every build checks log2 and 2^y: every 97th float of
// each binade that the tuner's readings meet, and every float of those
// binades for which the fast stage cannot decide the rounding.
namespace MathSample
{
    constexpr std::uint32_t stride = 97;

    // Ratios of a pitch to the reference: 55/480 to 1400/410, within [2^-4, 4).
    constexpr int firstLog2Binade = -4, lastLog2Binade = 1;

    // Octaves from the reference, either way: every |y| in [2^-20, 4).
    constexpr int firstExp2Binade = -20, lastExp2Binade = 1;

    inline float floatFromBits (std::uint32_t i)
    {
        float f;
        std::memcpy (&f, &i, sizeof (f));
        return f;
    }

    inline std::uint32_t bitsOf (float f)
    {
        std::uint32_t i;
        std::memcpy (&i, &f, sizeof (i));
        return i;
    }

    // The floats of [2^first, 2^(last + 1)), or of its negative, in the sample.
    template <typename FastStage>
    std::vector<float> inputs (int first, int last, float sign, FastStage fast)
    {
        constexpr int floatExponentBias = 127;
        constexpr int floatMantissaBits = 23;

        std::vector<float> sample;
        const auto begin = (std::uint32_t) (first + floatExponentBias) << floatMantissaBits;
        const auto end = (std::uint32_t) (last + 1 + floatExponentBias) << floatMantissaBits;

        for (auto bits = begin; bits < end; ++bits)
        {
            const auto x = sign * floatFromBits (bits);
            float ignored;

            if ((bits - begin) % stride == 0 || ! fast (x, ignored))
                sample.push_back (x);
        }

        return sample;
    }

    inline std::vector<float> log2Inputs()
    {
        return inputs (firstLog2Binade, lastLog2Binade, 1.0f, FloatMath::Stages::log2Fast);
    }

    inline std::vector<float> exp2Inputs()
    {
        auto sample = inputs (firstExp2Binade, lastExp2Binade, 1.0f, FloatMath::Stages::exp2Fast);
        const auto negative = inputs (firstExp2Binade, lastExp2Binade, -1.0f, FloatMath::Stages::exp2Fast);
        sample.insert (sample.end(), negative.begin(), negative.end());
        return sample;
    }
}
