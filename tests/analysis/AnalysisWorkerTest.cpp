#include "analysis/FloatMath.h"
#include "analysis/VelkaroAudioProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
    constexpr double rate = 44100.0;
    constexpr int hop = VelkaroAudioProcessor::hopLength;

    // A running sine, x[n] = (float) (A * sin (2π f n / fs)), whose frequency
    // can change between blocks without a jump in phase.
    struct Tone
    {
        double frequency = 440.0;
        double amplitude = 0.5;
        double phase = 0.0;

        void fill (juce::AudioBuffer<float>& buffer)
        {
            for (int n = 0; n < buffer.getNumSamples(); ++n)
            {
                buffer.setSample (0, n, (float) (amplitude * std::sin (phase)));
                phase += 2.0 * juce::MathConstants<double>::pi * frequency / rate;
            }
        }
    };

    bool waitForIdle (VelkaroAudioProcessor& processor)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);

        while (processor.analysisBusy.load())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;

            std::this_thread::sleep_for (std::chrono::microseconds (100));
        }

        return true;
    }

    struct Reading
    {
        bool pitched;
        int note;
        float cents, frequency, smoothed;
    };

    // Plays one hop of the tone and lets its analysis finish, as a device with
    // hop-sized blocks and an analysis that keeps up would.
    Reading playHop (VelkaroAudioProcessor& processor, Tone& tone)
    {
        juce::AudioBuffer<float> block (1, hop);
        juce::MidiBuffer midi;
        tone.fill (block);
        processor.processBlock (block, midi);
        EXPECT_TRUE (waitForIdle (processor));

        return { processor.pitchDetected.load(),
                 processor.noteNumber.load(),
                 processor.centsOffset.load(),
                 processor.detectedFrequency.load(),
                 processor.smoothedNote.load() };
    }

    // The note of one estimate of the snapshot just analysed, unsmoothed.
    float rawNoteOfLastSnapshot (VelkaroAudioProcessor& processor)
    {
        const auto f = processor.estimatePitch (processor.analysisBuffer.data());
        return FloatMath::log2 (f / processor.referenceFrequency.load()) * 12.0f + 69.0f;
    }
}

TEST (AnalysisWorker, SettlesOnA440FromADeviceStart)
{
    VelkaroAudioProcessor processor;
    processor.prepareToPlay (rate, hop);
    Tone tone;

    // The first window is three-quarters silence.
    const auto first = playHop (processor, tone);
    EXPECT_TRUE (first.pitched);
    EXPECT_EQ (first.note, 69);
    EXPECT_NEAR (first.frequency, 442.0f, 0.05f);
    EXPECT_NEAR (first.cents, 7.9f, 0.1f);

    Reading last {};

    for (int i = 0; i < 40; ++i)
    {
        last = playHop (processor, tone);
        EXPECT_EQ (last.note, 69);
    }

    EXPECT_NEAR (last.cents, 0.0f, 0.2f);
    EXPECT_NEAR (last.frequency, 440.0f, 0.05f);
}

TEST (AnalysisWorker, QuietOrSilentInputPublishesNoPitchButKeepsTheCents)
{
    VelkaroAudioProcessor processor;
    processor.prepareToPlay (rate, hop);
    Tone tone;

    for (int i = 0; i < 8; ++i)
        playHop (processor, tone);

    for (const auto amplitude : { 0.001, 0.0 })
    {
        tone.amplitude = amplitude;

        // Until the window holds only the new level, the old tone still shows.
        for (int i = 0; i < 3; ++i)
            playHop (processor, tone);

        const auto centsBefore = processor.centsOffset.load();

        for (int i = 0; i < 3; ++i)
        {
            const auto reading = playHop (processor, tone);
            EXPECT_FALSE (reading.pitched);
            EXPECT_EQ (reading.note, -1);
            EXPECT_EQ (reading.frequency, 0.0f);
            EXPECT_EQ (reading.cents, centsBefore);
            EXPECT_EQ (reading.smoothed, -1.0f);
        }
    }
}

TEST (AnalysisWorker, JumpsArePublishedRawAndSmallStepsGlide)
{
    VelkaroAudioProcessor processor;
    processor.prepareToPlay (rate, hop);
    Tone tone;

    for (int i = 0; i < 30; ++i)
        playHop (processor, tone);

    // A4 to C5: three semitones, beyond the smoothing window.
    tone.frequency = 523.2511;
    auto jumped = false;

    for (int i = 0; i < 8 && ! jumped; ++i)
    {
        const auto before = processor.smoothedNote.load();
        const auto reading = playHop (processor, tone);
        const auto raw = rawNoteOfLastSnapshot (processor);

        if (std::abs (raw - before) > 1.5f)
        {
            EXPECT_EQ (reading.smoothed, raw) << "a jump is taken as it is";
            jumped = true;
        }
    }

    EXPECT_TRUE (jumped);

    for (int i = 0; i < 30; ++i)
        playHop (processor, tone);

    EXPECT_EQ (processor.noteNumber.load(), 72);

    // One semitone up: inside the window, so the note glides 28 % of the way per analysis.
    tone.frequency = 554.3653;

    for (int i = 0; i < 4; ++i)
        playHop (processor, tone);

    for (int i = 0; i < 6; ++i)
    {
        const auto before = processor.smoothedNote.load();
        const auto reading = playHop (processor, tone);
        const auto raw = rawNoteOfLastSnapshot (processor);
        EXPECT_NEAR ((reading.smoothed - before) / (raw - before), 0.28f, 0.001f);
    }
}

TEST (AnalysisWorker, ANewReferenceMovesTheCentsButNotTheNote)
{
    VelkaroAudioProcessor processor;
    processor.prepareToPlay (rate, hop);
    Tone tone;

    for (int i = 0; i < 30; ++i)
        playHop (processor, tone);

    processor.referenceFrequency = 442.0f;
    Reading reading {};

    for (int i = 0; i < 40; ++i)
    {
        reading = playHop (processor, tone);
        EXPECT_EQ (reading.note, 69);
    }

    EXPECT_NEAR (reading.cents, -7.8f, 0.2f);
    EXPECT_NEAR (reading.frequency, 440.0f, 0.1f);
}

TEST (AnalysisWorker, ALongBlockPostsASnapshotAtABoundaryAndSkipsTheBoundariesAnAnalysisIsBusyFor)
{
    VelkaroAudioProcessor processor;
    processor.prepareToPlay (rate, 4 * hop);

    juce::AudioBuffer<float> block (1, 4 * hop);
    juce::MidiBuffer midi;
    Tone tone;
    tone.fill (block);

    // The snapshot of boundary k: the last 4096 samples of 4096 zeros followed by the block's first k hops.
    const auto isSnapshotOfBoundary = [&] (int k) {
        for (int j = 0; j < VelkaroAudioProcessor::ringLength; ++j)
        {
            const auto n = j - VelkaroAudioProcessor::ringLength + k * hop;
            const auto expected = n < 0 ? 0.0f : block.getSample (0, n);

            if (processor.analysisBuffer[(size_t) j] != expected)
                return false;
        }

        return true;
    };

    // An analysis still busy (held here: nothing wakes the worker) makes every boundary be skipped.
    processor.analysisBusy = true;
    processor.processBlock (block, midi);
    EXPECT_FALSE (processor.snapshotReady.load());
    EXPECT_TRUE (processor.analysisBusy.load());
    EXPECT_TRUE (std::all_of (processor.analysisBuffer.begin(), processor.analysisBuffer.end(), [] (float x) { return x == 0.0f; }));
    EXPECT_EQ (processor.samplesSinceSnapshot, 0);

    // Idle at the start: the first boundary posts its snapshot, and the boundaries
    // after it are skipped while that analysis runs. How many it outlasts depends
    // on the machine, so any boundary's snapshot, whole and in order, is sound.
    processor.prepareToPlay (rate, 4 * hop);
    processor.analysisBusy = false;
    processor.processBlock (block, midi);
    ASSERT_TRUE (waitForIdle (processor));

    EXPECT_TRUE (isSnapshotOfBoundary (1) || isSnapshotOfBoundary (2) || isSnapshotOfBoundary (3) || isSnapshotOfBoundary (4));
    EXPECT_EQ (processor.samplesSinceSnapshot, 0);
    EXPECT_TRUE (processor.pitchDetected.load());
}

TEST (AnalysisWorker, SmallBlocksPostTheFirstSnapshotAtTheEndOfTheSixteenth)
{
    constexpr int blockSize = 64;
    VelkaroAudioProcessor processor;
    processor.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> block (1, blockSize);
    juce::MidiBuffer midi;
    Tone tone;

    for (int i = 1; i <= 15; ++i)
    {
        tone.fill (block);
        processor.processBlock (block, midi);
    }

    EXPECT_FALSE (processor.analysisBusy.load());
    EXPECT_EQ (processor.samplesSinceSnapshot, 15 * blockSize);

    tone.fill (block);
    processor.processBlock (block, midi);
    ASSERT_TRUE (waitForIdle (processor));

    EXPECT_EQ (processor.analysisBuffer.back(), block.getSample (0, blockSize - 1));
    EXPECT_EQ (processor.samplesSinceSnapshot, 0);
    EXPECT_TRUE (processor.pitchDetected.load());
}

TEST (AnalysisWorker, ABlockWithoutChannelsCapturesNothing)
{
    VelkaroAudioProcessor processor;
    processor.prepareToPlay (rate, hop);

    juce::AudioBuffer<float> noChannels (0, 2 * hop);
    juce::MidiBuffer midi;
    processor.processBlock (noChannels, midi);

    EXPECT_EQ (processor.writePosition, 0);
    EXPECT_EQ (processor.samplesSinceSnapshot, 0);
    EXPECT_FALSE (processor.analysisBusy.load());
}

TEST (AnalysisWorker, ADeviceRestartUnsmoothsTheNextPitch)
{
    VelkaroAudioProcessor processor;
    processor.prepareToPlay (rate, hop);
    Tone tone;

    for (int i = 0; i < 10; ++i)
        playHop (processor, tone);

    processor.prepareToPlay (rate, hop);
    EXPECT_FALSE (processor.pitchDetected.load());
    EXPECT_EQ (processor.smoothedNote.load(), -1.0f);
    EXPECT_EQ (processor.writePosition, 0);

    const auto first = playHop (processor, tone);
    EXPECT_EQ (first.smoothed, rawNoteOfLastSnapshot (processor));
}
