// Races between the audio thread, the analysis thread and the message thread.
// They pass in any build; the ThreadSanitizer build (QUORVANE_TSAN) is what
// makes them strict.

#include "analysis/VelkaroAudioProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
    void fillTone (juce::AudioBuffer<float>& buffer, double& phase, double step)
    {
        for (int n = 0; n < buffer.getNumSamples(); ++n, phase += step)
            buffer.setSample (0, n, (float) (0.5 * std::sin (phase)));
    }

    // A processor playing a tone hop by hop, each hop's analysis awaited, as
    // a device with hop-sized blocks and an analysis that keeps up.
    struct ToneByHops
    {
        static constexpr double rate = 48000.0;
        static constexpr int hop = VelkaroAudioProcessor::hopLength;

        explicit ToneByHops (VelkaroAudioProcessor& processorToUse)
            : processor (processorToUse)
        {
            processor.prepareToPlay (rate, hop);
        }

        void playHop (float hz)
        {
            fillTone (block, phase, 2.0 * juce::MathConstants<double>::pi * hz / rate);
            processor.processBlock (block, midi);

            while (processor.analysisBusy.load())
                std::this_thread::yield();
        }

        VelkaroAudioProcessor& processor;
        juce::AudioBuffer<float> block { 1, hop };
        juce::MidiBuffer midi;
        double phase = 0.0;
    };
}

TEST (Concurrency, DeviceRestartsWithNewRatesWhileTheWorkerAnalyses)
{
    constexpr double rates[] = { 44100.0, 48000.0, 96000.0, 22050.0 };
    constexpr int blockSize = 256;

    VelkaroAudioProcessor processor;
    juce::AudioBuffer<float> block (1, blockSize);
    juce::MidiBuffer midi;
    auto phase = 0.0;

    for (int restart = 0; restart < 40; ++restart)
    {
        const auto rate = rates[restart % 4];
        processor.prepareToPlay (rate, blockSize);

        // Enough blocks for a few snapshots, without waiting for their analyses.
        for (int b = 0; b < 20; ++b)
        {
            fillTone (block, phase, 2.0 * juce::MathConstants<double>::pi * 440.0 / rate);
            processor.processBlock (block, midi);
        }

        processor.releaseResources();
    }

    // Whatever was in flight, the last analyses settle on a sane reading.
    processor.prepareToPlay (rates[3], blockSize);

    for (int b = 0; b < 200; ++b)
    {
        fillTone (block, phase, 2.0 * juce::MathConstants<double>::pi * 440.0 / rates[3]);
        processor.processBlock (block, midi);
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    while (processor.analysisBusy.load())
        std::this_thread::yield();

    // With the worker free, the next hop's snapshot is all tone at the new
    // rate. (Where sleeps are coarse, as on Windows, the worker may have seen
    // only the first snapshot after the restart, which is mostly silence.)
    for (int b = 0; b < VelkaroAudioProcessor::hopLength / blockSize; ++b)
    {
        fillTone (block, phase, 2.0 * juce::MathConstants<double>::pi * 440.0 / rates[3]);
        processor.processBlock (block, midi);
    }

    while (processor.analysisBusy.load())
        std::this_thread::yield();

    EXPECT_TRUE (processor.pitchDetected.load());
    EXPECT_EQ (processor.noteNumber.load(), 69);
}

TEST (Concurrency, DestructionWhileASnapshotIsPosted)
{
    constexpr int hop = VelkaroAudioProcessor::hopLength;
    juce::AudioBuffer<float> block (1, hop);
    juce::MidiBuffer midi;
    auto phase = 0.0;
    fillTone (block, phase, 0.06);

    // The analysis is running, finishing or already done when the processor goes.
    for (int i = 0; i < 50; ++i)
    {
        VelkaroAudioProcessor processor;
        processor.prepareToPlay (44100.0, hop);
        processor.processBlock (block, midi);
    }

    // A snapshot posted that the worker has not woken for yet.
    VelkaroAudioProcessor processor;
    processor.analysisBusy = true;
    processor.snapshotReady = true;
}

// The reference changes all the time while readings are made: each reading
// still belongs to one reference. The frequency is worked back from the note
// at the same reference it was found with, so it stays the tone's own; a
// second look at the reference would give it at the other one (about 515 Hz
// for 440 Hz at 480 against 410).
TEST (Concurrency, EachReadingBelongsToOneReference)
{
    constexpr int readings = 60;
    constexpr float toneHz = 440.0f;
    constexpr float tolerance = 2.0f;

    VelkaroAudioProcessor processor;
    ToneByHops tone (processor);

    // Before the reference turns: the ring fills with the tone, and the
    // smoothing forgets the readings of a ring still filling (a fifth of
    // their weight is left after five hops, a thousandth after twenty). It
    // settles at one of the two references the turner sets. The tone lies
    // farther apart in notes at the two than the smoothing reaches, so from
    // then on a reading blends only with readings at its own reference.
    constexpr int fillingHops = VelkaroAudioProcessor::ringLength / ToneByHops::hop;
    constexpr int settlingHops = 20;
    processor.referenceFrequency = VelkaroAudioProcessor::highestReferenceHz;

    for (int i = 0; i < fillingHops + settlingHops; ++i)
        tone.playHop (toneHz);

    std::atomic<bool> stop { false };
    std::thread turner ([&] {
        while (! stop.load())
            for (const auto hz : { VelkaroAudioProcessor::lowestReferenceHz, VelkaroAudioProcessor::highestReferenceHz })
                processor.referenceFrequency = hz;
    });

    auto strays = 0;

    for (int i = 0; i < readings; ++i)
    {
        tone.playHop (toneHz);

        if (processor.pitchDetected.load() && std::abs (processor.detectedFrequency.load() - toneHz) > tolerance)
            ++strays;
    }

    stop = true;
    turner.join();

    EXPECT_EQ (strays, 0) << "readings whose frequency was worked back at another reference";
}

// The tuning changes while the analysis runs: the host's automation sets the
// three choices on its own thread, files are loaded and sessions saved and
// restored on another, as hosts do. Every reading stays one the analysis can
// give (a note, cents within a semitone), and ThreadSanitizer sees every
// value shared as an atomic.
TEST (Concurrency, TheTuningChangesWhileTheAnalysisRuns)
{
    constexpr int hops = 200;

    VelkaroAudioProcessor processor;
    ToneByHops tone (processor);

    std::atomic<bool> stop { false };
    std::thread automation ([&] {
        for (auto step = 0; ! stop.load(); ++step)
        {
            processor.getInstrumentParameter().setValue ((float) (step % 12) / 11.0f);
            processor.getTemperamentParameter().setValue ((float) (step % 8) / 7.0f);
            processor.getTonicParameter().setValue ((float) ((step * 5) % 12) / 11.0f);
        }
    });

    std::thread sessions ([&] {
        for (auto step = 0; ! stop.load(); ++step)
        {
            Tuning::Temperament file { "Loaded " + juce::String (step % 4), {} };

            for (size_t k = 1; k < file.offsets.size(); ++k)
                file.offsets[k] = (float) ((step + (int) k) % 9) - 4.0f;

            processor.setFileTemperament (file);
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            processor.setStateInformation (state.getData(), (int) state.getSize());
        }
    });

    auto wrong = 0;

    for (int i = 0; i < hops; ++i)
    {
        tone.playHop (440.0f);

        if (processor.pitchDetected.load() && (processor.noteNumber.load() < 68 || processor.noteNumber.load() > 70 || std::abs (processor.centsOffset.load()) > 100.0f))
            ++wrong;
    }

    stop = true;
    automation.join();
    sessions.join();

    EXPECT_EQ (wrong, 0) << "readings no temperament gives for a 440 Hz tone";
}
