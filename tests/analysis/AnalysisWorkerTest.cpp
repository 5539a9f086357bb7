#include "analysis/AnalysisWorker.h"
#include "analysis/FloatMath.h"
#include "analysis/PitchEstimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
    constexpr double rate = 44100.0;
    constexpr int hop = AnalysisWorker::hopLength;
    constexpr int ringLength = AnalysisWorker::ringLength;

    // A running sine, x[n] = (float) (A * sin (2π f n / fs)), whose frequency
    // can change between blocks without a jump in phase.
    struct Tone
    {
        double frequency = 440.0;
        double amplitude = 0.5;
        double phase = 0.0;

        std::vector<float> next (int samples)
        {
            std::vector<float> block ((size_t) samples);

            for (auto& sample : block)
            {
                sample = (float) (amplitude * std::sin (phase));
                phase += 2.0 * juce::MathConstants<double>::pi * frequency / rate;
            }

            return block;
        }
    };

    // A worker whose analysis the test watches: it keeps every window it was
    // given and what the estimator made of it, and, while held, waits for the
    // test before it estimates.
    struct WatchedWorker
    {
        std::atomic<float> reference { 440.0f };
        SharedTuning tuning;

        // Written by the analysis thread; read by the test once the worker is idle.
        std::vector<std::vector<float>> windows;
        std::vector<float> estimates;

        std::atomic<bool> held { false };
        juce::WaitableEvent released;

        AnalysisWorker worker { reference, tuning, [this] (const float* window, double sampleRate) {
                                   if (held.load())
                                       released.wait();

                                   windows.emplace_back (window, window + ringLength);
                                   estimates.push_back (PitchEstimator::estimate (window, sampleRate));
                                   return estimates.back();
                               } };

        WatchedWorker() { worker.prepare (rate); }

        void capture (const std::vector<float>& samples) { worker.capture (samples.data(), (int) samples.size()); }

        // One hop of the tone, its analysis awaited, as a device with
        // hop-sized blocks and an analysis that keeps up.
        Reading playHop (Tone& tone)
        {
            capture (tone.next (hop));
            worker.waitUntilIdle();
            return worker.getReading();
        }

        // The note of the last estimate, unsmoothed.
        float rawNote() const { return FloatMath::log2 (estimates.back() / reference.load()) * 12.0f + 69.0f; }
    };

    // The smoothed note a reading was named from, in equal temperament on C.
    float smoothedNoteOf (const Reading& reading)
    {
        return (float) reading.noteNumber + reading.centsOffset / 100.0f;
    }

    constexpr float noteTolerance = 1.0e-4f;
}

TEST (AnalysisWorker, SettlesOnA440FromADeviceStart)
{
    WatchedWorker w;
    Tone tone;

    // The first window is three-quarters silence.
    const auto first = w.playHop (tone);
    EXPECT_TRUE (first.pitchDetected);
    EXPECT_EQ (first.noteNumber, 69);
    EXPECT_NEAR (first.detectedFrequency, 442.0f, 0.05f);
    EXPECT_NEAR (first.centsOffset, 7.9f, 0.1f);
    EXPECT_EQ (first.referenceHz, 440.0f);

    Reading last;

    for (int i = 0; i < 40; ++i)
    {
        last = w.playHop (tone);
        EXPECT_EQ (last.noteNumber, 69);
    }

    EXPECT_NEAR (last.centsOffset, 0.0f, 0.2f);
    EXPECT_NEAR (last.detectedFrequency, 440.0f, 0.05f);
}

TEST (AnalysisWorker, QuietOrSilentInputPublishesNoPitchButKeepsTheCents)
{
    WatchedWorker w;
    Tone tone;

    for (int i = 0; i < 8; ++i)
        w.playHop (tone);

    for (const auto amplitude : { 0.001, 0.0 })
    {
        tone.amplitude = amplitude;

        // Until the window holds only the new level, the old tone still shows.
        for (int i = 0; i < 3; ++i)
            w.playHop (tone);

        const auto centsBefore = w.worker.getReading().centsOffset;

        for (int i = 0; i < 3; ++i)
        {
            const auto reading = w.playHop (tone);
            EXPECT_FALSE (reading.pitchDetected);
            EXPECT_EQ (reading.noteNumber, -1);
            EXPECT_EQ (reading.detectedFrequency, 0.0f);
            EXPECT_EQ (reading.centsOffset, centsBefore);
        }
    }

    // The smoothing forgot the tone: the first pitch after the silence is
    // published as it was estimated.
    tone.amplitude = 0.5;
    auto reading = w.playHop (tone);

    while (! reading.pitchDetected)
        reading = w.playHop (tone);

    EXPECT_NEAR (smoothedNoteOf (reading), w.rawNote(), noteTolerance);
}

TEST (AnalysisWorker, JumpsArePublishedRawAndSmallStepsGlide)
{
    WatchedWorker w;
    Tone tone;

    for (int i = 0; i < 30; ++i)
        w.playHop (tone);

    // A4 to C5: three semitones, beyond the smoothing window.
    tone.frequency = 523.2511;
    auto jumped = false;

    for (int i = 0; i < 8 && ! jumped; ++i)
    {
        const auto before = smoothedNoteOf (w.worker.getReading());
        const auto reading = w.playHop (tone);

        if (std::abs (w.rawNote() - before) > 1.5f)
        {
            EXPECT_NEAR (smoothedNoteOf (reading), w.rawNote(), noteTolerance) << "a jump is taken as it is";
            jumped = true;
        }
    }

    EXPECT_TRUE (jumped);

    for (int i = 0; i < 30; ++i)
        w.playHop (tone);

    EXPECT_EQ (w.worker.getReading().noteNumber, 72);

    // One semitone up: inside the window, so the note glides 28 % of the way per analysis.
    tone.frequency = 554.3653;

    for (int i = 0; i < 4; ++i)
        w.playHop (tone);

    for (int i = 0; i < 6; ++i)
    {
        const auto before = smoothedNoteOf (w.worker.getReading());
        const auto reading = w.playHop (tone);
        EXPECT_NEAR ((smoothedNoteOf (reading) - before) / (w.rawNote() - before), 0.28f, 0.001f);
    }
}

TEST (AnalysisWorker, ANewReferenceMovesTheCentsButNotTheNote)
{
    WatchedWorker w;
    Tone tone;

    for (int i = 0; i < 30; ++i)
        w.playHop (tone);

    w.reference = 442.0f;
    Reading reading;

    for (int i = 0; i < 40; ++i)
    {
        reading = w.playHop (tone);
        EXPECT_EQ (reading.noteNumber, 69);
        EXPECT_EQ (reading.referenceHz, 442.0f);
    }

    EXPECT_NEAR (reading.centsOffset, -7.8f, 0.2f);
    EXPECT_NEAR (reading.detectedFrequency, 440.0f, 0.1f);
}

TEST (AnalysisWorker, ABusyAnalysisMakesTheBoundariesBeSkippedAndTheNextHopPostsAgain)
{
    WatchedWorker w;
    Tone tone;
    const auto block = tone.next (4 * hop);

    // The first boundary posts its snapshot, the last 4096 samples in time
    // order (three hops of the ring's zeros, then the first hop); the three
    // after it find the analysis held, and so does the whole next block.
    w.held = true;
    w.capture (block);
    EXPECT_TRUE (w.worker.isAnalysing());
    w.capture (tone.next (4 * hop));

    w.held = false;
    w.released.signal();
    w.worker.waitUntilIdle();

    ASSERT_EQ (w.windows.size(), 1u);
    std::vector<float> firstBoundary ((size_t) (ringLength - hop), 0.0f);
    firstBoundary.insert (firstBoundary.end(), block.begin(), block.begin() + hop);
    EXPECT_EQ (w.windows[0], firstBoundary);
    EXPECT_TRUE (w.worker.getReading().pitchDetected);

    // The skipped boundaries still counted: the next snapshot comes at the
    // end of the next hop, and holds it last.
    const auto next = tone.next (hop);
    w.capture (next);
    w.worker.waitUntilIdle();

    ASSERT_EQ (w.windows.size(), 2u);
    EXPECT_TRUE (std::equal (next.begin(), next.end(), w.windows[1].end() - hop));
}

TEST (AnalysisWorker, SmallBlocksPostTheFirstSnapshotAtTheEndOfTheSixteenth)
{
    constexpr int blockSize = 64;
    WatchedWorker w;
    Tone tone;

    for (int i = 1; i <= 15; ++i)
        w.capture (tone.next (blockSize));

    EXPECT_FALSE (w.worker.isAnalysing());

    const auto sixteenth = tone.next (blockSize);
    w.capture (sixteenth);
    w.worker.waitUntilIdle();

    ASSERT_EQ (w.windows.size(), 1u);
    EXPECT_EQ (w.windows[0].back(), sixteenth.back());
    EXPECT_TRUE (w.worker.getReading().pitchDetected);
}

TEST (AnalysisWorker, ADeviceRestartEmptiesTheRingAndUnsmoothsTheNextPitch)
{
    WatchedWorker w;
    Tone tone;

    for (int i = 0; i < 10; ++i)
        w.playHop (tone);

    // Half a hop, then a restart: the half is forgotten with the ring.
    w.capture (tone.next (hop / 2));
    w.worker.prepare (rate);
    w.worker.waitUntilIdle();
    EXPECT_FALSE (w.worker.getReading().pitchDetected);

    const auto first = w.playHop (tone);
    ASSERT_EQ (w.windows.size(), 11u);
    EXPECT_TRUE (std::all_of (w.windows.back().begin(), w.windows.back().end() - hop, [] (float x) { return x == 0.0f; }));
    EXPECT_NEAR (smoothedNoteOf (first), w.rawNote(), noteTolerance);
}

TEST (AnalysisWorker, AStoppedStreamLeavesNoPitchWhenTheLastAnalysisEndsEarlyOrLate)
{
    // Whether the device stops before or after the last posted analysis ends,
    // nothing may stay on show once it has stopped.
    for (const auto stopBeforeTheAnalysisEnds : { false, true })
    {
        WatchedWorker w;
        Tone tone;

        for (int i = 0; i < 6; ++i)
            w.playHop (tone);

        ASSERT_TRUE (w.worker.getReading().pitchDetected);

        w.held = stopBeforeTheAnalysisEnds;
        w.capture (tone.next (hop));

        if (! stopBeforeTheAnalysisEnds)
            w.worker.waitUntilIdle();

        w.worker.streamStopped();
        w.held = false;
        w.released.signal();
        w.worker.waitUntilIdle();

        const auto reading = w.worker.getReading();
        EXPECT_FALSE (reading.pitchDetected) << stopBeforeTheAnalysisEnds;
        EXPECT_EQ (reading.noteNumber, -1) << stopBeforeTheAnalysisEnds;
        EXPECT_EQ (reading.detectedFrequency, 0.0f) << stopBeforeTheAnalysisEnds;
    }
}

TEST (AnalysisWorker, AReadingCarriesTheTuningItWasNamedUnder)
{
    // Bb4 against equal temperament, and against Pythagorean tuning on D for
    // an instrument in Bb: the same note, the cents moved by the offset of
    // the note eight semitones above the tonic.
    const auto readBb = [] (WatchedWorker& w) {
        Tone tone;
        tone.frequency = 466.1638;

        for (int i = 0; i < 8; ++i)
            w.playHop (tone);

        return w.worker.getReading();
    };

    WatchedWorker equal;
    WatchedWorker tuned;
    tuned.tuning.set (SharedTuning::Part::instrumentKey, 10);
    tuned.tuning.set (SharedTuning::Part::temperament, Tuning::pythagorean);
    tuned.tuning.set (SharedTuning::Part::tonic, 2);

    const auto inEqual = readBb (equal);
    const auto inTuned = readBb (tuned);

    EXPECT_EQ (inEqual.tuning, Tuning::Setting {});
    EXPECT_EQ (inTuned.tuning, tuned.tuning.load());
    EXPECT_EQ (inTuned.noteNumber, 70);
    EXPECT_NEAR (std::abs (inEqual.centsOffset - inTuned.centsOffset), std::abs (Tuning::builtIn (Tuning::pythagorean).offsets[8]), 0.01f);
}
