#pragma once

// log2 and 2^y of a float as MPFR rounds them: to the nearest float, ties to
// even, with the float's exponent range and its subnormal numbers.
namespace MpfrReference
{
    float log2 (float x);
    float exp2 (float y);

    // |value - log2 (factor)| or |value - 2^(numerator / denominator)| over
    // the exact value, for checking the tables of constants.
    double relativeErrorOfLog2 (double factor, double hi, double lo);
    double relativeErrorOfExp2 (int numerator, int denominator, double hi, double lo);
    double relativeErrorOfLn2 (double hi, double lo, bool inverse);
}
