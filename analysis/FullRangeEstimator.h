#pragma once

#include "analysis/DecimatedHistory.h"
#include "analysis/PitchEstimator.h"

// Finds the fundamental over the instruments' whole range, from A0 (27.5 Hz)
// to C8 (4186 Hz). PitchEstimator's search runs first, and where it accepts a
// lag strictly inside its range of 55 to 1300 Hz its estimate stands, to the
// bit. Beyond that range it looks further:
//
// - above: a dip below the threshold at a lag shorter than the range's, where
//   the sound repeats faster than 1300 times a second. Its period is refined
//   at multiples of it, where a lag's error weighs less, and a period shorter
//   still, hidden between two lags, is looked for at multiples of that.
// - below: where the search finds nothing below the threshold, or its dip
//   goes on past the range's last lag, the same search over a longer, slower
//   history of the stream, for periods longer than the range's.
//
// A dip whose bottom is the end of a searched range is never accepted: the
// period lies beyond it, and the sound shows no pitch rather than the end's.
// At low sample rates a period must still span shortestPeriod samples (in
// the source) to be named, so the top of the range comes down.
//
// One instance follows one stream; used on the analysis thread only. It
// neither allocates nor locks.
class FullRangeEstimator final
{
public:
    // The searched range, beyond the instruments' by a little more than a
    // semitone at either end: nothing past it is named.
    static constexpr double lowestFrequency = 25.0;
    static constexpr double highestFrequency = 4600.0;

    enum class Decision
    {
        none,
        withinRange, // PitchEstimator's estimate, as it is
        above,
        below
    };

    struct Estimate
    {
        float frequency = 0.0f;
        Decision decision = Decision::none;
    };

    FullRangeEstimator() = default;

    // 'window' holds the latest PitchEstimator::windowLength samples of the
    // stream. It ends samplesSincePrevious samples after the last window
    // given did; 0 when the stream starts anew, or its windows are unrelated.
    Estimate analyse (const float* window, double sampleRate, juce::int64 samplesSincePrevious, PitchEstimator::InstructionSet set) noexcept;

    float estimate (const float* window, double sampleRate, juce::int64 samplesSincePrevious) noexcept
    {
        return analyse (window, sampleRate, samplesSincePrevious, PitchEstimator::widestInstructionSet()).frequency;
    }

private:
    // A period shorter than the range's: none, one too short to name (a
    // period of 0), or one.
    struct Shorter
    {
        bool present = false;
        float period = 0.0f;
    };

    static Shorter periodAbove (PitchEstimator::Differences& differences, PitchEstimator::LagRange range, double sampleRate) noexcept;
    static bool vertexBelowThreshold (const PitchEstimator::Differences& differences, int lag) noexcept;
    static bool dipGoesPastEnd (PitchEstimator::Differences& differences, int bottom) noexcept;
    static float periodRefinedAtMultiples (PitchEstimator::Differences& differences, PitchEstimator::LagRange range, float period, double sampleRate) noexcept;
    static float periodAtMultiple (PitchEstimator::Differences& differences, PitchEstimator::LagRange range, float period, int divisor) noexcept;
    PitchEstimator::Dip dipBelow (PitchEstimator::LagRange range, PitchEstimator::InstructionSet set) noexcept;

    DecimatedHistory history;
    double historyRate = 0.0;
    std::array<float, DecimatedHistory::length> slowWindow {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FullRangeEstimator)
};
