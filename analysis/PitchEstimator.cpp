/*
 * Finds the shift at which a signal best matches itself and turns it into a frequency. Data runs
 * from a level gate, through a lag range set by the sample rate, to squared differences that are
 * normalised and searched for a dip; the sample rate divided by the dip's refined lag is the
 * result. The search asks for differences as it goes, so a dip at a short lag ends the work early.
 * Normalising needs a running total from lag 1 upward, held in the Differences object, so lags
 * cannot be skipped or taken out of order. No state carries over between windows.
 */
#include "analysis/PitchEstimator.h"

#include <algorithm>
#include <cmath>

#if JUCE_INTEL && (JUCE_GCC || JUCE_CLANG)
    // The kernels rely on per-function target attributes and CPU checks that GCC and Clang offer;
    // other builds run the scalar loop whatever set is asked for.
    #define QUORVANE_X86_KERNELS 1
    #include <immintrin.h>
#else
    #define QUORVANE_X86_KERNELS 0
#endif

namespace
{
    constexpr double highestFrequency = 1300.0;
    constexpr double lowestFrequency = 55.0;
    constexpr int smallestLag = 2;
    constexpr double inverseWindowLength = 1.0 / PitchEstimator::windowLength;
    constexpr float levelGate = 0.0012f;
    constexpr float flatDenominator = 1.0e-6f;

    // How far above the threshold a dip's deepest lag is looked for: a tone
    // rich in harmonics ripples on the side of its dip, across the threshold.
    constexpr float rippleAllowance = 0.05f;

    using Estimator = PitchEstimator;

    //==============================================================================
    // The plain form of one lag's sum, which every vector form must match.
    float differenceForLag (const float* x, int lag, int terms) noexcept
    {
        double sum = 0.0;

        for (int i = 0; i < terms; ++i)
        {
            // The difference and its square are rounded to float, and only the sum is kept in
            // double. Widening earlier would change the last bits and break the match with the
            // vector kernels.
            const float d = x[i] - x[i + lag];
            const float square = d * d;
            sum += (double) square;
        }

        return (float) sum;
    }

    // Finishes the lags the vector kernels leave, or does them all. When firstLag is already past
    // lastLag the loop does not run.
    void scalarDifference (const float* x, int firstLag, int lastLag, int terms, float* difference) noexcept
    {
        for (int lag = firstLag; lag <= lastLag; ++lag)
            difference[lag] = differenceForLag (x, lag, terms);
    }

#if QUORVANE_X86_KERNELS
    // Each kernel works through blocks of consecutive lags, one double lane per
    // lag, and several registers at a time so that the additions overlap. It
    // returns the first lag it left for a narrower kernel.

    __attribute__ ((target ("avx512f"))) int avx512Difference (const float* x, int firstLag, int lastLag, int terms, float* difference) noexcept
    {
        constexpr int lanes = 8;
        constexpr int registers = 4;
        constexpr int span = lanes * registers;

        auto lag = firstLag;

        // This bound also limits the reads: no load goes past x[terms - 1 + lastLag], so the
        // window must hold terms + lastLag samples. With the default block, lags 1 to 32 fill this
        // loop exactly once.
        for (; lag + span - 1 <= lastLag; lag += span)
        {
            __m512d sums[registers];

            for (auto& s : sums)
                s = _mm512_setzero_pd();

            const float* shifted = x + lag;

            for (int i = 0; i < terms; ++i)
            {
                const __m256 xi = _mm256_set1_ps (x[i]);

                for (int r = 0; r < registers; ++r)
                {
                    const __m256 d = _mm256_sub_ps (xi, _mm256_loadu_ps (shifted + i + r * lanes));
                    sums[r] = _mm512_add_pd (sums[r], _mm512_cvtps_pd (_mm256_mul_ps (d, d)));
                }
            }

            for (int r = 0; r < registers; ++r)
                _mm256_storeu_ps (difference + lag + r * lanes, _mm512_cvtpd_ps (sums[r]));
        }

        // Takes the remaining lags eight at a time, which leaves at most seven.
        for (; lag + lanes - 1 <= lastLag; lag += lanes)
        {
            __m512d sum = _mm512_setzero_pd();
            const float* shifted = x + lag;

            for (int i = 0; i < terms; ++i)
            {
                const __m256 d = _mm256_sub_ps (_mm256_set1_ps (x[i]), _mm256_loadu_ps (shifted + i));
                sum = _mm512_add_pd (sum, _mm512_cvtps_pd (_mm256_mul_ps (d, d)));
            }

            _mm256_storeu_ps (difference + lag, _mm512_cvtpd_ps (sum));
        }

        // One past the last lag done. It is lastLag + 1 when none remain, and the narrower loops
        // then do nothing.
        return lag;
    }

    // The same scheme with four double lanes per register. After the AVX-512 kernel at most seven
    // lags remain, so only the one-register loop can run; given a full block of 32 lags, the wide
    // loop runs twice.
    __attribute__ ((target ("avx2"))) int avx2Difference (const float* x, int firstLag, int lastLag, int terms, float* difference) noexcept
    {
        constexpr int lanes = 4;
        constexpr int registers = 4;
        constexpr int span = lanes * registers;

        auto lag = firstLag;

        for (; lag + span - 1 <= lastLag; lag += span)
        {
            __m256d sums[registers];

            for (auto& s : sums)
                s = _mm256_setzero_pd();

            const float* shifted = x + lag;

            for (int i = 0; i < terms; ++i)
            {
                const __m128 xi = _mm_set1_ps (x[i]);

                for (int r = 0; r < registers; ++r)
                {
                    const __m128 d = _mm_sub_ps (xi, _mm_loadu_ps (shifted + i + r * lanes));
                    sums[r] = _mm256_add_pd (sums[r], _mm256_cvtps_pd (_mm_mul_ps (d, d)));
                }
            }

            for (int r = 0; r < registers; ++r)
                _mm_storeu_ps (difference + lag + r * lanes, _mm256_cvtpd_ps (sums[r]));
        }

        for (; lag + lanes - 1 <= lastLag; lag += lanes)
        {
            __m256d sum = _mm256_setzero_pd();
            const float* shifted = x + lag;

            for (int i = 0; i < terms; ++i)
            {
                const __m128 d = _mm_sub_ps (_mm_set1_ps (x[i]), _mm_loadu_ps (shifted + i));
                sum = _mm256_add_pd (sum, _mm256_cvtps_pd (_mm_mul_ps (d, d)));
            }

            _mm_storeu_ps (difference + lag, _mm256_cvtpd_ps (sum));
        }

        return lag;
    }

    // Each register holds only two double sums, so four float lags need a low and a high one.
    // There is no one-register loop, so up to 15 lags are left over: of 20 lags, 16 are done here
    // and 4 by the scalar loop.
    int sse2Difference (const float* x, int firstLag, int lastLag, int terms, float* difference) noexcept
    {
        constexpr int lanes = 4;
        constexpr int registers = 4;
        constexpr int span = lanes * registers;

        auto lag = firstLag;

        for (; lag + span - 1 <= lastLag; lag += span)
        {
            __m128d low[registers], high[registers];

            for (int r = 0; r < registers; ++r)
                low[r] = high[r] = _mm_setzero_pd();

            const float* shifted = x + lag;

            for (int i = 0; i < terms; ++i)
            {
                const __m128 xi = _mm_set1_ps (x[i]);

                for (int r = 0; r < registers; ++r)
                {
                    const __m128 d = _mm_sub_ps (xi, _mm_loadu_ps (shifted + i + r * lanes));
                    const __m128 square = _mm_mul_ps (d, d);
                    low[r] = _mm_add_pd (low[r], _mm_cvtps_pd (square));
                    // The conversion widens only the lower two floats, so the upper pair is moved
                    // down first.
                    high[r] = _mm_add_pd (high[r], _mm_cvtps_pd (_mm_movehl_ps (square, square)));
                }
            }

            // Joins the halves in lag order: low holds the first two lags of each group of four,
            // high the other two.
            for (int r = 0; r < registers; ++r)
                _mm_storeu_ps (difference + lag + r * lanes, _mm_movelh_ps (_mm_cvtpd_ps (low[r]), _mm_cvtpd_ps (high[r])));
        }

        return lag;
    }
#endif
}

//==============================================================================
PitchEstimator::LagRange PitchEstimator::lagRangeFor (double sampleRate) noexcept
{
    // Written as a negation so that a NaN rate is turned away too; the pair returned counts as
    // empty.
    if (! (sampleRate > 0.0))
        return { smallestLag, 0 };

    // Limiting before the conversion keeps absurd rates defined; it changes no
    // result, since such a range is empty either way.
    constexpr double conversionLimit = windowLength;

    // The higher frequency sets the shortest lag, and both ends round down. At 44100 Hz the range
    // is 33 to 801. At 192000 Hz the longest lag, 3490, is cut to 2048, so the search reaches down
    // only to about 94 Hz. For rates under 110 Hz the longest lag falls below 2 and the range is
    // empty.
    return { juce::jmax (smallestLag, (int) juce::jmin (conversionLimit, sampleRate / highestFrequency)),
             (int) juce::jmin ((double) largestLag, sampleRate / lowestFrequency) };
}

PitchEstimator::InstructionSet PitchEstimator::widestInstructionSet() noexcept
{
    // A function-local static is initialised once even if several threads arrive together. The
    // widest set is tested first, since a CPU may support several; SSE2 is assumed without a
    // check.
    static const auto widest = [] {
#if QUORVANE_X86_KERNELS
        __builtin_cpu_init();

        if (__builtin_cpu_supports ("avx512f"))
            return InstructionSet::avx512;

        if (__builtin_cpu_supports ("avx2"))
            return InstructionSet::avx2;

        return InstructionSet::sse2;
#else
        return InstructionSet::scalar;
#endif
    }();

    return widest;
}

// Relies on the enumerators running from narrowest to widest, so that comparing their integer
// values tells which sets this CPU runs. Filling the array allocates memory.
juce::Array<PitchEstimator::InstructionSet> PitchEstimator::availableInstructionSets()
{
    juce::Array<InstructionSet> sets;

    for (auto set : { InstructionSet::scalar, InstructionSet::sse2, InstructionSet::avx2, InstructionSet::avx512 })
        if ((int) set <= (int) widestInstructionSet())
            sets.add (set);

    return sets;
}

const char* PitchEstimator::nameOf (InstructionSet set) noexcept
{
    switch (set)
    {
        case InstructionSet::scalar:
            return "scalar";
        case InstructionSet::sse2:
            return "SSE2";
        case InstructionSet::avx2:
            return "AVX2";
        case InstructionSet::avx512:
            return "AVX-512";
    }

    return "?";
}

// Each kernel resumes at the lag where the one before stopped, so they must run from wide to
// narrow, with the scalar loop last. The set must be one this CPU supports: nothing here checks
// it, and an unsupported one would execute illegal instructions.
void PitchEstimator::computeDifference (const float* x, int firstLag, int lastLag, int terms, float* difference, InstructionSet set) noexcept
{
    auto lag = firstLag;

#if QUORVANE_X86_KERNELS
    switch (set)
    {
        case InstructionSet::avx512:
            lag = avx512Difference (x, lag, lastLag, terms, difference);
            lag = avx2Difference (x, lag, lastLag, terms, difference);
            break;
        case InstructionSet::avx2:
            lag = avx2Difference (x, lag, lastLag, terms, difference);
            lag = sse2Difference (x, lag, lastLag, terms, difference);
            break;
        case InstructionSet::sse2:
            lag = sse2Difference (x, lag, lastLag, terms, difference);
            break;
        case InstructionSet::scalar:
            break;
    }
#else
    juce::ignoreUnused (set);
#endif

    scalarDifference (x, lag, lastLag, terms, difference);
}

//==============================================================================
float PitchEstimator::estimate (const float* x, double sampleRate) noexcept
{
    return estimate (x, sampleRate, widestInstructionSet());
}

float PitchEstimator::estimate (const float* x, double sampleRate, InstructionSet set) noexcept
{
    return analyse (x, sampleRate, set).frequency;
}

bool PitchEstimator::isAudible (const float* x) noexcept
{
    double energy = 0.0;

    for (int i = 0; i < windowLength; ++i)
    {
        const float square = x[i] * x[i];
        energy += (double) square;
    }

    const auto rms = (float) std::sqrt (energy * inverseWindowLength);
    // A level exactly at the gate passes, and so does NaN, whose comparison is false.
    return ! (rms < levelGate);
}

// A quiet window or an empty range returns before any lag is worked out, so lagsComputed stays 0.
// A search that finds no dip still reports the lags it spent.
PitchEstimator::Analysis PitchEstimator::analyse (const float* x, double sampleRate, InstructionSet set, int lagsPerBlock) noexcept
{
    if (! isAudible (x))
        return {};

    const auto range = lagRangeFor (sampleRate);

    if (range.isEmpty())
        return {};

    // Holding back maxLag samples keeps x[i + lag] inside the window while each lag sums equally
    // many terms, so the sums are comparable. At 44100 Hz, 3295 terms and a longest lag of 801
    // make up the 4096 samples.
    Differences differences (x, windowLength - range.maxLag, range.maxLag, set, lagsPerBlock);
    const auto dip = searchRange (differences, range.minLag, range.maxLag);

    if (dip.acceptance == Acceptance::none)
        return { 0.0f, 0, differences.lagsComputed() };

    // A dip at either end of the range is accepted here too, with its whole lag as the period;
    // acceptedLag lets a caller tell.
    return { (float) sampleRate / dip.period, dip.lag, differences.lagsComputed() };
}

//==============================================================================
PitchEstimator::Differences::Differences (const float* x, int termsToSum, int lastLagToWorkOut, InstructionSet setToUse, int lags) noexcept
    : samples (x)
    , terms (termsToSum)
    , last (juce::jlimit (0, largestLag, lastLagToWorkOut))
    , set (setToUse)
    , lagsPerBlock (juce::jmax (1, lags))
{
    // Only entries up to last are set, so none beyond may be read. Lag 0 is not computed and keeps
    // its normalised value of 1.
    std::fill (difference.begin(), difference.begin() + last + 1, 0.0f);
    std::fill (normalised.begin(), normalised.begin() + last + 1, 1.0f);
}

void PitchEstimator::Differences::computeUpTo (int needed) noexcept
{
    // The differences and their cumulative-mean normalisation, a block of
    // lags at a time, until every lag up to 'needed' is known.
    needed = juce::jmin (needed, last);

    // A block may run past the lag asked for, but not past last. Known lags are not worked out
    // again, which would add them to runningSum twice.
    while (known < needed)
    {
        const auto first = known + 1;
        const auto lastOfBlock = juce::jmin (last, known + lagsPerBlock);
        computeDifference (samples, first, lastOfBlock, terms, difference.data(), set);

        for (int lag = first; lag <= lastOfBlock; ++lag)
        {
            runningSum += (double) difference[(size_t) lag];

            if (runningSum > 0.0)
            {
                // This divides each difference by the mean of those from lag 1 up to it.
                // Differences of 4, 2 and 0 give 1, 4 / 6 = 0.67 and 0, so a short lag does not
                // look like a dip merely because the signal has hardly moved.
                const float weighted = (float) lag * difference[(size_t) lag];
                normalised[(size_t) lag] = (float) ((double) weighted / runningSum);
            }
            else
            {
                // A constant signal has only zero differences; the value 1 avoids 0 / 0 and keeps
                // it from passing for a perfect match.
                normalised[(size_t) lag] = 1.0f;
            }
        }

        known = lastOfBlock;
    }
}

PitchEstimator::Dip PitchEstimator::searchRange (Differences& differences, int minLag, int maxLag, Bottom bottom) noexcept
{
    // Absolute threshold, then down the dip to its bottom.
    auto found = -1;

    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        differences.computeUpTo (lag);

        if (differences.normalisedAt (lag) < threshold)
        {
            found = lag;
            break;
        }
    }

    auto acceptance = Acceptance::threshold;

    // With values 0.12, 0.15, 0.08 and 0.20 this walk crosses the ripple at 0.15, takes 0.08 and
    // stops at 0.20, which is not below 0.19. The first-rise walk would have stayed at 0.12.
    if (found >= 0 && bottom == Bottom::deepest)
    {
        for (int lag = found + 1; lag <= maxLag; ++lag)
        {
            differences.computeUpTo (lag);

            if (! (differences.normalisedAt (lag) < threshold + rippleAllowance))
                break;

            if (differences.normalisedAt (lag) < differences.normalisedAt (found))
                found = lag;
        }

        // Adds work only when the deepest lag is maxLag: the lag after it then becomes known, if
        // the object reaches that far.
        differences.computeUpTo (found + 1);
    }
    else if (found >= 0)
    {
        // Values of 0.20, 0.13, 0.09 and 0.11 enter the dip at 0.13 and stop at 0.09. An equal
        // neighbour also ends the walk.
        while (found + 1 <= maxLag)
        {
            differences.computeUpTo (found + 1);

            if (! (differences.normalisedAt (found + 1) < differences.normalisedAt (found)))
                break;

            ++found;
        }
    }
    else
    {
        // Fallback: the smallest value in the range, the first one on a tie.
        acceptance = Acceptance::fallback;
        // The threshold loop has run to maxLag without a hit, so each lag compared here is already
        // known.
        found = minLag;

        for (int lag = minLag + 1; lag <= maxLag; ++lag)
            if (differences.normalisedAt (lag) < differences.normalisedAt (found))
                found = lag;

        // A minimum of 0.22 is accepted, while one of 0.30 returns a Dip with acceptance none and
        // lag 0.
        if (differences.normalisedAt (found) > fallbackLimit)
            return {};
    }

    // Parabolic refinement, inside the range only. The walk above has
    // worked out the lag after the bottom whenever there is one.
    Dip dip { acceptance, found, (float) found };

    // At an end of the range one neighbour lies outside it, so the whole lag stays as the period.
    if (dip.isInside (minLag, maxLag))
        dip.period = refinedAround (differences, found);

    return dip;
}

float PitchEstimator::refinedAround (const Differences& differences, int lag) noexcept
{
    auto period = (float) lag;
    const auto a = differences.normalisedAt (lag - 1);
    const auto b = differences.normalisedAt (lag);
    const auto c = differences.normalisedAt (lag + 1);
    const auto denominator = (a - 2.0f * b) + c;

    // Neighbours of 0.12 and 0.10 around 0.06 give a denominator of 0.10 and a shift of 0.1
    // towards the lower one, so lag 100 becomes 100.1. At a true minimum the shift is at most half
    // a sample; a near-zero denominator would make it meaningless.
    if (std::abs (denominator) > flatDenominator)
        period += (a - c) * 0.5f / denominator;

    return period;
}
