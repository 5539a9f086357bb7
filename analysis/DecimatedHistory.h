#pragma once

#include <juce_core/juce_core.h>

#include <array>

// The stream at a lower rate, long enough for several periods of an
// instrument's lowest notes at any sample rate: the windows the analysis is
// given span too little time for them at the highest rates. Each window
// overlaps the one before; only the samples that are new since then are
// filtered and kept. The rate is halved by half-band low-pass stages until it
// is at most highestRate. Used on the analysis thread only; it neither
// allocates nor locks.
class DecimatedHistory final
{
public:
    static constexpr int length = 2048;
    static constexpr double highestRate = 24000.0;
    static constexpr int mostStages = 4;

    DecimatedHistory() noexcept;

    // Forgets what was kept; the stream to come has this rate.
    void reset (double sampleRate) noexcept;

    // Keeps the samples of 'window' that are new. The window ends
    // samplesSincePrevious samples after the previous one did; 0, or more
    // than the window holds, is a stream that starts anew here.
    void add (const float* window, int windowLength, juce::int64 samplesSincePrevious) noexcept;

    bool isFull() const noexcept { return kept >= length; }

    // How many of the stream's samples make one kept sample, and its rate.
    int factor() const noexcept { return 1 << stages; }
    double rate() const noexcept { return sampleRate / factor(); }

    // The latest 'length' samples, oldest first.
    void copyLatest (float* destination) const noexcept;

private:
    // A half-band low-pass: every other coefficient but the centre is zero.
    static constexpr int taps = 47;
    static constexpr int centre = taps / 2;

    struct HalfBand
    {
        // Each sample is written twice, so the last 'taps' are always in a row.
        std::array<float, 2 * taps> line {};
        int position = 0;
        bool outputDue = false;

        // A sample in; true, with the filtered one, at every second.
        bool push (float sample, float& filtered) noexcept;
    };

    void keep (float sample) noexcept;

    double sampleRate = 0.0;
    int stages = 0;
    std::array<HalfBand, mostStages> halfBands {};
    std::array<float, length> ring {};
    int writePosition = 0;
    int kept = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DecimatedHistory)
};
