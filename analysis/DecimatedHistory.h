#pragma once

#include <juce_core/juce_core.h>

#include <array>

// The stream at a lower rate, long enough for several periods of an
// instrument's lowest notes at any sample rate: the windows the analysis is
// given span too little time for them at the highest rates. The rate is
// halved by half-band low-pass stages until it is at most highestRate.
//
// Each window overlaps the one before; the samples that are new since then
// are kept as they are, which costs a copy, and filtered only when the slow
// history is asked for. What it gives does not depend on when it was asked
// for: every slow sample is the filters' output for the stream as it came,
// the stream's start taken as silence. Used on the analysis thread only; it
// neither allocates nor locks.
class DecimatedHistory final
{
public:
    static constexpr int length = 2048;
    static constexpr double highestRate = 24000.0;
    static constexpr int mostStages = 3;

    DecimatedHistory() noexcept;

    // Forgets what was kept; the stream to come has this rate.
    void reset (double sampleRate) noexcept;

    // Keeps the samples of 'window' that are new. The window ends
    // samplesSincePrevious samples after the previous one did; 0, or more
    // than the window holds, is a stream that starts anew here.
    void add (const float* window, int windowLength, juce::int64 samplesSincePrevious) noexcept;

    // How many of the stream's samples make one slow sample, and its rate.
    int factor() const noexcept { return 1 << stages; }
    double rate() const noexcept { return sampleRate / factor(); }

    // The latest 'length' slow samples, oldest first; false, with nothing
    // written, while the stream kept is too short for them.
    bool latest (float* destination) noexcept;

private:
    // A half-band low-pass: every other coefficient but the centre is zero.
    static constexpr int taps = 47;
    static constexpr int centre = taps / 2;

    // The stream kept: enough for the slow history at the largest factor,
    // and for the filters to settle before it.
    static constexpr int settling = (taps - 1) << mostStages;
    static constexpr int streamLength = (length << mostStages) + settling;

    struct HalfBand
    {
        // Each sample is written twice, so the last 'taps' are always in a row.
        std::array<float, 2 * taps> line {};
        int position = 0;

        // A sample in, and the filtered one at the sample given.
        void push (float sample) noexcept;
        float output() const noexcept;
    };

    float streamAt (juce::int64 index) const noexcept { return stream[(size_t) (index % streamLength)]; }
    void filterFrom (juce::int64 first) noexcept;
    void keep (float sample) noexcept;

    double sampleRate = 0.0;
    int stages = 0;

    // The stream's samples by their index since it started; the newest has
    // index received - 1, and the oldest kept received - available.
    std::array<float, streamLength> stream {};
    juce::int64 received = 0;
    juce::int64 available = 0;

    // The filters have taken the stream up to (not including) 'filtered'.
    std::array<HalfBand, mostStages> halfBands {};
    juce::int64 filtered = 0;

    std::array<float, length> slow {};
    int writePosition = 0;
    int kept = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DecimatedHistory)
};
