#pragma once

// log2 and 2^y of a float, correctly rounded: the float nearest to the exact
// value, ties to even. Any correct implementation on any system gives these
// bits, which is what lets every build of the tuner publish the same readings.
// Zero, negative, infinite and NaN arguments, overflow and underflow give the
// results of the C functions log2f and powf (2, y).
namespace FloatMath
{
    float log2 (float x) noexcept;
    float exp2 (float y) noexcept;

    // The two stages behind them, for their tests and their verification.
    // The fast stage works in double precision with a proven error bound and
    // gives up (returns false) when that bound cannot decide the rounding;
    // the accurate stage works in double-double arithmetic and always decides.
    // Both take only arguments whose result is a finite, non-zero float:
    // positive finite x, and -150 < y < 128.
    namespace Stages
    {
        bool log2Fast (float x, float& result) noexcept;
        float log2Accurate (float x) noexcept;
        bool exp2Fast (float y, float& result) noexcept;
        float exp2Accurate (float y) noexcept;

        constexpr float lowestExp2Argument = -150.0f; // 2^-150 is half the smallest float: a tie, to zero
        constexpr float exp2Overflow = 128.0f;
    }
}
