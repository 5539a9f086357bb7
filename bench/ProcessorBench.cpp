#include "analysis/VelkaroAudioProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr int blockSize = 512;
    constexpr double benchSampleRate = 48000.0;

    // One device block through the processor, as the audio thread runs it.
    void processBlockOf512 (benchmark::State& state)
    {
        VelkaroAudioProcessor processor;
        processor.prepareToPlay (benchSampleRate, blockSize);

        juce::AudioBuffer<float> buffer (1, blockSize);
        juce::MidiBuffer midi;

        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (0, i, std::sin ((float) i * 0.1f) * 0.5f);

        for (auto _ : state)
        {
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
    }
}

BENCHMARK (processBlockOf512);
