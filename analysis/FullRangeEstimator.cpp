#include "analysis/FullRangeEstimator.h"

#include <cmath>
#include <numeric>

namespace
{
    using Estimator = PitchEstimator;
    using Acceptance = PitchEstimator::Acceptance;

    constexpr int smallestLag = 2;

    // Fewer samples to a period than this say too little of its waveform
    // for its octave to be found: at low sample rates the range ends lower.
    constexpr int shortestPeriod = 9;

    // A short period is refined at its multiple nearest this long a lag, or
    // the longest the range holds: an error of a fraction of a lag there is
    // that fraction divided by the multiple in the period.
    constexpr double multipleSeconds = 0.008;

    // How near a lag a multiple of a period must lie for that lag to show
    // the dip's depth.
    constexpr float nearLag = 0.25f;

    // The most a period refined at its multiples may be out, in samples.
    constexpr float periodError = 0.02f;

    // How far from the lag a multiple was foretold at the walk to its dip's
    // bottom may go.
    constexpr float walkReach = 1.5f;

    // How near the range's last lag, as a share of it, a bottom found in
    // the range may be a ripple on the side of a dip past its end.
    constexpr double nearEndShare = 0.8;
}

FullRangeEstimator::Estimate FullRangeEstimator::analyse (const float* window, double sampleRate, juce::int64 samplesSincePrevious, PitchEstimator::InstructionSet set) noexcept
{
    if (sampleRate != historyRate)
    {
        history.reset (sampleRate);
        historyRate = sampleRate;
        samplesSincePrevious = 0;
    }

    history.add (window, Estimator::windowLength, samplesSincePrevious);

    if (! Estimator::isAudible (window))
        return {};

    const auto range = Estimator::lagRangeFor (sampleRate);

    if (range.isEmpty())
        return {};

    Estimator::Differences differences (window, Estimator::windowLength - range.maxLag, range.maxLag, set);
    const auto dip = Estimator::searchRange (differences, range.minLag, range.maxLag);
    const auto rate = (float) sampleRate;

    if (const auto above = periodAbove (differences, range, sampleRate); above.present)
        return above.period > 0.0f ? Estimate { rate / above.period, Decision::above } : Estimate {};

    const auto inside = dip.isInside (range.minLag, range.maxLag) && ! (dip.acceptance == Acceptance::threshold && dipGoesPastEnd (differences, dip.lag));

    if (dip.acceptance == Acceptance::threshold && inside)
        return { rate / dip.period, Decision::withinRange };

    // Nothing below the threshold in the range, or a dip that goes on past its end.
    const auto below = dipBelow (range, set);
    const auto slowRate = (float) history.rate();

    if (below.acceptance == Acceptance::threshold)
        return { slowRate / below.period, Decision::below };

    if (dip.acceptance == Acceptance::fallback && inside)
        return { rate / dip.period, Decision::withinRange };

    if (below.acceptance == Acceptance::fallback)
        return { slowRate / below.period, Decision::below };

    return {};
}

bool FullRangeEstimator::dipGoesPastEnd (PitchEstimator::Differences& differences, int bottom) noexcept
{
    // The walk down a dip stops at the first lag that does not fall, which
    // on a tone rich in harmonics may be a ripple on its side. Near the
    // range's last lag that ripple may hide a bottom past it: the dip stays
    // below the threshold to the last lag, and is deepest there.
    const auto maxLag = differences.lastLag();

    if ((double) bottom < nearEndShare * maxLag)
        return false;

    auto deepest = bottom;

    for (int lag = bottom + 1; lag <= maxLag; ++lag)
    {
        differences.computeUpTo (lag);

        if (! (differences.normalisedAt (lag) < Estimator::threshold))
            return false;

        if (differences.normalisedAt (lag) < differences.normalisedAt (deepest))
            deepest = lag;
    }

    return deepest == maxLag;
}

bool FullRangeEstimator::vertexBelowThreshold (const PitchEstimator::Differences& differences, int lag) noexcept
{
    const auto a = differences.normalisedAt (lag - 1);
    const auto b = differences.normalisedAt (lag);
    const auto c = differences.normalisedAt (lag + 1);
    const auto curvature = (a - 2.0f * b) + c;

    if (b > a || b > c || ! (curvature > 0.0f))
        return false;

    const auto slope = a - c;
    return b - slope * slope / (8.0f * curvature) < Estimator::threshold;
}

FullRangeEstimator::Shorter FullRangeEstimator::periodAbove (PitchEstimator::Differences& differences, PitchEstimator::LagRange range, double sampleRate) noexcept
{
    // The lags below the range are worked out already (the normalisation
    // sums every lag from the first). The first dip from the shortest lag on
    // that reaches below the threshold, down to its bottom: at a lag, or,
    // with so few samples to a period that no lag may lie near its bottom,
    // where the parabola through its lowest lag and their neighbours does.
    auto bottom = -1;
    differences.computeUpTo (range.minLag + 1);

    for (int lag = smallestLag; lag <= range.minLag; ++lag)
    {
        if (differences.normalisedAt (lag) < Estimator::threshold || vertexBelowThreshold (differences, lag))
        {
            bottom = lag;
            break;
        }
    }

    if (bottom < 0)
        return {};

    while (bottom + 1 <= range.maxLag)
    {
        differences.computeUpTo (bottom + 1);

        if (! (differences.normalisedAt (bottom + 1) < differences.normalisedAt (bottom)))
            break;

        ++bottom;
    }

    // A bottom inside the range is the range's own dip.
    if (bottom > range.minLag)
        return {};

    // The sound repeats faster than the range's periods: it is named only
    // where its period spans enough samples to be sure of its octave.
    const auto firstLag = juce::jmax (shortestPeriod, (int) (sampleRate / highestFrequency));
    const Shorter tooShort { true, 0.0f };

    if (bottom <= firstLag)
        return tooShort;

    const auto period = periodRefinedAtMultiples (differences, range, Estimator::refinedAround (differences, bottom), sampleRate);

    // So few samples to a period leave the true one between two lags, where
    // no lag shows how deep its dip is, when the upper harmonics are strong:
    // the first dip is then at a multiple. A shorter period shows itself at
    // a multiple of it that is not one of that dip's and lies close to a lag.
    for (int divisor = (int) (period / (float) smallestLag); divisor >= 2; --divisor)
        if (const auto shorter = periodAtMultiple (differences, range, period / (float) divisor, divisor); shorter > 0.0f)
            return shorter < (float) firstLag ? tooShort : Shorter { true, periodRefinedAtMultiples (differences, range, shorter, sampleRate) };

    return { true, period };
}

float FullRangeEstimator::periodRefinedAtMultiples (PitchEstimator::Differences& differences, PitchEstimator::LagRange range, float period, double sampleRate) noexcept
{
    // The same dip at twice the multiple each time, foretold by the last
    // refinement, down to its bottom there and refined again, until the
    // multiple nears multipleSeconds. Each step halves the error, so the
    // lag foretold is never a neighbour's.
    const auto longest = juce::jmin ((double) range.maxLag - 2.0, sampleRate * multipleSeconds);

    for (int multiple = 2; (double) multiple * period <= longest; multiple *= 2)
    {
        auto lag = juce::roundToInt ((float) multiple * period);
        differences.computeUpTo (lag + 2);

        for (const auto step : { -1, 1 })
            while (lag + step > smallestLag && lag + step < range.maxLag && std::abs ((float) (lag + step) - (float) multiple * period) < walkReach
                   && differences.normalisedAt (lag + step) < differences.normalisedAt (lag))
            {
                lag += step;
                differences.computeUpTo (lag + 1);
            }

        if (differences.normalisedAt (lag) > Estimator::fallbackLimit)
            break;

        period = Estimator::refinedAround (differences, lag) / (float) multiple;
    }

    return period;
}

float FullRangeEstimator::periodAtMultiple (PitchEstimator::Differences& differences, PitchEstimator::LagRange range, float period, int divisor) noexcept
{
    // The period's error grows with the multiple: up to the one where it
    // could reach half the shorter period, a dip near a multiple is that
    // multiple's and not a neighbour of the longer period's.
    const auto mostMultiples = (int) ((float) divisor * period / (2.0f * periodError));

    for (int multiple = 1; multiple <= mostMultiples && (float) multiple * period + 1.0f < (float) range.maxLag; ++multiple)
    {
        // A multiple sharing a factor with the divisor would show only a
        // period that many times longer.
        if (std::gcd (multiple, divisor) > 1)
            continue;

        const auto exact = (float) multiple * period;
        const auto lag = juce::roundToInt (exact);

        if (std::abs (exact - (float) lag) > nearLag)
            continue;

        differences.computeUpTo (lag + 1);
        const auto value = differences.normalisedAt (lag);

        if (! (value < Estimator::threshold) || differences.normalisedAt (lag - 1) < value || differences.normalisedAt (lag + 1) < value)
            continue;

        if (const auto refined = Estimator::refinedAround (differences, lag); std::abs (refined - exact) <= nearLag)
            return refined / (float) multiple;
    }

    return 0.0f;
}

PitchEstimator::Dip FullRangeEstimator::dipBelow (PitchEstimator::LagRange range, PitchEstimator::InstructionSet set) noexcept
{
    if (! history.latest (slowWindow.data()))
        return {};

    // From one slow lag short of the range's last, so that a period just
    // past its end is found within its dip, to the lowest note searched.
    const auto factor = history.factor();
    const auto firstLag = juce::jmax (smallestLag, range.maxLag / factor - 1);
    const auto lastLag = juce::jmin ((int) (history.rate() / lowestFrequency), DecimatedHistory::length / 2);

    if (firstLag + 2 > lastLag)
        return {};

    Estimator::Differences differences (slowWindow.data(), DecimatedHistory::length - lastLag, lastLag, set);
    const auto dip = Estimator::searchRange (differences, firstLag, lastLag, Estimator::Bottom::deepest);

    if (! dip.isInside (firstLag, lastLag))
        return {};

    return dip;
}
