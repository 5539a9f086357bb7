#pragma once

#include <juce_core/juce_core.h>

// Finds the fundamental frequency of a 4096-sample window: the squared
// difference function, its cumulative-mean normalisation, an absolute
// threshold with a fallback minimum, and parabolic refinement of the lag.
//
// Every operation has a fixed precision, so that a given window and rate give
// one exact float. The difference function, which is nearly the whole cost, is
// vectorised across lags: each lane keeps its own lag's double-precision sum
// in increasing sample order, so every instruction set gives the same bits.
struct PitchEstimator final
{
    static constexpr int windowLength = 4096;
    static constexpr int largestLag = 2048;
    static constexpr int workLength = largestLag + 1;

    enum class InstructionSet
    {
        scalar,
        sse2,
        avx2,
        avx512
    };

    struct LagRange
    {
        int minLag = 0;
        int maxLag = 0;

        bool isEmpty() const noexcept { return minLag > maxLag; }
    };

    static LagRange lagRangeFor (double sampleRate) noexcept;

    // The widest instruction set this CPU runs, found once.
    static InstructionSet widestInstructionSet() noexcept;
    static const char* nameOf (InstructionSet set) noexcept;
    static juce::Array<InstructionSet> availableInstructionSets();

    // Fills difference[1..maxLag] for a window of windowLength samples; the
    // sum for every lag runs over the first windowLength - maxLag samples.
    static void computeDifference (const float* samples, int maxLag, float* difference, InstructionSet set) noexcept;

    // The frequency in Hz, or 0.0 when the window is too quiet or shows no clear period.
    static float estimate (const float* samples, double sampleRate, InstructionSet set) noexcept;
    static float estimate (const float* samples, double sampleRate) noexcept;
};
