/*
 * Computes reference values in MPFR, either rounded to a float or as the relative error of a pair
 * of doubles. The float path runs under a float's precision and exponent range, held only for the
 * length of one call. The error path works at 256 bits in the thread's ordinary range, so the two
 * must not mix.
 */
#include "MpfrReference.h"

#include <mpfr.h>

namespace
{
    constexpr mpfr_prec_t floatPrecision = 24;
    constexpr mpfr_exp_t floatEmin = -148; // 2^-149, the smallest subnormal, is 0.1b * 2^-148
    constexpr mpfr_exp_t floatEmax = 128;
    constexpr mpfr_prec_t tablePrecision = 256;

    // Per thread: MPFR's exponent range is the calling thread's own.
    struct FloatContext
    {
        // Built once per thread and reused, so a call for each of billions of inputs allocates
        // nothing.
        FloatContext()
        {
            mpfr_init2 (in, floatPrecision);
            mpfr_init2 (out, floatPrecision);
        }

        ~FloatContext()
        {
            mpfr_clear (in);
            mpfr_clear (out);
        }

        mpfr_t in, out;
    };

    float correctlyRounded (int (*function) (mpfr_ptr, mpfr_srcptr, mpfr_rnd_t), float x)
    {
        thread_local FloatContext context;

        // The range is put back at the end, since the 256-bit work on this thread would otherwise
        // inherit the narrow one.
        const auto savedEmin = mpfr_get_emin(), savedEmax = mpfr_get_emax();
        mpfr_set_emin (floatEmin);
        mpfr_set_emax (floatEmax);

        mpfr_set_flt (context.in, x, MPFR_RNDN);
        auto inexact = function (context.out, context.in, MPFR_RNDN);
        // A subnormal has fewer than 24 bits, so the result is rounded a second time. The ternary
        // value tells which way the first rounding went, which keeps a false tie from being
        // rounded wrongly.
        inexact = mpfr_subnormalize (context.out, inexact, MPFR_RNDN);
        const auto result = mpfr_get_flt (context.out, MPFR_RNDN);

        mpfr_set_emin (savedEmin);
        mpfr_set_emax (savedEmax);
        return result;
    }

    // |hi + lo - exact| / |exact|, where exact is already in 'exact'.
    double relativeError (mpfr_t exact, double hi, double lo)
    {
        mpfr_t value;
        mpfr_init2 (value, tablePrecision);
        mpfr_set_d (value, hi, MPFR_RNDN);
        // Summed at 256 bits, because hi + lo in double would round lo away. The exact value must
        // not be zero, as it is the divisor below.
        mpfr_add_d (value, value, lo, MPFR_RNDN);
        mpfr_sub (value, value, exact, MPFR_RNDN);
        mpfr_div (value, value, exact, MPFR_RNDN);
        const auto result = mpfr_get_d (value, MPFR_RNDN);
        mpfr_clear (value);
        return result < 0 ? -result : result;
    }
}

float MpfrReference::log2 (float x)
{
    return correctlyRounded (mpfr_log2, x);
}

float MpfrReference::exp2 (float y)
{
    return correctlyRounded (mpfr_exp2, y);
}

double MpfrReference::relativeErrorOfLog2 (double factor, double hi, double lo)
{
    mpfr_t exact;
    mpfr_init2 (exact, tablePrecision);
    mpfr_set_d (exact, factor, MPFR_RNDN);
    mpfr_log2 (exact, exact, MPFR_RNDN);
    const auto result = relativeError (exact, hi, lo);
    mpfr_clear (exact);
    return result;
}

double MpfrReference::relativeErrorOfExp2 (int numerator, int denominator, double hi, double lo)
{
    mpfr_t exact;
    mpfr_init2 (exact, tablePrecision);
    mpfr_set_si (exact, numerator, MPFR_RNDN);
    mpfr_div_si (exact, exact, denominator, MPFR_RNDN);
    mpfr_exp2 (exact, exact, MPFR_RNDN);
    const auto result = relativeError (exact, hi, lo);
    mpfr_clear (exact);
    return result;
}

double MpfrReference::relativeErrorOfLn2 (double hi, double lo, bool inverse)
{
    mpfr_t exact;
    mpfr_init2 (exact, tablePrecision);
    mpfr_const_log2 (exact, MPFR_RNDN);

    if (inverse)
        mpfr_ui_div (exact, 1, exact, MPFR_RNDN);

    const auto result = relativeError (exact, hi, lo);
    mpfr_clear (exact);
    return result;
}
