#pragma once

#include "analysis/AnalysisWake.h"
#include "analysis/FullRangeEstimator.h"
#include "analysis/Published.h"
#include "analysis/Reading.h"
#include "analysis/SharedTuning.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <functional>

// The pitch analysis behind the processor. The audio thread copies channel 0
// into a ring and, every hop, hands a time-ordered copy of the whole ring to
// the analysis thread, unless that thread is still busy with the last one:
// a busy analysis loses the hop, and the audio thread never waits. The
// analysis thread estimates the pitch, smooths it, names its note under the
// reference and the tuning, and publishes the reading whole.
//
// Only the analysis thread publishes: a stream that stops or starts anew
// asks it to, and it does so as soon as it is free.
class AnalysisWorker final : private juce::Thread
{
public:
    static constexpr int ringLength = 4096;
    static constexpr int hopLength = 1024;
    static constexpr int threadStopTimeoutMs = 1500;
    static constexpr double defaultSampleRate = 44100.0;

    // What finds the fundamental of a window of ringLength samples, in
    // hertz, or 0 when there is none; called on the analysis thread.
    // FullRangeEstimator's, which also keeps a slower history of the stream
    // from the windows, unless a test gives its own.
    using Estimator = std::function<float (const float* window, double sampleRate)>;

    // The reference and the tuning are read once per analysis from the
    // values given, which must outlive the worker. Starts the thread.
    AnalysisWorker (const std::atomic<float>& referenceHz, const SharedTuning& tuning, Estimator estimator = {});

    // Stops the thread within threadStopTimeoutMs.
    ~AnalysisWorker() override;

    // Before a stream starts, never while a block is captured: the rate, an
    // empty ring, no pitch, and the next pitch published unsmoothed.
    void prepare (double sampleRate) noexcept;

    // After a stream's last block: whatever the reading showed is no longer
    // heard, so it goes back to no pitch, an analysis still running included.
    void streamStopped() noexcept;

    // Audio thread: copies the samples into the ring and posts a snapshot at
    // each hop boundary that finds the analysis idle.
    void capture (const float* samples, int numSamples) noexcept;

    // The latest reading, whole. Any thread.
    Reading getReading() const noexcept { return published.take(); }

    // For a host that plays a file faster than time: returns once no snapshot
    // is out for analysis and the stream's starts and stops are seen to, the
    // reading of each published. Any thread but the audio thread.
    void waitUntilIdle() noexcept;

    // A snapshot is out for analysis: the next boundary will be skipped.
    bool isAnalysing() const noexcept { return analysisBusy.load(); }

private:
    //==============================================================================
    // The analysis loop, on the "Quorvane pitch analysis" thread.
    void run() override;

    // Analysis thread: the fundamental of the snapshot.
    float estimate() noexcept;

    // Analysis thread: turns one estimate into the published reading.
    void publish (float frequency) noexcept;

    // Analysis thread: publishes no pitch; the cents stay as they were.
    void clearReading() noexcept;

    // Analysis thread: what prepare and streamStopped asked for.
    void seeToRequests() noexcept;

    // Any thread but the audio thread: asks the analysis thread to see to a request.
    void ask (std::atomic<bool>& request) noexcept;

    //==============================================================================
    const std::atomic<float>& referenceHz;
    const SharedTuning& tuning;
    const Estimator estimator;

    // The audio thread's, apart from prepare's resets.
    std::array<float, ringLength> captureRing {};
    int writePosition { 0 };
    int samplesSinceSnapshot { 0 };
    juce::uint32 hopsCaptured { 0 };

    // Written by the audio thread only while it holds the claim analysisBusy
    // gives, read by the analysis thread until it releases the claim.
    std::array<float, ringLength> analysisBuffer {};
    juce::uint32 snapshotHop { 0 }; // the hop boundary it ends on
    std::atomic<bool> analysisBusy { false };
    std::atomic<bool> snapshotReady { false };

    std::atomic<double> sampleRate { defaultSampleRate };

    // False between streamStopped and the next prepare: no audio arrives.
    std::atomic<bool> streamRunning { true };

    // Set by prepare and streamStopped for the analysis thread to act on;
    // each also counts one request made, and the thread counts those it has
    // seen to, so a host can wait until none is left.
    std::atomic<bool> restartAsked { false };
    std::atomic<bool> clearAsked { false };
    std::atomic<juce::uint32> requestsMade { 0 };
    std::atomic<juce::uint32> requestsDone { 0 };

    // The analysis thread's own: the smoothed fractional note, -1 when none;
    // the hop the last snapshot ended on, while the stream goes on.
    float smoothedNote { -1.0f };
    juce::uint32 lastHop { 0 };
    bool lastHopKnown { false };
    FullRangeEstimator fullRange;

    Published<Reading> published;

    // Posted for each snapshot, for each request, and once more to stop.
    AnalysisWake analysisWake;

    // Once a host waits for the analysis, it is posted after each snapshot
    // and each request seen to.
    std::atomic<bool> postWhenIdle { false };
    AnalysisWake idleWake;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalysisWorker)
};
