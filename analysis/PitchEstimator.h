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

    // Fills difference[firstLag..lastLag] for a window of windowLength
    // samples; the sum for every lag runs over its first 'terms' samples.
    static void computeDifference (const float* samples, int firstLag, int lastLag, int terms, float* difference, InstructionSet set) noexcept;

    // The differences are worked out a block of lags at a time, only as far
    // as the search for the period looks: the first dip below the threshold
    // is decided by the lags up to its bottom and the one after it. A block
    // of workLength lags computes every lag at once; the result is the same.
    static constexpr int defaultLagsPerBlock = 32;

    struct Analysis
    {
        float frequency = 0.0f; // in Hz, or 0.0 when there is no clear period
        int acceptedLag = 0; // 0 when no lag was accepted
        int lagsComputed = 0;
    };

    static Analysis analyse (const float* samples, double sampleRate, InstructionSet set, int lagsPerBlock = defaultLagsPerBlock) noexcept;

    // The frequency in Hz, or 0.0 when the window is too quiet or shows no clear period.
    static float estimate (const float* samples, double sampleRate, InstructionSet set) noexcept;
    static float estimate (const float* samples, double sampleRate) noexcept;
};
