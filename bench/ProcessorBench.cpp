#include "analysis/VelkaroAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace
{
    constexpr int blockSize = 512;
    constexpr double benchSampleRate = 48000.0;

    // One device block through the processor, as the audio thread runs it:
    // with takeSnapshot, a hop boundary falls on its last sample and the
    // analysis is idle, so the block copies the ring and wakes the analysis.
    void processBlockOf512 (benchmark::State& state)
    {
        const auto takeSnapshot = state.range (0) != 0;

        VelkaroAudioProcessor processor;
        processor.prepareToPlay (benchSampleRate, blockSize);

        juce::AudioBuffer<float> buffer (1, blockSize);
        juce::MidiBuffer midi;

        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (0, i, std::sin ((float) i * 0.1f) * 0.5f);

        // Two blocks of 512 make a hop, whose boundary falls on the second's
        // last sample: capture only times the first, the snapshot the second,
        // with the analysis of the last snapshot over. The wait for it spins,
        // as an audio thread stays awake between blocks: a thread that slept
        // would time its own waking too.
        for (auto _ : state)
        {
            if (takeSnapshot)
            {
                processor.processBlock (buffer, midi);

                while (processor.isAnalysing())
                    std::this_thread::yield();
            }

            const auto start = std::chrono::steady_clock::now();
            processor.processBlock (buffer, midi);
            const auto end = std::chrono::steady_clock::now();

            if (! takeSnapshot)
                processor.processBlock (buffer, midi);

            state.SetIterationTime (std::chrono::duration<double> (end - start).count());
        }

        state.SetLabel (takeSnapshot ? "with snapshot" : "capture only");
    }
}

BENCHMARK (processBlockOf512)->Arg (0)->Arg (1)->UseManualTime()->Unit (benchmark::kMicrosecond);
