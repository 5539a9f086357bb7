// Races between the audio thread, the analysis thread and the message thread.
// They pass in any build; the ThreadSanitizer build (QUORVANE_TSAN) is what
// makes them strict.

#include "analysis/VelkaroAudioProcessor.h"
#include "support/ParameterNamed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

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
        static constexpr int hop = AnalysisWorker::hopLength;

        explicit ToneByHops (VelkaroAudioProcessor& processorToUse)
            : processor (processorToUse)
        {
            processor.prepareToPlay (rate, hop);
        }

        void playHop (float hz)
        {
            fillTone (block, phase, 2.0 * juce::MathConstants<double>::pi * hz / rate);
            processor.processBlock (block, midi);
            processor.waitUntilAnalysed();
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

    processor.waitUntilAnalysed();

    // With the worker free, the next hop's snapshot is all tone at the new
    // rate. (Where sleeps are coarse, as on Windows, the worker may have seen
    // only the first snapshot after the restart, which is mostly silence.)
    for (int b = 0; b < AnalysisWorker::hopLength / blockSize; ++b)
    {
        fillTone (block, phase, 2.0 * juce::MathConstants<double>::pi * 440.0 / rates[3]);
        processor.processBlock (block, midi);
    }

    processor.waitUntilAnalysed();

    EXPECT_TRUE (processor.getReading().pitchDetected);
    EXPECT_EQ (processor.getReading().noteNumber, 69);
}

TEST (Concurrency, DestructionWhileASnapshotIsPosted)
{
    constexpr int hop = AnalysisWorker::hopLength;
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
    constexpr int fillingHops = AnalysisWorker::ringLength / ToneByHops::hop;
    constexpr int settlingHops = 20;
    auto& reference = *parameterNamed (processor, "Reference");
    reference.setValue (1.0f);

    for (int i = 0; i < fillingHops + settlingHops; ++i)
        tone.playHop (toneHz);

    std::atomic<bool> stop { false };
    // The host's automation, on a thread of its own, between 410 and 480 Hz.
    std::thread turner ([&] {
        while (! stop.load())
            for (const auto value : { 0.0f, 1.0f })
                reference.setValue (value);
    });

    auto strays = 0;

    for (int i = 0; i < readings; ++i)
    {
        tone.playHop (toneHz);
        const auto reading = processor.getReading();

        if (reading.pitchDetected && std::abs (reading.detectedFrequency - toneHz) > tolerance)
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
    auto& instrument = *parameterNamed (processor, "Instrument");
    auto& temperament = *parameterNamed (processor, "Temperament");
    auto& tonic = *parameterNamed (processor, "Tonic");

    std::atomic<bool> stop { false };
    std::thread automation ([&] {
        for (auto step = 0; ! stop.load(); ++step)
        {
            instrument.setValue ((float) (step % 12) / 11.0f);
            temperament.setValue ((float) (step % 8) / 7.0f);
            tonic.setValue ((float) ((step * 5) % 12) / 11.0f);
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
        const auto reading = processor.getReading();

        if (reading.pitchDetected && (reading.noteNumber < 68 || reading.noteNumber > 70 || std::abs (reading.centsOffset) > 100.0f))
            ++wrong;
    }

    stop = true;
    automation.join();
    sessions.join();

    EXPECT_EQ (wrong, 0) << "readings no temperament gives for a 440 Hz tone";
}

// Readers take the reading while the analysis publishes as fast as it can,
// its note jumping between A4 and E5 at every analysis: each reader must
// find every reading whole, the note with its own cents, frequency and
// reference, never the note of one analysis with the hertz of another.
TEST (Concurrency, EveryReaderTakesEachReadingWhole)
{
    constexpr int hops = 20000;
    constexpr int readers = 3;
    constexpr float a4 = 440.0f;
    constexpr float e5 = 659.2551f;
    constexpr float hzTolerance = 0.01f;
    constexpr float centsTolerance = 0.01f;

    std::atomic<float> reference { a4 };
    SharedTuning tuning;
    auto analyses = 0;

    // Every analysis at once, and a jump too wide for the smoothing.
    AnalysisWorker worker (reference, tuning, [&analyses] (const float*, double) { return ++analyses % 2 == 0 ? a4 : e5; });
    worker.prepare (48000.0);

    const auto isWhole = [&] (const Reading& reading) {
        if (! reading.pitchDetected)
            return reading.noteNumber == -1 && reading.detectedFrequency == 0.0f;

        const auto hz = reading.noteNumber == 69 ? a4 : e5;
        return (reading.noteNumber == 69 || reading.noteNumber == 76)
               && std::abs (reading.detectedFrequency - hz) < hzTolerance
               && std::abs (reading.centsOffset) < centsTolerance
               && reading.referenceHz == a4;
    };

    std::atomic<bool> done { false };
    std::atomic<int> torn { 0 };
    std::atomic<int> taken { 0 };
    std::vector<std::thread> polls;

    for (int r = 0; r < readers; ++r)
        polls.emplace_back ([&] {
            while (! done.load())
            {
                if (! isWhole (worker.getReading()))
                    ++torn;

                ++taken;
            }
        });

    const std::vector<float> hop ((size_t) AnalysisWorker::hopLength, 0.0f);

    // Each hop analysed before the next, so that every one is published.
    for (int i = 0; i < hops; ++i)
    {
        worker.capture (hop.data(), (int) hop.size());
        worker.waitUntilIdle();
    }

    done = true;

    for (auto& poll : polls)
        poll.join();

    EXPECT_EQ (torn.load(), 0) << "readings taken in pieces, of " << taken.load();
    EXPECT_TRUE (isWhole (worker.getReading()));
}
