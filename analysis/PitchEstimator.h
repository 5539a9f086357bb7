#pragma once

#include <juce_core/juce_core.h>

#include <array>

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

    // The window's level passes the gate below which nothing is searched.
    static bool isAudible (const float* samples) noexcept;

    //==============================================================================
    // The normalised differences of one window, worked out a block of lags at
    // a time as far as a search asks. Every lag sums the same 'terms' samples,
    // so a window of terms + lastLag samples is read.
    class Differences final
    {
    public:
        Differences (const float* samples, int terms, int lastLag, InstructionSet set, int lagsPerBlock = defaultLagsPerBlock) noexcept;

        // Works out every lag up to 'lag', which is at most lastLag.
        void computeUpTo (int lag) noexcept;

        // Of a lag already worked out.
        float normalisedAt (int lag) const noexcept { return normalised[(size_t) lag]; }

        int lastLag() const noexcept { return last; }
        int lagsComputed() const noexcept { return known; }

    private:
        const float* samples;
        int terms, last;
        InstructionSet set;
        int lagsPerBlock;
        double runningSum = 0.0;
        int known = 0;
        std::array<float, workLength> difference;
        std::array<float, workLength> normalised;
    };

    // How a search over a range of lags ended.
    enum class Acceptance
    {
        none, // no dip of the fallback's depth
        threshold, // the bottom of the first dip below the threshold
        fallback // the deepest lag, shallower than the threshold
    };

    struct Dip
    {
        Acceptance acceptance = Acceptance::none;
        int lag = 0; // the accepted lag, 0 for none
        float period = 0.0f; // the lag refined, in samples

        bool isInside (int minLag, int maxLag) const noexcept { return lag > minLag && lag < maxLag; }
    };

    // Where the search takes the bottom of the first dip below the threshold.
    enum class Bottom
    {
        firstRise, // where it first stops falling
        deepest // its deepest lag until it rises clearly above the threshold, past any ripple
    };

    // The threshold, the walk down the dip, the fallback and the refinement
    // over minLag..maxLag, working out the lags it needs. The refinement
    // happens only strictly inside the range.
    static Dip searchRange (Differences& differences, int minLag, int maxLag, Bottom bottom = Bottom::firstRise) noexcept;

    // The parabola through a lag and its two neighbours, which must be
    // worked out: the lag of its vertex, or the lag itself where flat.
    static float refinedAround (const Differences& differences, int lag) noexcept;

    // The depths of dip a search accepts, below which the fallback is not needed.
    static constexpr float threshold = 0.14f;
    static constexpr float fallbackLimit = 0.26f;

    // The frequency in Hz, or 0.0 when the window is too quiet or shows no clear period.
    static float estimate (const float* samples, double sampleRate, InstructionSet set) noexcept;
    static float estimate (const float* samples, double sampleRate) noexcept;
};
